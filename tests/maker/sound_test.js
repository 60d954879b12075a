// The maker's preview with its music: silent until the sound control is pressed, then the
// party's module where the intro's clock puts the preview's frame, the same samples as the
// native kit renders there, reaching the audio graph; stopped with the paused or ended preview,
// started again with a changed module; and one line where the browser gives no sound output.
'use strict';
const {test, before, after} = require('node:test');
const assert = require('node:assert');
const {execFileSync} = require('child_process');
const fs = require('fs');
const path = require('path');
const support = require('../web/support.js');

const single = path.join(process.env.INVITATION_MAKER, 'invitation-maker.html');
const ourParty = process.env.INVITATION_PARTY;
// What each start of the music keeps of what it plays: a second at the browsers' rate.
const recordFrames = 44100;
// The first page rests at frame 700; the intro makes 60 frames a second.
const firstRest = 700;
const framesPerSecond = 60;

let browser;
let scratch;
before(async () => {
    browser = await support.launchBrowser();
    scratch = support.scratchFolder('maker-sound');
});
after(async () => {
    await browser.close();
    fs.rmSync(scratch, {recursive: true, force: true});
});

async function openMaker(page, hash) {
    await page.goto('file://' + single + hash);
    await support.stateIs(page, 'ready');
    await support.waitFor(page, () => document.body.dataset.restarts !== undefined &&
                                      !document.getElementById('sound').disabled);
}

const dataset = (page, key) => page.evaluate((key) => document.body.dataset[key], key);
const starts = (page) => page.evaluate(() => Number(document.body.dataset.musicStarts || 0));

// Waits for the music's next start after count, and its first second as played.
async function playedAfter(page, count) {
    await support.waitFor(page, (count) => Number(document.body.dataset.musicStarts || 0) > count,
                          count);
    await support.waitFor(page, () => window.makerPreview.recorded() !== null, null, 60000);
    return Buffer.from(Int16Array.from(
        await page.evaluate(() => window.makerPreview.recorded())).buffer);
}

// The native kit's rendering of the module the page made, recordFrames from the music's place
// for the frame after the one shown (the next the preview makes).
async function nativeAt(page, shownFrame) {
    const rate = await page.evaluate(() => window.makerPreview.sampleRate());
    const module = Buffer.from((await page.evaluate(() => window.makerPreview.made())).module,
                               'base64');
    const file = path.join(scratch, 'module-' + module.length + '.xm');
    fs.writeFileSync(file, module);
    const skip = Math.round((shownFrame + 1) / framesPerSecond * rate);
    const native = execFileSync(process.env.INVITATION_RENDER_PCM,
                                [file, String(rate), String((skip + recordFrames) / rate + 1)],
                                {maxBuffer: 256 << 20});
    return native.subarray(skip * 4, (skip + recordFrames) * 4);
}

test('the sound control starts the music at the preview\'s place; pause and the end stop it',
     async () => {
    const page = await support.newPage(browser, 1400, 1000);
    await openMaker(page, '#hold&record=' + recordFrames);
    // Nothing is made to sound before the control: no audio context, the control off.
    assert.strictEqual(await page.evaluate(() => window.makerPreview.sampleRate()), null);
    assert.strictEqual(await support.textOf(page, '#sound'), 'Sound: off');
    const restarts = Number(await dataset(page, 'restarts'));
    await page.click('#first-page');
    await support.waitFor(page, (before) => Number(document.body.dataset.restarts) > before,
                          restarts);
    assert.strictEqual(Number(await dataset(page, 'frame')), firstRest);

    await page.click('#sound');
    const played = await playedAfter(page, 0);
    assert.strictEqual(await support.textOf(page, '#sound'), 'Sound: on');
    const expected = await nativeAt(page, firstRest);
    assert.strictEqual(played.length, expected.length);
    assert.ok(played.equals(expected), 'the music at the first page\'s rest differs from the ' +
                                       'native kit\'s there');
    await support.waitFor(page, () => window.makerPreview.level() > 0.01);

    // Paused, the music stops; played again from the same frame, it starts at the same place.
    await page.click('#pause');
    assert.strictEqual(await dataset(page, 'music'), 'stopped');
    const before = await starts(page);
    await page.click('#pause');
    assert.ok((await playedAfter(page, before)).equals(expected),
              'the music played again differs');
    // The closing's last frame stands: the intro has ended, its music with it.
    const restarted = Number(await dataset(page, 'restarts'));
    await page.click('#closing');
    await support.waitFor(page, (before) => Number(document.body.dataset.restarts) > before,
                          restarted);
    assert.strictEqual(await dataset(page, 'music'), 'stopped');
    await page.close();
});

test('a change of the song restarts the music with the new module', async () => {
    const page = await support.newPage(browser, 1400, 1000);
    await openMaker(page, '#hold&record=' + recordFrames);
    await page.click('#sound');
    const first = await playedAfter(page, 0);
    assert.ok(first.equals(await nativeAt(page, 0)), 'the music from the start differs');

    const song = fs.readFileSync(path.join(ourParty, 'song.txt'), 'utf8');
    assert.match(song, /^bpm 125$/m);
    const before = await starts(page);
    await page.evaluate((text) => {
        const area = document.getElementById('song');
        area.value = text;
        area.dispatchEvent(new Event('input', {bubbles: true}));
    }, song.replace(/^bpm 125$/m, 'bpm 140'));
    const changed = await playedAfter(page, before);
    assert.ok(!changed.equals(first), 'the music did not change with the song');
    assert.ok(changed.equals(await nativeAt(page, 0)), 'the new module\'s music differs');
    await page.close();
});

// Firefox with no sound backend leaves its audio suspended for ever; chromium is made to.
test('without sound output the preview plays on with a one-line note', async () => {
    const silentBrowser = support.browserName === 'firefox'
        ? await support.launchBrowser({sound: false})
        : browser;
    try {
        const page = await support.newPage(silentBrowser, 1400, 1000);
        if (support.browserName !== 'firefox') {
            await page.addInitScript(() => {
                AudioContext.prototype.resume = () => new Promise(() => {});
            });
        }
        await openMaker(page, '');
        await page.click('#sound');
        await support.waitFor(page, () => document.body.dataset.sound === 'none');
        assert.strictEqual(await support.textOf(page, '#sound-note'),
                           'No sound output: the intro plays on silently.');
        assert.ok(await support.isVisible(page, '#sound-note'));
        // The preview goes on making frames.
        const shown = Number(await dataset(page, 'frame'));
        await support.waitFor(page, (shown) => Number(document.body.dataset.frame) > shown + 30,
                              shown);
        assert.strictEqual(await dataset(page, 'music'), 'stopped');
        await page.close();
    } finally {
        if (silentBrowser !== browser) {
            await silentBrowser.close();
        }
    }
});
