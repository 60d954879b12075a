// A static file server for the page's tests: one folder, on 127.0.0.1 only, at a port the
// system picks, which it prints as its first line. The test stops it by its pid. With
// --isolated the page is cross-origin isolated, which gives the benchmark a finer clock; with
// --stall NAME a request for that file is never answered, as a server that hangs.
//   serve.js FOLDER [--isolated] [--stall NAME]
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const root = path.resolve(process.argv[2]);
const options = process.argv.slice(3);
const isolated = options.includes('--isolated');
const stalled = options.includes('--stall') ? options[options.indexOf('--stall') + 1] : null;
const types = {
    '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
};

const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const file = path.join(root, path.normalize(name === '/' ? '/index.html' : name));
    if (stalled !== null && name === '/' + stalled) {
        return;
    }
    if (!file.startsWith(root + path.sep)) {
        response.writeHead(403).end();
        return;
    }
    fs.readFile(file, (error, bytes) => {
        if (error) {
            response.writeHead(404).end();
            return;
        }
        const headers = {
            'Content-Type': types[path.extname(file)] || 'application/octet-stream',
            'Cache-Control': 'no-store',
        };
        if (isolated) {
            headers['Cross-Origin-Opener-Policy'] = 'same-origin';
            headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
        }
        response.writeHead(200, headers);
        response.end(bytes);
    });
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
