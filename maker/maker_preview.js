// The maker page's preview: the intro's own core, given the party's block and what the tools
// made, played frame by frame on the page's canvas, and its controls (pause, restart, a page,
// the closing).
'use strict';
(() => {
    const maker = window.maker;
    const {$, problems, made, base64} = maker;
    // For the tests: the preview steps only when told to.
    const held = new URLSearchParams(location.hash.slice(1)).has('hold');
    // Frames asked in the timing of the intro that plays them, which tells it.
    const firstRest = (intro) => intro._webFirstRestFrame();
    const atPage = (page) => (intro) => firstRest(intro) + intro._webPageFrames() * (page - 1);

    const canvas = $('screen');
    const context2d = canvas.getContext('2d');
    const image = context2d.createImageData(640, 480);
    let intro = null;
    let frame = -1;
    // The frame the preview is sent to and the one Escape is pressed before (-1: none), each a
    // number or a function of the intro giving one.
    let target = 0;
    let escapeAt = -1;
    let ended = false;
    let nextTime = null;
    let frameRequest = 0;
    let restartToken = 0;
    // Paused, the preview rests on the frame it was sent to, and each change shows there.
    let paused = false;

    function frameOf(wanted) {
        return typeof wanted === 'function' ? wanted(intro) : wanted;
    }

    // The party's block (its text, inks and title) into the intro's room for it, before its
    // code runs.
    function layParty(module) {
        module.HEAPU8.set(made.table, module._makerPartyRoom(0));
    }

    function draw() {
        const rows = intro._webTakeChangedRows();
        if (rows !== 0) {
            const top = rows >>> 16;
            const bottom = rows & 0xFFFF;
            const pixels = intro._webCanvasPixels();
            image.data.set(intro.HEAPU8.subarray(pixels + top * 2560, pixels + bottom * 2560),
                           top * 2560);
            context2d.putImageData(image, 0, 0, 0, top, 640, bottom - top);
        }
        $('frame').textContent = 'frame ' + frame;
        document.body.dataset.frame = String(frame);
    }

    // One timeline frame; false once the intro has ended.
    function step() {
        if (ended) {
            return false;
        }
        if (frame + 1 === frameOf(escapeAt)) {
            intro._webPressEscape();
        }
        ++frame;
        if (intro._webStepTimeline() >= 0) {
            ended = true;
        }
        return !ended;
    }

    function stepTo(wanted) {
        while (frame < wanted && step()) {
            // Every frame is made, as the intro makes them: the scene moves on from each.
        }
    }

    function tick(now) {
        frameRequest = 0;
        if (!intro || held || paused) {
            return;
        }
        if (nextTime === null || now - nextTime > 250) {
            nextTime = now;
        }
        for (let steps = 0; steps < 4 && now + 1000 / 240 >= nextTime; ++steps) {
            step();
            nextTime += 1000 / 60;
        }
        draw();
        if (!ended) {
            frameRequest = requestAnimationFrame(tick);
        }
    }

    function noMusic() {
        // The preview plays silently; the release's programs play the module.
    }

    async function restartPreview() {
        if (!made.data || !made.module || !made.table || !maker.introModule) {
            $('preview-state').textContent = 'Nothing to play yet: mend the problems listed.';
            return;
        }
        const token = ++restartToken;
        const current = await createPreviewIntro({
            instantiateWasm: (imports, receive) => {
                WebAssembly.instantiate(maker.introModule, imports)
                    .then((instance) => receive(instance));
                return {};
            },
            preRun: [layParty],
            onMusicModule: noMusic,
            onMusicPlay: noMusic,
            onMusicWarning: noMusic,
        });
        if (token !== restartToken) {
            return;
        }
        current.FS.writeFile('/data.kvz', made.data);
        current.FS.writeFile('/module.xm', made.module);
        if (current._webStartUp() !== 0) {
            $('preview-state').textContent = 'The intro could not read the data it was given.';
            return;
        }
        intro = current;
        intro._webStartTimeline();
        frame = -1;
        ended = false;
        stepTo(frameOf(target));
        draw();
        const open = Object.values(problems).some((list) => Array.isArray(list) &&
            list.some((entry) => !entry.warning));
        $('preview-state').textContent = open
            ? 'Playing the party as it last made whole: mend the problems listed to see the rest.'
            : 'Playing the party as it stands.';
        document.body.dataset.preview = 'playing';
        document.body.dataset.restarts = String(restartToken);
        nextTime = null;
        if (!frameRequest && !held && !paused) {
            frameRequest = requestAnimationFrame(tick);
        }
    }

    function jump(wanted, escape) {
        target = wanted;
        escapeAt = escape;
        restartPreview();
    }

    function pages() {
        return made.table ? Math.max(1, new DataView(made.table.buffer, made.table.byteOffset)
            .getUint16(maker.blockLineCount, true) / 14) : 1;
    }

    function fillPages() {
        const select = $('page');
        const count = pages();
        if (select.options.length !== count) {
            select.replaceChildren(...Array.from({length: count}, (_, k) => {
                const option = document.createElement('option');
                option.value = String(k + 1);
                option.textContent = String(k + 1);
                return option;
            }));
        }
    }

    // The first page at rest, as the capture takes the release's screenshot: its RGBA, with the
    // preview sent back to where it was.
    async function firstRestPixels() {
        const keptTarget = target;
        const keptEscape = escapeAt;
        target = firstRest;
        escapeAt = -1;
        await restartPreview();
        const rgba = context2d.getImageData(0, 0, 640, 480).data;
        target = keptTarget;
        escapeAt = keptEscape;
        return rgba;
    }


    // For the tests: the frame the page shows, as the web page's tests read it.
    window.invitation = {
        framePixels: () => context2d.getImageData(0, 0, 640, 480).data,
    };

    // For the tests and the benchmark: the preview moved on by hand.
    window.makerPreview = {
        stepTo: (wanted) => {
            stepTo(wanted);
            draw();
            return frame;
        },
        jump,
        made: () => ({data: base64(made.data), module: base64(made.module)}),
        release: () => (maker.lastRelease ? base64(maker.lastRelease) : null),
        saved: async () => (maker.lastSaved
            ? base64(new Uint8Array(await maker.lastSaved.arrayBuffer())) : null),
        pixels: () => {
            const at = intro._webCanvasPixels();
            return Array.from(intro.HEAPU8.subarray(at, at + 640 * 480 * 4));
        },
    };

    $('pause').addEventListener('click', () => {
        paused = !paused;
        $('pause').textContent = paused ? 'Play' : 'Pause';
        if (paused) {
            target = Math.max(frame, 0);
        } else if (!frameRequest && intro) {
            nextTime = null;
            frameRequest = requestAnimationFrame(tick);
        }
    });
    $('restart').addEventListener('click', () => jump(0, -1));
    $('first-page').addEventListener('click', () => jump(firstRest, -1));
    $('page').addEventListener('change', () =>
        jump(atPage(Number($('page').value)), -1));
    // Escape at the first page's rest; the goodbye picture stands once the closing ends.
    $('closing').addEventListener('click', () => jump(Infinity, firstRest));
    $('layout').addEventListener('change', () => {
        $('layout-sheet').hidden = !$('layout').checked;
    });

    Object.assign(maker, {restartPreview, fillPages, firstRestPixels});
})();
