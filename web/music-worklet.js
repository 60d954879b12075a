// The music in the audio worklet: the page hands over libxmp built as WebAssembly, the
// module's bytes and how many frames into it to start; each render quantum is mixed here at
// the context's rate, as 16-bit stereo (the native kit's format) turned into floats.
'use strict';

// The largest block music_render mixes at once.
const skipBlock = 4096;

class MusicProcessor extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const settings = options.processorOptions;
        this.loop = settings.loop;
        this.stopped = false;
        this.player = null;
        // For the tests: the first frames played, as the 16-bit samples libxmp mixed.
        this.recording = settings.record > 0 ? new Int16Array(settings.record * 2) : null;
        this.recordedSamples = 0;
        this.port.onmessage = (event) => {
            if (event.data === 'stop') {
                this.stopped = true;
            }
        };
        try {
            this.player = this.instantiate(settings.wasm);
            const bytes = settings.module;
            const at = this.player.music_buffer(bytes.length);
            new Uint8Array(this.player.memory.buffer, at, bytes.length).set(bytes);
            const result = this.player.music_start(at, bytes.length, sampleRate);
            if (result !== 0) {
                throw new Error('libxmp refused the module: ' + result);
            }
            // A start within the module is the mix from its beginning with the frames before
            // left out, so that it is the same to the sample as one played from there.
            for (let left = settings.skip || 0; left > 0; left -= skipBlock) {
                this.player.music_render(Math.min(left, skipBlock), this.loop ? 1 : 0);
            }
            this.port.postMessage({ready: true});
        } catch (error) {
            this.player = null;
            this.port.postMessage({error: String(error.message || error)});
        }
    }

    // libxmp asks the system for nothing while it plays from memory; what the C library still
    // imports answers as a system without files or environment would.
    instantiate(wasm) {
        const noSystem = 52;  // ENOSYS
        let memory = null;
        const refuse = () => noSystem;
        const noEnvironment = (count, size) => {
            const words = new Uint32Array(memory.buffer);
            words[count >> 2] = 0;
            words[size >> 2] = 0;
            return 0;
        };
        const instance = new WebAssembly.Instance(new WebAssembly.Module(wasm), {
            wasi_snapshot_preview1: {
                fd_close: refuse,
                fd_write: refuse,
                fd_read: refuse,
                fd_seek: refuse,
                environ_sizes_get: noEnvironment,
                environ_get: () => 0,
            },
            env: {
                __syscall_getdents64: () => -noSystem,
                __syscall_stat64: () => -noSystem,
                emscripten_notify_memory_growth: () => {},
            },
        });
        memory = instance.exports.memory;
        instance.exports._initialize();
        return Object.assign({memory}, instance.exports);
    }

    process(inputs, outputs) {
        if (this.stopped) {
            return false;
        }
        if (!this.player) {
            return true;
        }
        const left = outputs[0][0];
        const right = outputs[0][1] || left;
        const frames = left.length;
        const at = this.player.music_render(frames, this.loop ? 1 : 0);
        const mix = new Int16Array(this.player.memory.buffer, at, frames * 2);
        for (let i = 0; i < frames; ++i) {
            left[i] = mix[2 * i] / 32768;
            right[i] = mix[2 * i + 1] / 32768;
        }
        if (this.recording && this.recordedSamples < this.recording.length) {
            const taken = Math.min(mix.length, this.recording.length - this.recordedSamples);
            this.recording.set(mix.subarray(0, taken), this.recordedSamples);
            this.recordedSamples += taken;
            if (this.recordedSamples === this.recording.length) {
                this.port.postMessage({recorded: this.recording});
            }
        }
        return true;
    }
}

registerProcessor('invitation-music', MusicProcessor);
