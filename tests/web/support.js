// What the page's tests share: the system's chromium through playwright-core (never a
// downloaded browser), the static server started on 127.0.0.1 and stopped by its pid, and the
// native capture's frames to compare with.
'use strict';
const {chromium} = require('playwright-core');
const {spawn, execFileSync} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');

const chromiumPath = process.env.INVITATION_CHROMIUM || '/usr/bin/chromium';

async function launchBrowser() {
    return chromium.launch({
        executablePath: chromiumPath,
        headless: true,
        // Root in a container has no sandbox to give.
        args: ['--no-sandbox', '--mute-audio'],
    });
}

// Serves folder; resolves to {url, stop}.
function serve(folder, isolated = false) {
    const server = spawn(process.execPath,
                         [path.join(__dirname, 'serve.js'), folder,
                          ...(isolated ? ['--isolated'] : [])],
                         {stdio: ['ignore', 'pipe', 'inherit']});
    return new Promise((resolve, reject) => {
        server.on('error', reject);
        server.on('exit', (code) => reject(new Error('the test server stopped: ' + code)));
        readline.createInterface({input: server.stdout}).once('line', (port) => {
            resolve({
                url: 'http://127.0.0.1:' + port.trim() + '/',
                stop: () => process.kill(server.pid),
            });
        });
    });
}

function scratchFolder(name) {
    return fs.mkdtempSync(path.join(os.tmpdir(), name + '-'));
}

// The capture's frames (BGRX) by index, from its own command line.
function captureFrames(capture, data, frames, escapes, until) {
    const out = scratchFolder('invitation-capture');
    const args = ['--data', data, '--frames', frames.join(','), '--format', 'bgrx', '--out', out,
                  '--until', String(until)];
    if (escapes.length > 0) {
        args.push('--escape-at', escapes.join(','));
    }
    execFileSync(capture, args, {stdio: ['ignore', 'ignore', 'inherit']});
    const read = new Map();
    for (const frame of frames) {
        const name = 'frame-' + String(frame).padStart(6, '0') + '.bgrx';
        read.set(frame, fs.readFileSync(path.join(out, name)));
    }
    fs.rmSync(out, {recursive: true, force: true});
    return read;
}

// How many canvas pixels of rows top to bottom - 1 differ from a BGRX frame (the alpha must be
// opaque), and the first. The frame goes to the page as base64, far quicker than the pixels
// coming back.
async function compareCanvas(page, bgrx, top = 0, bottom = 480) {
    return page.evaluate(([expected, top, bottom]) => {
        const frame = Uint8Array.from(atob(expected), (c) => c.charCodeAt(0));
        const canvas = document.getElementById('screen');
        const rgba = canvas.getContext('2d').getImageData(0, 0, 640, 480).data;
        let differing = 0;
        let first = -1;
        for (let i = top * 640; i < bottom * 640; ++i) {
            if (rgba[i * 4] !== frame[i * 4 + 2] || rgba[i * 4 + 1] !== frame[i * 4 + 1] ||
                rgba[i * 4 + 2] !== frame[i * 4] || rgba[i * 4 + 3] !== 255) {
                ++differing;
                if (first < 0) {
                    first = i;
                }
            }
        }
        return {differing, first};
    }, [bgrx.toString('base64'), top, bottom]);
}

// What ./build.sh made in build/web: the folder and the self-contained page.
function madePage() {
    const web = process.env.INVITATION_WEB;
    const names = fs.readdirSync(web);
    const folder = names.find((name) => name.endsWith('-invitation-web') &&
                                        fs.statSync(path.join(web, name)).isDirectory());
    const single = names.find((name) => name.endsWith('-invitation.html'));
    if (!folder || !single) {
        throw new Error('no web page in ' + web + ': ./build.sh web makes it');
    }
    return {folder: path.join(web, folder), single: path.join(web, single)};
}

// Loads the page held (it steps only when told to), clicks its start screen and waits until
// the intro plays.
async function startHeld(page, address, record = 0) {
    await page.goto(address + '#hold' + (record ? '&record=' + record : ''));
    await page.waitForFunction(() => document.body.dataset.state === 'start');
    await page.click('#screen');
    await page.waitForFunction(() => document.body.dataset.state === 'playing');
}

module.exports = {launchBrowser, serve, scratchFolder, captureFrames, compareCanvas,
                  madePage, startHeld};
