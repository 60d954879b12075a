// The maker page's preview: the intro's own core, given the party's block and what the tools
// made, played frame by frame on the page's canvas with its music, and its controls (pause,
// restart, a page, the closing, the sound).
'use strict';
(() => {
    const maker = window.maker;
    const {$, made, base64, embedded, fileBytes} = maker;
    const options = new URLSearchParams(location.hash.slice(1));
    // For the tests: the preview steps only when told to, and the music keeps what it plays.
    const held = options.has('hold');
    const recordFrames = Number(options.get('record')) || 0;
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
    let framePeriod = 1000 / 60;

    // The music, the web page's own (web/music.js), silent until the organiser turns the sound
    // on: browsers allow sound only after a gesture, and a page worked on by typing and
    // clicking in its fields should not start playing on the first click in one.
    let music = null;
    // off, asking (for sound output, at most a few seconds), on, or none (the browser gave
    // the page no sound output).
    let sound = 'off';
    // The module and the looping the sound kit of the intro playing handed over.
    let moduleBytes = null;
    let musicLoop = true;
    // Why the intro's sound kit could not read the module, if it could not.
    let musicWarning = '';
    // The preview holds its frames while its music starts, so both start at the same place.
    let musicStarting = false;
    fileBytes('web/music.wasm').then((wasm) => {
        music = window.invitationMusic.player({
            worklet: embedded ? 'data:text/javascript;base64,' + embedded['web/music-worklet.js']
                              : 'web/music-worklet.js',
            wasm,
            patience: 60000,
            record: recordFrames,
        });
        $('sound').disabled = false;
    }, (error) => soundLine(error.message));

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
            // The intro has ended, its music with it.
            ended = true;
            follow();
        }
        return !ended;
    }

    function stepTo(wanted) {
        while (frame < wanted && step()) {
            // Every frame is made, as the intro makes them: the scene moves on from each.
        }
    }

    // Paced as the web page paces the intro: a frame every period of the intro's, without
    // catching up after a pause.
    function tick(now) {
        frameRequest = 0;
        if (!intro || held || paused || musicStarting) {
            return;
        }
        if (nextTime === null || now - nextTime > 250) {
            nextTime = now;
        }
        for (let steps = 0; steps < 4 && now + framePeriod / 4 >= nextTime; ++steps) {
            step();
            nextTime += framePeriod;
        }
        draw();
        if (!ended) {
            frameRequest = requestAnimationFrame(tick);
        }
    }

    function kick() {
        if (!frameRequest && intro && !held && !paused && !musicStarting && !ended) {
            nextTime = null;
            frameRequest = requestAnimationFrame(tick);
        }
    }

    function soundLine(text) {
        $('sound-note').textContent = text;
        $('sound-note').hidden = !text;
    }

    // The music where the intro's clock puts the next frame (the frames are due a period apart
    // from the music's start, as on the web page), or none while the preview is paused, has
    // ended or is silent.
    async function follow() {
        if (!music) {
            return;
        }
        music.stop();
        musicStarting = false;
        document.body.dataset.music = 'stopped';
        if (sound !== 'on' || !intro || paused || ended || !moduleBytes) {
            return;
        }
        musicStarting = true;
        try {
            if (!(await music.play(moduleBytes, musicLoop, (frame + 1) * framePeriod / 1000))) {
                return;
            }
            const starts = Number(document.body.dataset.musicStarts || 0);
            document.body.dataset.music = 'playing';
            document.body.dataset.musicStarts = String(starts + 1);
        } catch (error) {
            // The preview goes on silently, saying why.
            soundLine(error.message);
        }
        musicStarting = false;
        kick();
    }

    // On the sound control's click, which lets the page make sound.
    async function toggleSound() {
        const on = sound === 'off';
        sound = on ? 'asking' : 'off';
        showSound();
        if (!on) {
            follow();
            return;
        }
        let silent = true;
        try {
            silent = await music.allow();
        } catch (error) {
            soundLine(error.message);
        }
        if (sound !== 'asking') {
            return;
        }
        sound = silent ? 'none' : 'on';
        showSound();
        follow();
    }

    function showSound() {
        $('sound').textContent = sound === 'off' ? 'Sound: off' : 'Sound: on';
        $('sound').setAttribute('aria-pressed', String(sound !== 'off'));
        document.body.dataset.sound = sound;
        soundLine(musicWarning || (sound === 'none' ? window.invitationMusic.noOutputLine : ''));
    }

    async function restartPreview() {
        if (!made.data || !made.module || !made.table || !maker.introModule) {
            $('preview-state').textContent =
                'Nothing to play yet: mend the problems listed beside the fields.';
            return;
        }
        const token = ++restartToken;
        const heard = {module: null, loop: true, why: ''};
        const current = await createPreviewIntro({
            instantiateWasm: (imports, receive) => {
                WebAssembly.instantiate(maker.introModule, imports)
                    .then((instance) => receive(instance));
                return {};
            },
            preRun: [layParty],
            onMusicModule: (bytes) => {
                heard.module = bytes;
            },
            onMusicPlay: (loop) => {
                heard.loop = loop;
            },
            onMusicWarning: (why) => {
                heard.why = why + ': the preview plays silently.';
            },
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
        framePeriod = intro._webFramePeriodMicroseconds() / 1000;
        moduleBytes = heard.module;
        musicLoop = heard.loop;
        musicWarning = heard.why;
        showSound();
        intro._webStartTimeline();
        frame = -1;
        ended = false;
        stepTo(frameOf(target));
        draw();
        $('preview-state').textContent = maker.hasMistakes()
            ? 'Playing the party as it was before the problems listed beside the fields: ' +
              'mend them to see the latest changes.'
            : 'Playing the party as it stands.';
        document.body.dataset.preview = 'playing';
        document.body.dataset.restarts = String(restartToken);
        follow();
        kick();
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
        // The first frames the music's last start played, as libxmp mixed them, the loudest
        // sample that reached the audio graph in its last window, and the rate.
        recorded: () => music.recorded(),
        level: () => music.level(),
        sampleRate: () => music.sampleRate(),
    };

    $('pause').addEventListener('click', () => {
        paused = !paused;
        $('pause').textContent = paused ? 'Play' : 'Pause';
        if (paused) {
            target = Math.max(frame, 0);
        }
        follow();
        kick();
    });
    $('sound').addEventListener('click', toggleSound);
    $('restart').addEventListener('click', () => jump(0, -1));
    $('first-page').addEventListener('click', () => jump(firstRest, -1));
    $('page').addEventListener('change', () =>
        jump(atPage(Number($('page').value)), -1));
    // Escape at the first page's rest; the goodbye picture stands once the closing ends.
    $('closing').addEventListener('click', () => jump(Infinity, firstRest));
    // Also at once: a browser may bring the box back ticked on a reload.
    const showLayout = () => {
        $('layout-sheet').hidden = !$('layout').checked;
    };
    $('layout').addEventListener('change', showLayout);
    showLayout();

    Object.assign(maker, {restartPreview, fillPages, firstRestPixels});
})();
