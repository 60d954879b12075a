// The maker page's contact sheet: every page of the edited party at rest on one picture, with
// the title and the closing, to proofread. The preview's intro makes it (maker/preview_sheet.cpp,
// the capture's own sheet and PNG writer) in an instance of its own, so the preview plays on.
// It is made when asked: a sheet is some 8,000 frames of the intro, seconds of the machine's
// work, too much to make again at every key typed; once the party changes, the sheet shown
// says it is out of date until it is made again.
'use strict';
(() => {
    const maker = window.maker;
    const {$, made, base64} = maker;
    // How long one slice of frames runs, between which the page takes its events and draws.
    const sliceMilliseconds = 12;

    // The sheet shown and the party it was made from.
    let png = null;
    let madeFrom = null;
    let url = null;

    const nextSlice = () => new Promise((resolve) => setTimeout(resolve, 0));

    function silent() {
        // The sheet's intro plays no music.
    }

    function sameBytes(a, b) {
        if (a === b) {
            return true;
        }
        if (!a || !b || a.length !== b.length) {
            return false;
        }
        for (let at = 0; at < a.length; ++at) {
            if (a[at] !== b[at]) {
                return false;
            }
        }
        return true;
    }

    function showState(text) {
        $('sheet-state').textContent = text;
    }

    async function makeSheet() {
        if (!made.data || !made.table || !maker.introModule) {
            showState('Nothing to make a sheet of yet: mend the problems listed beside the ' +
                      'fields.');
            return;
        }
        const from = {data: made.data, table: made.table.slice()};
        $('make-sheet').disabled = true;
        const progress = $('sheet-progress');
        progress.hidden = false;
        progress.value = 0;
        showState('Making the contact sheet...');
        try {
            const intro = await createPreviewIntro({
                instantiateWasm: (imports, receive) => {
                    WebAssembly.instantiate(maker.introModule, imports)
                        .then((instance) => receive(instance));
                    return {};
                },
                preRun: [(module) => module.HEAPU8.set(from.table, module._makerPartyRoom(0))],
                onMusicModule: silent,
                onMusicPlay: silent,
                onMusicWarning: silent,
            });
            intro.FS.writeFile('/data.kvz', from.data);
            intro.FS.writeFile('/module.xm', made.module || new Uint8Array(0));
            if (intro._webStartUp() !== 0) {
                throw new Error('the intro could not read the data it was given');
            }
            const frames = intro._makerSheetBegin();
            progress.max = frames;
            for (let done = 0; done < frames;) {
                const begun = performance.now();
                while (done < frames && performance.now() - begun < sliceMilliseconds) {
                    done = intro._makerSheetStep(60);
                    if (done < 0) {
                        throw new Error('the intro ended before the sheet was whole');
                    }
                }
                progress.value = done;
                await nextSlice();
            }
            const written = intro._makerSheetWrite();
            if (written === 0) {
                throw new Error('the intro could not write it');
            }
            png = intro.FS.readFile(intro.UTF8ToString(written));
            madeFrom = from;
            if (url) {
                URL.revokeObjectURL(url);
            }
            url = URL.createObjectURL(new Blob([png], {type: 'image/png'}));
            const picture = $('sheet-picture');
            picture.src = url;
            await picture.decode();
            $('sheet-box').hidden = false;
            $('save-sheet').hidden = false;
            markSheet();
            document.body.dataset.sheets = String(Number(document.body.dataset.sheets || 0) + 1);
        } catch (error) {
            showState('The contact sheet could not be made: ' + error.message + '.');
        } finally {
            $('make-sheet').disabled = false;
            progress.hidden = true;
        }
    }

    // Whether the sheet shown is still the party's, told after every make.
    function markSheet() {
        if (!png) {
            return;
        }
        const current = sameBytes(madeFrom.data, made.data) &&
                        sameBytes(madeFrom.table, made.table);
        showState(!current
            ? 'The party has changed since this sheet was made: make it again to see it.'
            : maker.hasMistakes()
            ? 'The contact sheet of the party as it was before the problems listed beside the ' +
              'fields: mend them and make it again to see the latest changes.'
            : 'The contact sheet of the party as it stands: the title, every page at rest and ' +
              'the closing, each the frame the intro shows.');
        $('sheet-picture').classList.toggle('stale', !current);
    }

    $('make-sheet').addEventListener('click', makeSheet);
    $('save-sheet').addEventListener('click', () => {
        if (png) {
            maker.offer(new Blob([png], {type: 'image/png'}),
                        (made.stem || 'party') + '-contact-sheet.png');
        }
    });
    // The whole sheet in the box, or every pixel as it is to read the pages.
    const zoom = () => $('sheet-picture').classList.toggle('whole');
    $('sheet-picture').addEventListener('click', zoom);
    // The keyboard's way to the same: Enter or Space on the sheet, which Tab reaches.
    $('sheet-picture').addEventListener('keydown', (event) => {
        if (event.key === 'Enter' || event.key === ' ') {
            event.preventDefault();
            zoom();
        }
    });

    // For the tests: the sheet's PNG, as it is saved.
    window.makerSheet = {png: () => (png ? base64(png) : null)};

    Object.assign(maker, {makeSheet, markSheet});
})();
