// What the page's tests share: the system's chromium or firefox-esr (INVITATION_BROWSER), never
// a downloaded browser, behind one small face so that each test is written once for both:
// chromium driven by playwright-core, firefox by puppeteer-core over WebDriver BiDi. Also the
// static server started on 127.0.0.1 and stopped by its pid, and the native capture's frames to
// compare with.
'use strict';
const {spawn, execFileSync} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');
const {readPng} = require('./png.js');

const browserName = process.env.INVITATION_BROWSER || 'chromium';
const browserPath = process.env.INVITATION_BROWSER_PATH ||
                    (browserName === 'firefox' ? '/usr/bin/firefox-esr' : '/usr/bin/chromium');
const firefox = browserName === 'firefox';

// The face of a page, whichever driver is under it. Each page has a fresh profile of its own,
// closed with it.
//   goto(address), reload(), evaluate(fn, ...args), waitFor(fn, arg, timeout): until fn(arg)
//   holds, checked at each animation frame,
//   addInitScript(fn, arg): runs in every document the page loads, before the page's scripts,
//   click(selector), press(key), moveMouse(x, y), screenshot(): PNG bytes,
//   upload(selector, file), onRequest(fn(url)), onResponse(fn(url, status)),
//   onConsole(fn(text)), onPageError(fn(message)), close().
function pageFace(page, closeProfile, {evaluate, waitFor, addInitScript, upload}) {
    return {
        goto: (address) => page.goto(address),
        reload: () => page.reload(),
        evaluate,
        waitFor,
        addInitScript,
        click: (selector) => page.click(selector),
        press: (key) => page.keyboard.press(key),
        moveMouse: (x, y) => page.mouse.move(x, y),
        screenshot: async () => Buffer.from(await page.screenshot()),
        upload,
        onRequest: (listener) => page.on('request', (request) => listener(request.url())),
        onResponse: (listener) =>
            page.on('response', (response) => listener(response.url(), response.status())),
        onConsole: (listener) => page.on('console', (message) => listener(message.text())),
        onPageError: (listener) => page.on('pageerror', (error) => listener(error.message)),
        close: closeProfile,
    };
}

// chromium through playwright-core, which starts it without a sandbox itself (root in a
// container has none to give). Its evaluate takes one argument: the call goes as an expression
// of the function's text and its arguments.
async function launchChromium(ratio) {
    const {chromium} = require('playwright-core');
    const args = ['--mute-audio'];
    if (ratio) {
        args.push('--force-device-scale-factor=' + ratio);
    }
    const browser = await chromium.launch({executablePath: browserPath, headless: true, args});
    return {
        newPage: async (width, height, ratio) => {
            const profile = await browser.newContext({viewport: {width, height},
                                                      deviceScaleFactor: ratio});
            const page = await profile.newPage();
            return pageFace(page, () => profile.close(), {
                evaluate: (fn, ...args) =>
                    page.evaluate('(' + fn + ')(...' + JSON.stringify(args) + ')'),
                waitFor: (condition, arg, timeout) =>
                    page.waitForFunction(condition, arg, {timeout, polling: 'raf'}),
                addInitScript: (fn, arg) => page.addInitScript(fn, arg),
                upload: (selector, file) => page.setInputFiles(selector, file),
            });
        },
        version: () => browser.version(),
        close: () => browser.close(),
    };
}

// firefox-esr through puppeteer-core over WebDriver BiDi. sound: false gives it no sound output
// at all, as on a machine without a sound device or server; otherwise its stand-in output plays
// where the machine has no device.
async function launchFirefox(sound, ratio) {
    const puppeteer = require('puppeteer-core');
    // Without sound, no backend of that name exists, so none opens on any machine.
    const prefs = sound ? {'media.cubeb.force_mock_context': true}
                        : {'media.cubeb.backend': 'none'};
    if (ratio) {
        prefs['layout.css.devPixelsPerPx'] = String(ratio);
    }
    const browser = await puppeteer.launch({browser: 'firefox', executablePath: browserPath,
                                            headless: true, extraPrefsFirefox: prefs});
    return {
        newPage: async (width, height, ratio) => {
            const profile = await browser.createBrowserContext();
            const page = await profile.newPage();
            await page.setViewport({width, height, deviceScaleFactor: ratio});
            return pageFace(page, () => profile.close(), {
                evaluate: (fn, ...args) => page.evaluate(fn, ...args),
                waitFor: (condition, arg, timeout) =>
                    page.waitForFunction(condition, {timeout, polling: 'raf'}, arg),
                addInitScript: (fn, arg) => page.evaluateOnNewDocument(fn, arg),
                upload: async (selector, file) => (await page.$(selector)).uploadFile(file),
            });
        },
        version: () => browser.version(),
        close: () => browser.close(),
    };
}

