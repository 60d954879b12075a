// The intro's music in a page, the web page's and the maker's preview alike: the audio context
// made on a visitor's gesture, the audio worklet (music-worklet.js, libxmp as music.wasm) that
// mixes the module, a player started at a place in the module, the one line for a browser that
// gives the page no sound output, and the music paused while the page is hidden. What fails is
// thrown as the one line the page shows.
'use strict';
window.invitationMusic = (() => {
    // Sound output that has not started by then is taken as none.
    const mostOutputWait = 4000;
    const noOutputLine = 'No sound output: the intro plays on silently.';
    const seconds = (time) => Math.round(time / 100) / 10 + ' s';

    // Resolves as promise does, or rejects with why once patience has run out.
    function within(promise, time, why) {
        let timer = 0;
        const late = new Promise((resolve, reject) => {
            timer = setTimeout(() => reject(new Error(why)), time);
        });
        return Promise.race([promise, late]).finally(() => clearTimeout(timer));
    }

    // worklet: the worklet's address; wasm: music.wasm's bytes; patience: how long the worklet
    // may take to load or to start, in milliseconds; record: for the tests, how many frames
    // each player keeps of what it plays first.
    function player({worklet, wasm, patience, record = 0}) {
        const outputWait = Math.min(patience, mostOutputWait);
        let audio = null;
        let analyser = null;
        let loading = null;
        // The worklet's load as the last allow() found it, which play() waits for.
        let loaded = null;
        let node = null;
        let generation = 0;
        // The browser gave the page no sound output when it was last allowed.
        let soundless = false;
        let recording = null;

        // The browser stops the animation frames of a hidden tab; the music stops with them.
        document.addEventListener('visibilitychange', () => {
            if (!audio || !node) {
                return;
            }
            if (document.hidden) {
                audio.suspend();
            } else {
                audio.resume();
            }
        });

        // On a gesture: sound is allowed from here on. Resolves to true where the browser gives
        // the page no sound output; once found without, the page does not wait for it again.
        async function allow() {
            if (!audio) {
                audio = new AudioContext();
                analyser = audio.createAnalyser();
                analyser.connect(audio.destination);
                audio.addEventListener('statechange', () => {
                    document.body.dataset.audio = audio.state;
                });
            }
            const resumed = audio.resume();
            if (!loading) {
                loading = audio.audioWorklet.addModule(worklet).catch((error) => {
                    loading = null;
                    throw new Error('The intro could not load music-worklet.js (' +
                                    error.message + ').');
                });
                // Played silently, the page may never wait for it.
                loading.catch(() => {});
            }
            loaded = loading;
            const silent = soundless && audio.state !== 'running'
                ? true
                : await within(resumed.then(() => false), outputWait, '').catch(() => true);
            soundless = silent;
            return silent;
        }

        function begin(bytes, loop, skip) {
            return new Promise((resolve, reject) => {
                node = new AudioWorkletNode(audio, 'invitation-music', {
                    numberOfInputs: 0,
                    outputChannelCount: [2],
                    processorOptions: {wasm, module: bytes, loop, skip, record},
                });
                node.port.onmessage = (event) => {
                    if (event.data.ready) {
                        resolve();
                    } else if (event.data.error) {
                        reject(new Error('The music could not be played (' + event.data.error +
                                         ').'));
                    } else if (event.data.recorded) {
                        recording = event.data.recorded;
                    }
                };
                node.connect(analyser);
            });
        }

        // Plays the module from at seconds into it, after allow() found sound output. Resolves
        // to false where stop() or another play() came first.
        async function play(bytes, loop, at = 0) {
            stop();
            const mine = generation;
            await within(loaded, patience, 'The intro could not load music-worklet.js (no ' +
                                           'answer in ' + seconds(patience) + ').');
            if (mine !== generation) {
                return false;
            }
            recording = null;
            try {
                await within(begin(bytes, loop, Math.round(at * audio.sampleRate)), patience,
                             'The music did not start (no answer from the audio worklet in ' +
                                 seconds(patience) + ').');
            } catch (error) {
                if (mine === generation) {
                    throw error;
                }
            }
            return mine === generation;
        }

        function stop() {
            ++generation;
            if (node) {
                node.port.postMessage('stop');
                node.disconnect();
                node = null;
            }
        }

        return {
            allow,
            play,
            stop,
            // For the tests: the first frames the last player played, as the 16-bit samples
            // libxmp mixed; the loudest sample the analyser saw in its last window; the rate.
            recorded: () => (recording ? Array.from(recording) : null),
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

    return {player, noOutputLine, seconds};
})();
