// The page as a visitor meets it: the start screen and the page's icon before the click, the
// music after it (the worklet's samples are the native kit's, and the page is not silent), the
// intro paced by the animation frames, paused with its music while the page is hidden, and
// ended by Escape, the self-contained page from file://, the intro played silently with a note
// where the browser gives no sound output, and the one-line messages of a browser or a host
// that cannot play it.
'use strict';
const {test, before, after} = require('node:test');
const assert = require('node:assert');
const {execFileSync} = require('child_process');
const {readPng} = require('./png.js');
const fs = require('fs');
const path = require('path');
const support = require('./support.js');

const capture = process.env.INVITATION_CAPTURE;
const data = process.env.INVITATION_DATA;
const recordSeconds = 2;

let browser;
let server;
const scratch = [];
before(async () => {
    browser = await support.launchBrowser();
    server = await support.serve(support.madePage().folder);
});
after(async () => {
    await browser.close();
    server.stop();
    scratch.forEach((folder) => fs.rmSync(folder, {recursive: true, force: true}));
});

// The rows of the start screen's lettering: the band at the frame's foot that the layout keeps
// free of the title's own.
const startBandTop = 456;

test('start screen with its icon, then the music the native kit plays, not silent', async () => {
    const page = await support.newPage(browser);
    const failed = [];
    page.onResponse((url, status) => {
        if (status >= 400) {
            failed.push(url + ' ' + status);
        }
    });
    await page.goto(server.url + '#hold&record=' + 44100 * recordSeconds);
    await support.stateIs(page, 'start');
    const icon = await page.evaluate(async () => {
        const link = document.querySelector('link[rel=icon]');
        const response = await fetch(link.href);
        return {status: response.status,
                bytes: Array.from(new Uint8Array(await response.arrayBuffer()))};
    });
    assert.strictEqual(icon.status, 200);
    const picture = readPng(Buffer.from(icon.bytes));
    assert.deepStrictEqual([picture.width, picture.height], [32, 32]);
    const colours = new Set();
    for (let i = 0; i < 32 * 32; ++i) {
        colours.add(picture.rgba.readUInt32BE(i * 4));
    }
    assert.ok(colours.size > 16, 'the icon is nearly one colour: ' + colours.size);
    // Nothing plays before the click: no frame steps and no audio has been made.
    assert.strictEqual(await page.evaluate(() => window.invitation.step(1)), true);
    assert.strictEqual(await page.evaluate(() => window.invitation.sampleRate()), null);
    // The start screen is the title picture at a quarter of its brightness, lettered in the
    // band at its foot and nowhere else.
    const title = support.captureFrames(capture, data, [255], [], 255).get(255);
    const dimmed = Buffer.from(title.map((byte, i) => (i % 4 === 3 ? 0 : byte >> 2)));
    const band = await support.compareCanvas(page, dimmed, startBandTop, 480);
    assert.ok(band.differing > 0, 'the start screen has no lettering in its band');
    const above = await support.compareCanvas(page, dimmed, 0, startBandTop);
    assert.strictEqual(above.differing, 0, 'the picture above the band differs at pixel ' +
                                           above.first);

    await page.click('#screen');
    await support.stateIs(page, 'playing');
    const rate = await page.evaluate(() => window.invitation.sampleRate());
    await support.waitFor(page, () => window.invitation.recorded() !== null, null, 60000);
    const played = Buffer.from(Int16Array.from(
        await page.evaluate(() => window.invitation.recorded())).buffer);
    const native = execFileSync(process.env.INVITATION_RENDER_PCM,
                                [process.env.INVITATION_MODULE, String(rate),
                                 String(recordSeconds)], {maxBuffer: 64 << 20});
    assert.strictEqual(played.length, rate * recordSeconds * 4);
    assert.ok(native.length >= played.length, 'the native rendering is short');
    const same = played.equals(native.subarray(0, played.length));
    assert.ok(same, 'the worklet\'s first ' + recordSeconds + ' s differ from the native kit\'s');
    await support.waitFor(page, () => window.invitation.level() > 0.01);
    assert.deepStrictEqual(failed, [], 'requests the server refused');
    await page.close();
});

