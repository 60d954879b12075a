// The maker page: a party folder held in the page (and in the browser's storage), edited field
// by field, checked and made by the tools' own code compiled to WebAssembly, and played by
// the intro's own core from what they made. This last of its scripts starts it: the tools and
// the intro loaded, the folder brought back or the page's own opened, and the folder's
// controls. The parts are maker_state.js (what they share), maker_runs.js, maker_fields.js,
// maker_folder.js, maker_preview.js, maker_sheet.js and maker_release.js.
'use strict';
(() => {
    const maker = window.maker;
    const {$, party, problems, embedded, decoder, fileBytes, fieldOfFile, toolOutput} = maker;
    const {run, setText, markText, showFolder, changedFile, takeModule, dropZone, openZip,
           openFiles, openDropped, openOurs, saveZip, clearKept, restore} = maker;

    async function load() {
        maker.setState('loading');
        try {
            maker.manifest = embedded ? window.makerManifest
                                      : JSON.parse(decoder.decode(await fileBytes('manifest.json')));
            const [toolsWasm, introWasm] = await Promise.all(
                ['maker_tools.wasm', 'maker_intro.wasm'].map(fileBytes));
            maker.releaseTools = await createReleaseTools({
                wasmBinary: await fileBytes('release_tools.wasm'),
            });
            maker.tools = await createMakerTools({
                wasmBinary: toolsWasm,
                print: (line) => toolOutput.push(line),
                printErr: (line) => toolOutput.push(line),
            });
            maker.introModule = await WebAssembly.compile(introWasm);
        } catch (error) {
            $('preview-state').textContent = 'The maker could not start: ' + error.message;
            maker.setState('error');
            return;
        }
        for (const folder of ['/party', '/made', '/previews', '/release']) {
            maker.tools.FS.mkdir(folder);
        }
        maker.settingKeys.push(...run('settingkeys').lines.map((line) => ({
            key: line.replace(/[?!]$/, ''),
            optional: line.endsWith('?'),
        })));
        maker.buildSettingsForm();
        maker.buildPictures();
        showLicences();
        if (!(await restore())) {
            await openOurs();
        }
        maker.fillPages();
        maker.setState('ready');
    }

    function showLicences() {
        const list = $('licence-list');
        const intro = document.createElement('p');
        intro.textContent = maker.manifest.offer;
        list.append(intro);
        for (const licence of maker.manifest.licences) {
            const details = document.createElement('details');
            const summary = document.createElement('summary');
            summary.textContent = licence.title;
            const text = document.createElement('pre');
            details.addEventListener('toggle', async () => {
                if (details.open && !text.textContent) {
                    text.textContent = decoder.decode(await fileBytes(licence.file));
                }
            });
            details.append(summary, text);
            list.append(details);
        }
    }

    // The controls.
    $('open-zip').addEventListener('change', (event) => {
        if (event.target.files[0]) {
            openZip(event.target.files[0]);
        }
        event.target.value = '';
    });
    $('open-folder').addEventListener('change', (event) => {
        const files = [...event.target.files].map((file) => [file.webkitRelativePath || file.name,
                                                             file]);
        openFiles(files);
        event.target.value = '';
    });
    $('save-zip').addEventListener('click', saveZip);
    // Clearing, or starting from ours, throws the party away, so the page asks first, beside
    // the buttons, and gives the focus back to the one pressed.
    let asking = null;
    for (const id of ['clear', 'open-ours']) {
        $(id).addEventListener('click', () => {
            asking = id;
            $('clear-ask').hidden = false;
            $('clear-no').focus();
        });
    }
    $('clear-no').addEventListener('click', () => {
        $('clear-ask').hidden = true;
        $(asking || 'clear').focus();
    });
    $('clear-yes').addEventListener('click', async () => {
        $('clear-ask').hidden = true;
        await clearKept();
        $(asking || 'clear').focus();
    });
    document.addEventListener('dragover', (event) => event.preventDefault());
    document.addEventListener('drop', (event) => {
        event.preventDefault();
        openDropped(event.dataTransfer);
    });
    for (const [id, name] of [['text', 'invitation.txt'], ['song', 'song.txt'],
                              ['release', 'release.txt']]) {
        const area = $(id);
        area.addEventListener('input', () => {
            if (id === 'song' && party.has('module.xm')) {
                // song.txt is kept, though module.xm plays.
            }
            setText(name, area.value);
            markText(id, name, problems[fieldOfFile[name]] || []);
        });
        area.addEventListener('scroll', () => {
            $(id + '-marks').scrollTop = area.scrollTop;
            $(id + '-marks').scrollLeft = area.scrollLeft;
        });
    }
    $('module-file').addEventListener('change', (event) => {
        if (event.target.files[0]) {
            takeModule(event.target.files[0]);
        }
        event.target.value = '';
    });
    dropZone($('music-drop'), (files) => files[0] && takeModule(files[0]));
    $('module-remove').addEventListener('click', () => {
        party.delete('module.xm');
        showFolder();
        changedFile('module.xm');
    });

    load();
})();
