// The page around the intro: loads its files, shows the start screen, starts the frames and
// the music together on a click, paces the frames at 60 a second of the animation frames,
// enlarges the canvas by whole factors, and plays again after the closing sequence.
'use strict';
(() => {
    const framePeriod = 1000 / 60;
    // The self-contained page carries its files; the folder's page fetches them beside it.
    const embedded = window.invitationFiles || null;
    const options = new URLSearchParams(location.hash.slice(1));
    // For the tests: the page steps only when told to, and the worklet keeps what it plays.
    const held = options.has('hold');
    const recordFrames = Number(options.get('record')) || 0;
    // For the benchmark: how long each frame's WebAssembly work took, in milliseconds.
    const timings = options.has('timing') ? [] : null;

    const stage = document.getElementById('stage');
    const canvas = document.getElementById('screen');
    const message = document.getElementById('message');
    const againButton = document.getElementById('again');
    const fullButton = document.getElementById('fullscreen');
    const context2d = canvas.getContext('2d');
    const image = context2d.createImageData(640, 480);

    let intro = null;
    let musicWasm = null;
    // The module as the intro's sound kit read it from the page's files.
    let moduleBytes = null;
    let musicLoop = true;
    let audio = null;
    let worklet = null;
    let music = null;
    let analyser = null;
    let running = false;
    let starting = false;
    let next = null;
    let frameRequest = 0;
    const recorded = [];

    function setState(state) {
        document.body.dataset.state = state;
    }

    function fail(text) {
        running = false;
        canvas.hidden = true;
        message.textContent = text;
        message.hidden = false;
        setState('error');
    }

    function decode(base64) {
        const text = atob(base64);
        const bytes = new Uint8Array(text.length);
        for (let i = 0; i < text.length; ++i) {
            bytes[i] = text.charCodeAt(i);
        }
        return bytes;
    }

    async function fileBytes(name) {
        if (embedded) {
            return decode(embedded[name]);
        }
        let response;
        try {
            response = await fetch(name);
        } catch (error) {
            throw new Error('The intro could not load ' + name + ' (' + error.message + ').');
        }
        if (!response.ok) {
            throw new Error('The intro could not load ' + name + ' (' + response.status + ').');
        }
        return new Uint8Array(await response.arrayBuffer());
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
        image.data.set(intro.HEAPU8.subarray(pixels + top * 2560, pixels + bottom * 2560),
                       top * 2560);
        context2d.putImageData(image, 0, 0, 0, top, 640, bottom - top);
    }

    // The largest whole factor of device pixels that fits, or smaller than the frame when even
    // the frame does not fit.
    function layout() {
        const ratio = window.devicePixelRatio || 1;
        const width = stage.clientWidth * ratio;
        const height = stage.clientHeight * ratio;
        const factor = intro ? intro._webPlaceFactor(Math.floor(width), Math.floor(height)) : 1;
        const scale = factor > 0 ? factor : Math.min(width / 640, height / 480);
        canvas.style.width = (640 * scale) / ratio + 'px';
        canvas.style.height = (480 * scale) / ratio + 'px';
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
        // A frame is due every 1/60 s however often the display refreshes; a quarter period
        // of slack keeps a 60 Hz display at one frame a refresh despite its jitter.
        for (let steps = 0; steps < 4 && now + framePeriod / 4 >= next; ++steps) {
            if (step()) {
                return;
            }
            next += framePeriod;
        }
        draw();
        frameRequest = requestAnimationFrame(tick);
    }

    function stopMusic() {
        if (music) {
            music.port.postMessage('stop');
            music.disconnect();
            music = null;
        }
    }

    function finish() {
        running = false;
        draw();
        stopMusic();
        againButton.hidden = false;
        setState('closed');
    }

    function startMusic() {
        return new Promise((resolve, reject) => {
            music = new AudioWorkletNode(audio, 'invitation-music', {
                numberOfInputs: 0,
                outputChannelCount: [2],
                processorOptions: {wasm: musicWasm, module: moduleBytes, loop: musicLoop,
                                   record: recordFrames},
            });
            music.port.onmessage = (event) => {
                if (event.data.ready) {
                    resolve();
                } else if (event.data.error) {
                    reject(new Error('The music could not be played (' + event.data.error + ').'));
                } else if (event.data.recorded) {
                    recorded.push(event.data.recorded);
                }
            };
            music.connect(analyser);
            analyser.connect(audio.destination);
        });
    }

    // On a click: sound is allowed from here on, and the intro never runs without its music.
    async function start() {
        if (running || starting || !intro) {
            return;
        }
        starting = true;
        againButton.hidden = true;
        try {
            if (!audio) {
                audio = new AudioContext();
                analyser = audio.createAnalyser();
                audio.addEventListener('statechange', () => {
                    document.body.dataset.audio = audio.state;
                });
            }
            const resumed = audio.resume();
            if (!worklet) {
                const address = embedded
                    ? 'data:text/javascript;base64,' + embedded['music-worklet.js']
                    : 'music-worklet.js';
                worklet = audio.audioWorklet.addModule(address);
            }
            await worklet;
            await resumed;
            await startMusic();
        } catch (error) {
            starting = false;
            fail(error.message);
            return;
        }
        starting = false;
        intro._webStartTimeline();
        running = true;
        next = null;
        setState('playing');
        if (!held) {
            frameRequest = requestAnimationFrame(tick);
        }
    }

    document.addEventListener('visibilitychange', () => {
        if (!audio || !running) {
            return;
        }
        // The browser stops the animation frames of a hidden tab; the music stops with them.
        if (document.hidden) {
            audio.suspend();
        } else {
            audio.resume();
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
    window.addEventListener('resize', layout);
    document.addEventListener('fullscreenchange', layout);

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
        intro.FS.writeFile('/data.kvz', data);
        intro.FS.writeFile('/module.xm', moduleFile);
        const started = intro._webStartUp();
        if (started !== 0) {
            fail(started === 1 ? 'Error reading data, get a fresh copy (data.kvz).'
                               : 'The intro could not open its display.');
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
        document.title = intro.UTF8ToString(intro._webTitle());
        intro._webShowStartScreen();
        draw();
        performance.mark('invitation-first-frame');
        layout();
        message.hidden = true;
        canvas.hidden = false;
        fullButton.hidden = false;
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
            recorded: () => recorded.length ? Array.from(recorded[0]) : null,
            // The frame as the canvas holds it, RGBA.
            framePixels: () => context2d.getImageData(0, 0, 640, 480).data,
            // The loudest sample the analyser saw in its last window.
            level() {
                if (!analyser) {
                    return 0;
                }
                const samples = new Float32Array(analyser.fftSize);
                analyser.getFloatTimeDomainData(samples);
                return samples.reduce((most, s) => Math.max(most, Math.abs(s)), 0);
            },
            sampleRate: () => (audio ? audio.sampleRate : null),
        };
    }
    load();
})();