test('paced by animation frames, paused while hidden, Escape on the keyboard ends it',
     async () => {
    const page = await support.newPage(browser);
    await page.goto(server.url + '#timing');
    await support.stateIs(page, 'start');
    await page.press('Enter');
    await support.stateIs(page, 'playing');
    // The reveal brightens the canvas by itself.
    await support.waitFor(page, () => {
        const pixels = document.getElementById('screen').getContext('2d')
            .getImageData(0, 0, 640, 480).data;
        return pixels.some((value, i) => i % 4 !== 3 && value > 100);
    });
    await support.waitFor(page, () => document.body.dataset.audio === 'running');

    // Hidden: the music stops and no frame is made over a dozen animation frames; shown
    // again, both go on.
    const setHidden = (hidden) => page.evaluate((value) => {
        Object.defineProperty(document, 'hidden', {configurable: true, get: () => value});
        document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    const animationFrames = (count) => page.evaluate((n) => new Promise((resolve) => {
        const next = (k) => (k === 0 ? resolve() : requestAnimationFrame(() => next(k - 1)));
        next(n);
    }), count);
    await setHidden(true);
    await support.waitFor(page, () => document.body.dataset.audio === 'suspended');
    const hiddenAt = await page.evaluate(() => window.invitationTimings.length);
    await animationFrames(12);
    assert.strictEqual(await page.evaluate(() => window.invitationTimings.length), hiddenAt,
                       'frames were made while hidden');
    await setHidden(false);
    await support.waitFor(page, () => document.body.dataset.audio === 'running');
    await support.waitFor(page, (at) => window.invitationTimings.length > at, hiddenAt);

    await page.press('Escape');
    await support.stateIs(page, 'closed');
    assert.ok(await support.isVisible(page, '#again'));
    await page.close();
});

test('the self-contained page plays from file:// and fetches nothing', async () => {
    const page = await support.newPage(browser);
    const fetched = [];
    page.onRequest((url) => {
        if (!/^(file|data):/.test(url)) {
            fetched.push(url);
        }
    });
    await support.startHeld(page, 'file://' + support.madePage().single);
    await page.evaluate(() => window.invitation.step(300));
    const frame = support.captureFrames(capture, data, [299], [], 299).get(299);
    const {differing} = await support.compareCanvas(page, frame);
    assert.strictEqual(differing, 0, 'frame 299 differs');
    // Its worklet, from a data: address, plays.
    await support.waitFor(page, () => window.invitation.level() > 0.01);
    assert.deepStrictEqual(fetched, []);
    await page.close();
});

// The made folder with one change, served.
async function changedSite(change) {
    const folder = support.scratchFolder('invitation-site');
    scratch.push(folder);
    fs.cpSync(support.madePage().folder, folder, {recursive: true});
    change(folder);
    return {folder, server: await support.serve(folder)};
}

test('a browser or a host that cannot play it gets one line saying why', async () => {
    const noise = Buffer.alloc(4096, 0x5A);
    const broken = await changedSite((folder) => fs.rmSync(path.join(folder, 'data.kvz')));
    // A module the worklet's libxmp refuses: the page says so on the click.
    const noisy = await changedSite(
        (folder) => fs.writeFileSync(path.join(folder, 'module.xm'), noise));
    // No worklet at all: the page names it on the click.
    const workless = await changedSite(
        (folder) => fs.rmSync(path.join(folder, 'music-worklet.js')));
    // Data that is no archive: the intro's own line.
    const garbled = await changedSite(
        (folder) => fs.writeFileSync(path.join(folder, 'data.kvz'), noise));
    // Servers that never answer for one file, and a page whose embedded data is damaged.
    const folder = support.madePage().folder;
    const stalledData = await support.serve(folder, {stall: 'data.kvz'});
    const stalledWorklet = await support.serve(folder, {stall: 'music-worklet.js'});
    const damaged = path.join(garbled.folder, 'damaged.html');
    const single = fs.readFileSync(support.madePage().single, 'utf8');
    assert.ok(single.includes('"data.kvz":"'));
    fs.writeFileSync(damaged, single.replace('"data.kvz":"', '"data.kvz":"*'));
    // The stalled files: the page's wait for them is held, and given up once every other file
    // has come.
    const patience = 5000;
    const patient = '#timeout=' + patience;
    const cases = [
        {name: 'no WebAssembly', address: server.url, script: () => delete window.WebAssembly,
         message: /cannot run WebAssembly/},
        {name: 'no AudioWorklet', address: server.url,
         script: () => delete window.AudioWorkletNode, message: /no AudioWorklet/},
        {name: 'data missing', address: broken.server.url, script: null,
         message: /could not load data\.kvz \(404\)/},
        {name: 'not a module', address: noisy.server.url, script: null, click: true,
         message: /music could not be played/},
        {name: 'worklet missing', address: workless.server.url, script: null, click: true,
         message: /^The intro could not load music-worklet\.js \([^\n]+\)\.$/},
        {name: 'data not an archive', address: garbled.server.url, script: null,
         message: /^Error reading data, get a fresh copy\./},
        {name: 'data never answered', address: stalledData.url + patient, script: null,
         stalled: true, message: /^The intro could not load data\.kvz \(no answer in 5 s\)\.$/},
        {name: 'worklet never answered', address: stalledWorklet.url + patient, script: null,
         click: true, starting: true, stalled: true,
         message: /^The intro could not load music-worklet\.js \(no answer in 5 s\)\.$/},
        {name: 'embedded data damaged', address: 'file://' + damaged, script: null,
         message: /^The page's copy of data\.kvz is damaged: get a fresh copy\.$/},
    ];
    try {
        for (const c of cases) {
            const page = await support.newPage(browser);
            if (c.script) {
                await page.addInitScript(c.script);
            }
            if (c.stalled) {
                await support.holdTimers(page, patience);
            }
            await page.goto(c.address);
            if (c.click) {
                await support.stateIs(page, 'start');
                await page.click('#screen');
            }
            if (c.starting) {
                // While the worklet does not come, the page says it is starting the music.
                await support.stateIs(page, 'starting');
                assert.strictEqual(await support.textOf(page, '#note'), 'Starting the music...');
                assert.ok(await support.isVisible(page, '#note'));
            }
            if (c.stalled) {
                // Only the wait for the stalled file is left: the other files came (and the
                // sound started), each clearing its own.
                await support.waitFor(page, () => window.heldTimers() === 1);
                await page.evaluate(() => window.releaseTimers());
            }
            await support.stateIs(page, 'error');
            const text = await support.textOf(page, '#message');
            assert.match(text, c.message, c.name);
            assert.ok(!text.includes('\n'), c.name + ': more than one line');
            assert.strictEqual(await support.isVisible(page, '#screen'), false, c.name);
            await page.close();
        }
    } finally {
        const servers = [broken.server, noisy.server, workless.server, garbled.server, stalledData,
                         stalledWorklet];
        servers.forEach((stopped) => stopped.stop());
    }
});

// Firefox on a machine with no sound device or server leaves its audio suspended for ever;
// chromium is made to do the same.
test('without sound output the intro plays on silently, with a one-line note', async () => {
    const silentBrowser = support.browserName === 'firefox'
        ? await support.launchBrowser({sound: false})
        : browser;
    try {
        const page = await support.newPage(silentBrowser);
        if (support.browserName !== 'firefox') {
            await page.addInitScript(() => {
                AudioContext.prototype.resume = () => new Promise(() => {});
            });
        }
        // The files never time out here; the page's wait for sound output, shorter, does.
        await support.holdTimers(page, 5000);
        await page.goto(server.url + '#hold&timeout=5000');
        await support.stateIs(page, 'start');
        await page.click('#screen');
        await support.stateIs(page, 'playing');
        if (support.browserName === 'firefox') {
            assert.notStrictEqual(await page.evaluate(() => document.body.dataset.audio),
                                  'running', 'firefox had sound output after all');
        }
        const text = await support.textOf(page, '#note');
        assert.strictEqual(text, 'No sound output: the intro plays on silently.');
        assert.ok(await support.isVisible(page, '#note'));
        // The page has room under the picture: the note lies there, off the picture.
        const apart = await page.evaluate(() => {
            const place = window.invitation.place();
            const box = document.getElementById('note').getBoundingClientRect();
            return box.top >= (place.top + place.height) / devicePixelRatio;
        });
        assert.ok(apart, 'the note lies over the picture');
        await page.evaluate(() => window.invitation.step(300));
        const frame = support.captureFrames(capture, data, [299], [], 299).get(299);
        const {differing} = await support.compareCanvas(page, frame);
        assert.strictEqual(differing, 0, 'frame 299 differs');
        // Played again, it goes on silently as before.
        await page.press('Escape');
        assert.strictEqual(await page.evaluate(() => window.invitation.step(400)), true);
        await page.click('#again');
        await support.stateIs(page, 'playing');
        assert.strictEqual(await support.textOf(page, '#note'), text);
        await page.close();
    } finally {
        if (silentBrowser !== browser) {
            await silentBrowser.close();
        }
    }
});
