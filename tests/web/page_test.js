// The page as a visitor meets it: the start screen before the click, the music after it (the
// worklet's samples are the native kit's, and the page is not silent), the intro paced by the
// animation frames, paused with its music while the page is hidden, and ended by Escape, the canvas enlarged by whole factors in the page and
// in full screen, the self-contained page from file://, and the one-line messages of a browser
// or a host that cannot play it.
'use strict';
const {test, before, after} = require('node:test');
const assert = require('node:assert');
const {execFileSync} = require('child_process');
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

const state = (page) => page.evaluate(() => document.body.dataset.state);

test('start screen, then the music the native kit plays, not silent', async () => {
    const page = await browser.newPage();
    await page.goto(server.url + '#hold&record=' + 44100 * recordSeconds);
    await support.stateIs(page, 'start');
    // Nothing plays before the click: no frame steps and no audio has been made.
    assert.strictEqual(await page.evaluate(() => window.invitation.step(1)), true);
    assert.strictEqual(await page.evaluate(() => window.invitation.sampleRate()), null);
    // The start screen is the title picture at a quarter of its brightness, lettered below.
    const title = support.captureFrames(capture, data, [255], [], 255).get(255);
    const dimmed = Buffer.from(title.map((byte, i) => (i % 4 === 3 ? 0 : byte >> 2)));
    const {differing, first} = await support.compareCanvas(page, dimmed);
    assert.ok(differing > 0, 'the start screen has no lettering');
    const firstRow = Math.floor(first / 640);
    assert.ok(firstRow >= 400 && firstRow < 440, 'the start screen differs at row ' + firstRow);
    const band = await support.compareCanvas(page, dimmed, 0, 400);
    assert.strictEqual(band.differing, 0, 'the picture above the lettering differs');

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
    await page.close();
});

test('paced by animation frames, paused while hidden, Escape on the keyboard ends it',
     async () => {
    const page = await browser.newPage();
    await page.goto(server.url + '#timing');
    await support.stateIs(page, 'start');
    await page.keyboard.press('Enter');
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

    await page.keyboard.press('Escape');
    await support.stateIs(page, 'closed');
    assert.ok(await support.isVisible(page, '#again'));
    await page.close();
});

// The canvas's size on the page for a stage of width x height CSS pixels at ratio 1.
function expectedSize(width, height) {
    const factor = Math.min(Math.floor(width / 640), Math.floor(height / 480), 8);
    if (factor >= 1) {
        return [640 * factor, 480 * factor];
    }
    const scale = Math.min(width / 640, height / 480);
    return [640 * scale, 480 * scale];
}

test('whole factors at two page sizes and in full screen, the pointer hidden there', async () => {
    const page = await support.newPage(browser, 1400, 1000);
    await page.goto(server.url + '#hold');
    await support.stateIs(page, 'start');
    const size = () => page.evaluate(() => {
        const box = document.getElementById('screen').getBoundingClientRect();
        const stage = document.getElementById('stage');
        return {width: box.width, height: box.height, left: box.left, top: box.top,
                stageWidth: stage.clientWidth, stageHeight: stage.clientHeight};
    });
    for (const [width, height] of [[1400, 1000], [700, 500], [500, 700]]) {
        await page.setViewport({width, height});
        // Resize events are handled before the next animation frames run.
        await support.settle(page);
        const seen = await size();
        const [expectedWidth, expectedHeight] = expectedSize(width, height);
        assert.deepStrictEqual([seen.width, seen.height], [expectedWidth, expectedHeight],
                               'at ' + width + ' x ' + height);
        assert.strictEqual(seen.left, (width - expectedWidth) / 2, 'centred across');
        assert.strictEqual(seen.top, (height - expectedHeight) / 2, 'centred down');
    }
    const sharp = await page.evaluate(
        () => getComputedStyle(document.getElementById('screen')).imageRendering);
    assert.strictEqual(sharp, 'pixelated');

    await page.setViewport({width: 1400, height: 1000});
    await page.keyboard.press('f');
    await support.waitFor(page, () => document.fullscreenElement !== null);
    await support.settle(page);
    const full = await size();
    const [fullWidth] = expectedSize(full.stageWidth, full.stageHeight);
    assert.strictEqual(full.width, fullWidth, 'in full screen');
    const pointer = await page.evaluate(
        () => getComputedStyle(document.getElementById('stage')).cursor);
    assert.strictEqual(pointer, 'none');
    await page.keyboard.press('f');
    await support.waitFor(page, () => document.fullscreenElement === null);
    await page.close();
});

test('the self-contained page plays from file:// and fetches nothing', async () => {
    const page = await browser.newPage();
    const fetched = [];
    page.on('request', (request) => {
        if (!/^(file|data):/.test(request.url())) {
            fetched.push(request.url());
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

test('a browser or a host that cannot play it gets one line saying why', async () => {
    const broken = support.scratchFolder('invitation-site');
    scratch.push(broken);
    fs.cpSync(support.madePage().folder, broken, {recursive: true});
    fs.rmSync(path.join(broken, 'data.kvz'));
    const brokenServer = await support.serve(broken);
    // A module the worklet's libxmp refuses: the page says so on the click.
    const noise = support.scratchFolder('invitation-site');
    scratch.push(noise);
    fs.cpSync(support.madePage().folder, noise, {recursive: true});
    fs.writeFileSync(path.join(noise, 'module.xm'), Buffer.alloc(4096, 0x5A));
    const noiseServer = await support.serve(noise);
    const cases = [
        {name: 'no WebAssembly', address: server.url, script: () => delete window.WebAssembly,
         message: /cannot run WebAssembly/},
        {name: 'no AudioWorklet', address: server.url,
         script: () => delete window.AudioWorkletNode, message: /no AudioWorklet/},
        {name: 'data missing', address: brokenServer.url, script: null,
         message: /could not load data\.kvz \(404\)/},
        {name: 'not a module', address: noiseServer.url, script: null, click: true,
         message: /music could not be played/},
    ];
    try {
        for (const c of cases) {
            const page = await browser.newPage();
            if (c.script) {
                await page.evaluateOnNewDocument(c.script);
            }
            await page.goto(c.address);
            if (c.click) {
                await support.stateIs(page, 'start');
                await page.click('#screen');
            }
            await support.stateIs(page, 'error');
            const text = await support.textOf(page, '#message');
            assert.match(text, c.message, c.name);
            assert.ok(!text.includes('\n'), c.name + ': more than one line');
            assert.strictEqual(await support.isVisible(page, '#screen'), false, c.name);
            await page.close();
        }
    } finally {
        brokenServer.stop();
        noiseServer.stop();
    }
});