// The browser's face: newPage(width, height, ratio), version(), close(). sound: false gives the
// browser no sound output (firefox; the tests make chromium's page find none); ratio runs the
// browser at that many device pixels a CSS pixel, as on such a screen (pages given the same
// ratio by newPage).
function launchBrowser({sound = true, ratio = null} = {}) {
    return firefox ? launchFirefox(sound, ratio) : launchChromium(ratio);
}

// A new page of width x height CSS pixels at ratio pixels per CSS pixel.
function newPage(browser, width = 800, height = 600, ratio = 1) {
    return browser.newPage(width, height, ratio);
}

// Waits until condition(arg) holds in the page, checked at each animation frame.
function waitFor(page, condition, arg = null, timeout = 30000) {
    return page.waitFor(condition, arg, timeout);
}

const stateIs = (page, state) => waitFor(page, (s) => document.body.dataset.state === s, state);

// Whether the element is laid out and shown.
function isVisible(page, selector) {
    return page.evaluate((s) => {
        const element = document.querySelector(s);
        if (!element || getComputedStyle(element).visibility === 'hidden') {
            return false;
        }
        const box = element.getBoundingClientRect();
        return box.width > 0 && box.height > 0 && Number(getComputedStyle(element).opacity) > 0;
    }, selector);
}

const textOf = (page, selector) =>
    page.evaluate((s) => document.querySelector(s).textContent, selector);

// Two animation frames: what a resize or a full-screen change sets is laid out by then.
const settle = (page) => page.evaluate(() => new Promise(
    (resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

// Holds the page's timers of delay milliseconds (its patience with a file, set by #timeout=MS)
// from its first script on: the page gives up on a file only once the test releases them, so
// no other load races the timer. In the page, heldTimers() counts those not yet cleared.
function holdTimers(page, delay) {
    return page.addInitScript((delay) => {
        const start = window.setTimeout.bind(window);
        const stop = window.clearTimeout.bind(window);
        const held = new Map();
        // Below the browser's own identifiers, which are positive.
        let next = -1;
        window.setTimeout = (run, time, ...args) => {
            if (time !== delay) {
                return start(run, time, ...args);
            }
            held.set(next, () => run(...args));
            return next--;
        };
        window.clearTimeout = (id) => (held.delete(id) ? undefined : stop(id));
        window.heldTimers = () => held.size;
        window.releaseTimers = () => {
            const due = [...held.values()];
            held.clear();
            due.forEach((run) => run());
        };
    }, delay);
}

// Serves folder; resolves to {url, stop}. stall names a file the server never answers.
function serve(folder, {isolated = false, stall = null} = {}) {
    const args = [path.join(__dirname, 'serve.js'), folder];
    if (isolated) {
        args.push('--isolated');
    }
    if (stall) {
        args.push('--stall', stall);
    }
    const server = spawn(process.execPath, args, {stdio: ['ignore', 'pipe', 'inherit']});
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

// How many pixels of the frame the page shows, rows top to bottom - 1, differ from a BGRX
// frame (the alpha must be opaque), and the first. The frame goes to the page as base64, far
// quicker than the pixels coming back.
async function compareCanvas(page, bgrx, top = 0, bottom = 480) {
    return page.evaluate((expected, top, bottom) => {
        const frame = Uint8Array.from(atob(expected), (c) => c.charCodeAt(0));
        const rgba = window.invitation.framePixels();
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
    }, bgrx.toString('base64'), top, bottom);
}

// Drops files ([{name, bytes, type}]) on the element at selector as a drag from the desktop
// ends: dragenter, dragover and drop, each bubbling, with one DataTransfer carrying them as File
// objects, made in the page since neither driver can drag from outside it (nor carry a folder:
// a DataTransfer made in a page holds only files). Resolves to whether the page took the drop,
// that is, cancelled the dragover as a drop target must.
function dropFiles(page, selector, files) {
    const carried = files.map(({name, bytes, type = ''}) =>
        ({name, type, base64: Buffer.from(bytes).toString('base64')}));
    return page.evaluate((selector, carried) => {
        const transfer = new DataTransfer();
        for (const {name, type, base64} of carried) {
            const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
            transfer.items.add(new File([bytes], name, {type}));
        }
        const target = document.querySelector(selector);
        const fire = (kind) => target.dispatchEvent(new DragEvent(kind, {
            bubbles: true, cancelable: true, dataTransfer: transfer}));
        fire('dragenter');
        const taken = !fire('dragover');
        fire('drop');
        return taken;
    }, selector, carried);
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
    await stateIs(page, 'start');
    await page.click('#screen');
    await stateIs(page, 'playing');
}

module.exports = {browserName, launchBrowser, newPage, waitFor, stateIs, isVisible, textOf,
                  settle, holdTimers, serve, scratchFolder, captureFrames, compareCanvas, readPng,
                  dropFiles, madePage, startHeld};
