// The page around the intro: loads its files, shows the start screen, starts the frames and
// the music together on a click, paces the frames by the animation frames at the intro's own
// rate, enlarges the frame by whole factors of device pixels, keeps its controls off the
// picture while it plays, and plays again after the closing sequence. The music is music.js's,
// the base64 of the self-contained page's files base64.js's.
'use strict';
(() => {
    // The self-contained page carries its files; the folder's page fetches them beside it.
    const embedded = window.invitationFiles || null;
    const options = new URLSearchParams(location.hash.slice(1));
    // For the tests: the page steps only when told to, and the worklet keeps what it plays.
    const held = options.has('hold');
    const recordFrames = Number(options.get('record')) || 0;
    // For the benchmark: how long each frame's WebAssembly work took, in milliseconds.
    const timings = options.has('timing') ? [] : null;
    // How long a file or the music may take before the page gives up on it, in milliseconds
    // (sound output is waited for less, as music.js says). #timeout=MS sets both, for the tests.
    const patience = Number(options.get('timeout')) || 60000;
    // Controls that lie over the picture fade this long after the pointer last moved.
    const controlsLinger = 2000;
    const controlsMargin = 8;

    const stage = document.getElementById('stage');
    const canvas = document.getElementById('screen');
    const message = document.getElementById('message');
    const controls = document.getElementById('controls');
    const note = document.getElementById('note');
    const againButton = document.getElementById('again');
    const fullButton = document.getElementById('fullscreen');
    const shown = canvas.getContext('2d', {alpha: false});

    let intro = null;
    // What the intro's module states: the frame's size and rate.
    let frameWidth = 0;
    let frameHeight = 0;
    let framePeriod = 0;
    // The frame as the intro made it, one canvas pixel a frame pixel, drawn enlarged onto the
    // shown canvas.
    let frame = null;
    let frameContext = null;
    let image = null;
    // The shown canvas in device pixels, and where the enlarged frame lies in it.
    let deviceWidth = 0;
    let deviceHeight = 0;
    let place = null;
    let controlsOver = false;
    let lingerTimer = 0;

    let music = null;
    // The module as the intro's sound kit read it from the page's files.
    let moduleBytes = null;
    let musicLoop = true;
    let running = false;
    let starting = false;
    let next = null;
    let frameRequest = 0;

    // The buttons and the note shown change the controls' size: they are placed again.
    function setState(state) {
        document.body.dataset.state = state;
        if (place) {
            placeControls();
        } else {
            wake();
        }
    }

    function fail(text) {
        running = false;
        canvas.hidden = true;
        message.textContent = text;
        message.hidden = false;
        setState('error');
    }

    const {seconds} = window.invitationMusic;

    function decode(name) {
        try {
            return window.base64Bytes(embedded[name]);
        } catch (error) {
            throw new Error('The page\'s copy of ' + name + ' is damaged: get a fresh copy.');
        }
    }

    // {bytes} of a file beside the page, or {why} it did not come.
    async function fetched(name) {
        const abort = new AbortController();
        const timer = setTimeout(() => abort.abort(), patience);
        try {
            const response = await fetch(name, {signal: abort.signal});
            if (!response.ok) {
                return {why: String(response.status)};
            }
            return {bytes: new Uint8Array(await response.arrayBuffer())};
        } catch (error) {
            return {why: abort.signal.aborted ? 'no answer in ' + seconds(patience) : error.message};
        } finally {
            clearTimeout(timer);
        }
    }

    async function fileBytes(name) {
        if (embedded) {
            return decode(name);
        }
        const {bytes, why} = await fetched(name);
        if (!bytes) {
            throw new Error('The intro could not load ' + name + ' (' + why + ').');
        }
        return bytes;
    }

    // Rows top to bottom - 1 of the frame, enlarged onto the shown canvas.
    function show(top, bottom) {
        if (!place || bottom <= top) {
            return;
        }
        if (!place.whole) {
            // Made smaller, rows blend with their neighbours: the frame goes whole.
            top = 0;
            bottom = frameHeight;
        }
        const scale = place.width / frameWidth;
        shown.drawImage(frame, 0, top, frameWidth, bottom - top, place.left,
                        place.top + top * scale, place.width, (bottom - top) * scale);
    }

    // The rows the intro changed since the last call, onto the canvas.
    function draw() {
        const rows = intro._webTakeChangedRows();
        if (rows === 0) {
            return;
        }
        const top = rows >>> 16;
        const bottom = rows & 0xFFFF;
        const pixels = intro._webCanvasPixels();
        const stride = frameWidth * 4;
        image.data.set(intro.HEAPU8.subarray(pixels + top * stride, pixels + bottom * stride),
                       top * stride);
        frameContext.putImageData(image, 0, 0, 0, top, frameWidth, bottom - top);
        show(top, bottom);
    }

    // The frame enlarged by the largest whole factor of device pixels that fits, at whole
    // device pixels, or made smaller when even the frame does not fit; the controls beside
    // it where the page has room.
    function layout() {
        if (!intro || deviceWidth === 0 || deviceHeight === 0) {
            return;
        }
        canvas.width = deviceWidth;
        canvas.height = deviceHeight;
        const placed = intro._webPlaceFrame(deviceWidth, deviceHeight) >> 2;
        const factor = intro.HEAP32[placed];
        if (factor > 0) {
            place = {left: intro.HEAP32[placed + 1], top: intro.HEAP32[placed + 2],
                     width: frameWidth * factor, height: frameHeight * factor, whole: true};
        } else {
            const scale = Math.min(deviceWidth / frameWidth, deviceHeight / frameHeight);
            const width = Math.floor(frameWidth * scale);
            const height = Math.floor(frameHeight * scale);
            place = {left: (deviceWidth - width) >> 1, top: (deviceHeight - height) >> 1, width,
                     height, whole: false};
        }
        shown.fillStyle = '#000';
        shown.fillRect(0, 0, deviceWidth, deviceHeight);
        shown.imageSmoothingEnabled = factor <= 0;
        show(0, frameHeight);
        placeControls();
    }

    function placeControls() {
        const ratio = deviceWidth / stage.clientWidth || 1;
        const right = stage.clientWidth - (place.left + place.width) / ratio;
        const below = stage.clientHeight - (place.top + place.height) / ratio;
        const needed = (size) => size + 2 * controlsMargin;
        controls.style.left = controls.style.top = '';
        controlsOver = false;
        if (below >= needed(controls.offsetHeight)) {
            // Under the picture, at its right edge.
            controls.style.right = Math.max(controlsMargin, right) + 'px';
            controls.style.bottom = below - controlsMargin - controls.offsetHeight + 'px';
        } else if (right >= needed(controls.offsetWidth)) {
            // Beside it, at its foot.
            controls.style.right = right - controlsMargin - controls.offsetWidth + 'px';
            controls.style.bottom = Math.max(controlsMargin, below) + 'px';
        } else {
            controls.style.right = controls.style.bottom = controlsMargin + 'px';
            controlsOver = true;
        }
        controls.dataset.over = controlsOver;
        wake();
    }

    // The pointer moved (or the page changed): the controls show, and those over the picture
    // fade again after a while without movement while the intro plays.
    function wake() {
        controls.classList.remove('asleep');
        stage.classList.remove('idle');
        clearTimeout(lingerTimer);
        if (controlsOver && running) {
            lingerTimer = setTimeout(() => {
                controls.classList.add('asleep');
                stage.classList.add('idle');
            }, controlsLinger);
        }
    }

    // The shown canvas's size in device pixels, exactly where the browser says it. A browser
    // that does not, or that gives CSS pixels there at a ratio other than 1 (chromium when a
    // ratio is only emulated), gets the CSS size times the ratio.
    const observer = new ResizeObserver((entries) => {
        const entry = entries[entries.length - 1];
        const ratio = window.devicePixelRatio || 1;
        const cssWidth = entry.contentRect.width;
        const cssHeight = entry.contentRect.height;
        const device = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
        if (device && (ratio === 1 || device.inlineSize !== cssWidth ||
                       device.blockSize !== cssHeight)) {
            deviceWidth = device.inlineSize;
            deviceHeight = device.blockSize;
        } else {
            deviceWidth = Math.round(cssWidth * ratio);
            deviceHeight = Math.round(cssHeight * ratio);
        }
        layout();
    });
    try {
        observer.observe(canvas, {box: 'device-pixel-content-box'});
    } catch (error) {
        observer.observe(canvas);
    }

    function toggleFullScreen() {
        if (document.fullscreenElement) {
            document.exitFullscreen();
            return;
        }
        if (!stage.requestFullscreen) {
            return;
        }
        stage.requestFullscreen().then(() => {
            // Where the browser allows it, Escape reaches the intro in full screen too.
            if (navigator.keyboard && navigator.keyboard.lock) {
                navigator.keyboard.lock(['Escape']).catch(() => {});
            }
        }, () => {});
    }

    // True when the intro has ended.
    function step() {
        const begun = timings ? performance.now() : 0;
        const end = intro._webStepTimeline();
        if (timings) {
            timings.push(performance.now() - begun);
        }
        if (end < 0) {
            return false;
        }
        finish();
        return true;
    }

    function tick(now) {
        frameRequest = 0;
        if (!running) {
            return;
        }
        // A hidden page makes no frames, even where the browser still calls it.
        if (document.hidden) {
            next = null;
            frameRequest = requestAnimationFrame(tick);
            return;
        }
        // After a pause (a hidden tab) the intro goes on where it was, without catching up.
        if (next === null || now - next > 250) {
            next = now;
        }
        // A frame is due every period however often the display refreshes; a quarter period
        // of slack keeps a display at the intro's rate at one frame a refresh despite jitter.
        for (let steps = 0; steps < 4 && now + framePeriod / 4 >= next; ++steps) {
            if (step()) {
                return;
            }
            next += framePeriod;
        }
        draw();
        frameRequest = requestAnimationFrame(tick);
    }

    function finish() {
        running = false;
        draw();
        music.stop();
        againButton.hidden = false;
        setState('closed');
    }

    // On a click: sound is allowed from here on. The intro runs with its music, or silently
    // with a note where the browser gives the page no sound output.
    async function start() {
        if (running || starting || !intro) {
            return;
        }
        starting = true;
        againButton.hidden = true;
        note.textContent = 'Starting the music...';
        note.hidden = false;
        setState('starting');
        let silent = false;
        try {
            silent = await music.allow();
            if (!silent) {
                await music.play(moduleBytes, musicLoop);
            }
        } catch (error) {
            starting = false;
            music.stop();
            fail(error.message);
            return;
        }
        starting = false;
        note.textContent = silent ? window.invitationMusic.noOutputLine : '';
        note.hidden = !silent;
        intro._webStartTimeline();
        running = true;
        next = null;
        setState('playing');
        if (!held) {
            frameRequest = requestAnimationFrame(tick);
        }
    }

    // Shown again, the intro goes on where it was (its music too, music.js).
    document.addEventListener('visibilitychange', () => {
        if (running && !document.hidden) {
            next = null;
        }
    });

    document.addEventListener('keydown', (event) => {
        if (event.key === 'Escape' && running) {
            intro._webPressEscape();
            event.preventDefault();
        } else if ((event.key === 'f' || event.key === 'F') && !event.repeat) {
            toggleFullScreen();
        } else if ((event.key === 'Enter' || event.key === ' ') && !running && intro) {
            start();
        }
    });
    canvas.addEventListener('click', () => start());
    againButton.addEventListener('click', () => start());
    fullButton.addEventListener('click', () => toggleFullScreen());
    stage.addEventListener('pointermove', wake);
    stage.addEventListener('pointerdown', wake);

    async function load() {
        setState('loading');
        if (typeof WebAssembly !== 'object') {
            fail('This browser cannot run WebAssembly, which the intro needs.');
            return;
        }
        if (!window.isSecureContext) {
            fail('The page must be served over https: browsers give sound to secure pages only.');
            return;
        }
        if (typeof AudioWorkletNode !== 'function') {
            fail('This browser has no AudioWorklet, which the intro needs for its music.');
            return;
        }
        let introWasm;
        let musicWasm;
        let data;
        let moduleFile;
        try {
            [introWasm, musicWasm, data, moduleFile] = await Promise.all(
                ['intro.wasm', 'music.wasm', 'data.kvz', 'module.xm'].map(fileBytes));
        } catch (error) {
            fail(error.message);
            return;
        }
        try {
            intro = await createIntro({
                wasmBinary: introWasm,
                onMusicModule: (bytes) => {
                    moduleBytes = bytes;
                },
                onMusicPlay: (loop) => {
                    musicLoop = loop;
                },
                onMusicWarning: (why) => fail(why + ': the intro does not start without it.'),
            });
        } catch (error) {
            fail('The intro could not start (' + error.message + ').');
            return;
        }
        music = window.invitationMusic.player({
            worklet: embedded ? 'data:text/javascript;base64,' + embedded['music-worklet.js']
                              : 'music-worklet.js',
            wasm: musicWasm,
            patience,
            record: recordFrames,
        });
        frameWidth = intro._webFrameWidth();
        frameHeight = intro._webFrameHeight();
        framePeriod = intro._webFramePeriodMicroseconds() / 1000;
        intro.FS.writeFile('/data.kvz', data);
        intro.FS.writeFile('/module.xm', moduleFile);
        const started = intro._webStartUp();
        if (started !== 0) {
            fail(intro.UTF8ToString(intro._webStartUpLine(started)));
            intro = null;
            return;
        }
        if (!moduleBytes) {
            if (document.body.dataset.state !== 'error') {
                fail('The music could not be read: the intro does not start without it.');
            }
            intro = null;
            return;
        }
        frame = document.createElement('canvas');
        frame.width = frameWidth;
        frame.height = frameHeight;
        frameContext = frame.getContext('2d');
        image = frameContext.createImageData(frameWidth, frameHeight);
        document.title = intro.UTF8ToString(intro._webTitle());
        intro._webShowStartScreen();
        draw();
        performance.mark('invitation-first-frame');
        message.hidden = true;
        canvas.hidden = false;
        fullButton.hidden = false;
        layout();
        setState('start');
    }

    if (timings) {
        window.invitationTimings = timings;
    }
    if (held) {
        window.invitation = {
            // Steps count frames at once (or until the end); returns whether the intro ended.
            step(count) {
                for (let k = 0; k < count; ++k) {
                    if (!running || step()) {
                        return true;
                    }
                }
                draw();
                return false;
            },
            recorded: () => (music ? music.recorded() : null),
            // The frame as the page holds it before enlarging it, RGBA.
            framePixels: () => frameContext.getImageData(0, 0, frameWidth, frameHeight).data,
            // Where the frame lies on the shown canvas, in device pixels.
            place: () => place,
            // The loudest sample the music's analyser saw in its last window.
            level: () => (music ? music.level() : 0),
            sampleRate: () => (music ? music.sampleRate() : null),
        };
    }
    load().catch((error) => fail('The intro could not start (' + error.message + ').'));
})();
