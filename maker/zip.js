// Zip archives of a party folder in the page: read with the browser's own inflate, written
// stored (a party folder is a few small files) with one fixed time, so the same folder gives
// the same bytes.
'use strict';
window.partyZip = (() => {
    const crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
        let c = n;
        for (let k = 0; k < 8; ++k) {
            c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
        }
        crcTable[n] = c >>> 0;
    }
    function crc32(bytes) {
        let crc = 0xFFFFFFFF;
        for (let i = 0; i < bytes.length; ++i) {
            crc = crcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >>> 8);
        }
        return (crc ^ 0xFFFFFFFF) >>> 0;
    }

    // 1 January 2026, 00:00, as MS-DOS keeps times.
    const dosTime = 0;
    const dosDate = ((2026 - 1980) << 9) | (1 << 5) | 1;

    // files: [name, bytes] in the order they go in.
    function write(files) {
        const encoder = new TextEncoder();
        const parts = [];
        const directory = [];
        let offset = 0;
        for (const [name, bytes] of files) {
            const nameBytes = encoder.encode(name);
            const crc = crc32(bytes);
            const local = new DataView(new ArrayBuffer(30));
            local.setUint32(0, 0x04034B50, true);
            local.setUint16(4, 10, true);
            local.setUint16(6, 0x0800, true);  // names in UTF-8
            local.setUint16(8, 0, true);       // stored
            local.setUint16(10, dosTime, true);
            local.setUint16(12, dosDate, true);
            local.setUint32(14, crc, true);
            local.setUint32(18, bytes.length, true);
            local.setUint32(22, bytes.length, true);
            local.setUint16(26, nameBytes.length, true);
            parts.push(new Uint8Array(local.buffer), nameBytes, bytes);
            const central = new DataView(new ArrayBuffer(46));
            central.setUint32(0, 0x02014B50, true);
            central.setUint16(4, 0x031E, true);  // made on Unix
            central.setUint16(6, 10, true);
            central.setUint16(8, 0x0800, true);
            central.setUint16(12, dosTime, true);
            central.setUint16(14, dosDate, true);
            central.setUint32(16, crc, true);
            central.setUint32(20, bytes.length, true);
            central.setUint32(24, bytes.length, true);
            central.setUint16(28, nameBytes.length, true);
            central.setUint32(38, (0o100644 << 16) >>> 0, true);
            central.setUint32(42, offset, true);
            directory.push(new Uint8Array(central.buffer), nameBytes);
            offset += 30 + nameBytes.length + bytes.length;
        }
        const directorySize = directory.reduce((sum, part) => sum + part.length, 0);
        const end = new DataView(new ArrayBuffer(22));
        end.setUint32(0, 0x06054B50, true);
        end.setUint16(8, files.length, true);
        end.setUint16(10, files.length, true);
        end.setUint32(12, directorySize, true);
        end.setUint32(16, offset, true);
        return new Blob([...parts, ...directory, new Uint8Array(end.buffer)],
                        {type: 'application/zip'});
    }

    async function inflate(bytes) {
        const stream = new Blob([bytes]).stream().pipeThrough(
            new DecompressionStream('deflate-raw'));
        return new Uint8Array(await new Response(stream).arrayBuffer());
    }

    // [name, bytes] of every file in the archive; a broken archive throws with the reason.
    async function read(buffer) {
        const bytes = new Uint8Array(buffer);
        const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        let end = -1;
        for (let at = bytes.length - 22; at >= 0 && at >= bytes.length - 22 - 65535; --at) {
            if (view.getUint32(at, true) === 0x06054B50) {
                end = at;
                break;
            }
        }
        if (end < 0) {
            throw new Error('not a zip archive (it has no directory at its end)');
        }
        const count = view.getUint16(end + 10, true);
        let at = view.getUint32(end + 16, true);
        const decoder = new TextDecoder();
        const files = [];
        for (let k = 0; k < count; ++k) {
            if (at + 46 > bytes.length || view.getUint32(at, true) !== 0x02014B50) {
                throw new Error('a broken zip archive (its directory is cut short)');
            }
            const method = view.getUint16(at + 10, true);
            const crc = view.getUint32(at + 16, true);
            const packed = view.getUint32(at + 20, true);
            const size = view.getUint32(at + 24, true);
            const nameLength = view.getUint16(at + 28, true);
            const extraLength = view.getUint16(at + 30, true);
            const commentLength = view.getUint16(at + 32, true);
            const local = view.getUint32(at + 42, true);
            const name = decoder.decode(bytes.subarray(at + 46, at + 46 + nameLength));
            at += 46 + nameLength + extraLength + commentLength;
            if (name.endsWith('/')) {
                continue;
            }
            if (local + 30 > bytes.length || view.getUint32(local, true) !== 0x04034B50) {
                throw new Error('a broken zip archive (' + name + ' is not where it says)');
            }
            const start = local + 30 + view.getUint16(local + 26, true) +
                          view.getUint16(local + 28, true);
            if (start + packed > bytes.length) {
                throw new Error('a broken zip archive (' + name + ' is cut short)');
            }
            const stored = bytes.subarray(start, start + packed);
            let data;
            if (method === 0) {
                data = stored.slice();
            } else if (method === 8) {
                try {
                    data = await inflate(stored);
                } catch (error) {
                    throw new Error('a broken zip archive (' + name + ' does not unpack)');
                }
            } else {
                throw new Error(name + ' is packed in a way this page cannot unpack (method ' +
                                method + ')');
            }
            if (data.length !== size || crc32(data) !== crc) {
                throw new Error('a broken zip archive (' + name + ' fails its check)');
            }
            files.push([name, data]);
        }
        return files;
    }

    return {read, write, crc32};
})();
