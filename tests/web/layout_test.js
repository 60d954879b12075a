// Where the page puts the frame and its controls: on screenshots, an exact enlargement by a
// whole number of device pixels, at whole device pixels, at each device pixel ratio and page
// size of a table (and in full screen, the largest factor that fits); the controls off the
// picture while it plays where the page has room, else fading until the pointer moves; none in
// full screen, where Escape closes as the README says of each browser.
'use strict';
const {test, before, after} = require('node:test');
const assert = require('node:assert');
const support = require('./support.js');

const capture = process.env.INVITATION_CAPTURE;
const data = process.env.INVITATION_DATA;
const shownFrame = 299;

let browser;
let server;
let frame;
before(async () => {
    browser = await support.launchBrowser();
    server = await support.serve(support.madePage().folder);
    frame = support.captureFrames(capture, data, [shownFrame], [], shownFrame).get(shownFrame);
});
after(async () => {
    await browser.close();
    server.stop();
});

// A page of width x height CSS pixels at ratio, playing and stepped to the frame compared.
async function playingPage(width, height, ratio, inBrowser = browser) {
    const page = await support.newPage(inBrowser, width, height, ratio);
    await support.startHeld(page, server.url);
    await page.evaluate((count) => window.invitation.step(count), shownFrame + 1);
    await support.settle(page);
    return page;
}

// How many device pixels of the screenshot differ from the frame enlarged factor times at
// (left, top), counting the ring of one pixel around it, which must be black.
function differences(shot, factor, left, top) {
    let differing = 0;
    let first = null;
    const width = 640 * factor;
    const height = 480 * factor;
    for (let y = Math.max(0, top - 1); y < Math.min(shot.height, top + height + 1); ++y) {
        for (let x = Math.max(0, left - 1); x < Math.min(shot.width, left + width + 1); ++x) {
            const inside = x >= left && x < left + width && y >= top && y < top + height;
            let expected = [0, 0, 0];
            if (inside) {
                const i = (Math.floor((y - top) / factor) * 640 + Math.floor((x - left) / factor)) *
                          4;
                expected = [frame[i + 2], frame[i + 1], frame[i]];
            }
            const at = (y * shot.width + x) * 4;
            if (shot.rgba[at] !== expected[0] || shot.rgba[at + 1] !== expected[1] ||
                shot.rgba[at + 2] !== expected[2]) {
                ++differing;
                first = first || [x, y];
            }
        }
    }
    return {differing, first};
}

// Page sizes in CSS pixels and ratios, with the device pixels the frame takes: its factor and
// its left and top edges.
const placements = [
    {width: 800, height: 600, ratio: 1, factor: 1, left: 80, top: 60},
    {width: 1280, height: 1000, ratio: 1, factor: 2, left: 0, top: 20},
    {width: 1920, height: 1080, ratio: 1, factor: 2, left: 320, top: 60},
    {width: 700, height: 500, ratio: 2, factor: 2, left: 60, top: 20},
    {width: 1366, height: 768, ratio: 1.5, factor: 2, left: 384, top: 96},
    {width: 2560, height: 1440, ratio: 1.5, factor: 4, left: 640, top: 120},
    {width: 1372, height: 768, ratio: 1.25, factor: 2, left: 217, top: 0},
    {width: 1600, height: 900, ratio: 1.25, factor: 2, left: 360, top: 82},
    {width: 1024, height: 768, ratio: 2, factor: 3, left: 64, top: 48},
];

// Each ratio in a browser of its own that runs at it, as on a screen of that ratio.
test('an exact enlargement by whole device pixels at every ratio', async (t) => {
    const ratioBrowsers = new Map();
    t.after(() => Promise.all([...ratioBrowsers.values()].map((opened) => opened.close())));
    for (const p of placements) {
        const name = p.width + ' x ' + p.height + ' at ' + p.ratio;
        if (!ratioBrowsers.has(p.ratio)) {
            ratioBrowsers.set(p.ratio, await support.launchBrowser({ratio: p.ratio}));
        }
        const page = await playingPage(p.width, p.height, p.ratio, ratioBrowsers.get(p.ratio));
        // The controls are the next test's.
        await page.evaluate(() => {
            document.getElementById('controls').style.visibility = 'hidden';
        });
        const shot = support.readPng(await page.screenshot());
        assert.deepStrictEqual([shot.width, shot.height],
                               [Math.round(p.width * p.ratio), Math.round(p.height * p.ratio)],
                               name + ': the screenshot');
        const {differing, first} = differences(shot, p.factor, p.left, p.top);
        assert.strictEqual(differing, 0, name + ': ' + differing + ' device pixels differ, the ' +
                                         'first at ' + first);
        await page.close();
    }
});

test('a page smaller than the frame shows all of it, smaller', async () => {
    const page = await playingPage(500, 700, 1);
    const place = await page.evaluate(() => window.invitation.place());
    assert.deepStrictEqual(place, {left: 0, top: 162, width: 500, height: 375, whole: false});
    await page.close();
});

// The controls' box and the picture's, in CSS pixels.
const boxes = (page) => page.evaluate(() => {
    const ratio = window.devicePixelRatio;
    const place = window.invitation.place();
    const box = document.getElementById('controls').getBoundingClientRect();
    return {
        controls: {left: box.left, top: box.top, right: box.right, bottom: box.bottom},
        picture: {left: place.left / ratio, top: place.top / ratio,
                  right: (place.left + place.width) / ratio,
                  bottom: (place.top + place.height) / ratio},
        page: {right: innerWidth, bottom: innerHeight},
    };
});

// The pointer's look over the middle of the picture.
const pointer = (page) => page.evaluate(() => getComputedStyle(
    document.elementFromPoint(innerWidth / 2, innerHeight / 2)).cursor);

const opacity = (page) => page.evaluate(
    () => Number(getComputedStyle(document.getElementById('controls')).opacity));

test('while it plays, the controls lie off the picture or fade until the pointer moves',
     async () => {
    // Where the page has room under or beside the picture, the controls go there.
    for (const [width, height, where] of [[1280, 1100, 'under'], [1600, 960, 'beside']]) {
        const page = await playingPage(width, height, 1);
        const {controls, picture, page: size} = await boxes(page);
        const name = width + ' x ' + height;
        const apart = controls.top >= picture.bottom || controls.left >= picture.right;
        assert.ok(apart, name + ': the controls lie over the picture');
        assert.ok(where === 'under' ? controls.top >= picture.bottom
                                    : controls.left >= picture.right, name + ': not ' + where);
        assert.ok(controls.right <= size.right && controls.bottom <= size.bottom,
                  name + ': the controls leave the page');
        assert.ok(await support.isVisible(page, '#fullscreen'), name);
        await page.close();
    }
    // Without room they lie over it, and fade once the pointer rests; it moves, they come back.
    const page = await playingPage(1280, 1000, 1);
    await support.waitFor(page, () => Number(getComputedStyle(
        document.getElementById('controls')).opacity) === 0);
    assert.strictEqual(await pointer(page), 'none', 'the pointer shows over the picture');
    await page.moveMouse(100, 100);
    await page.moveMouse(120, 110);
    await support.waitFor(page, () => Number(getComputedStyle(
        document.getElementById('controls')).opacity) === 1);
    assert.ok(await support.isVisible(page, '#fullscreen'));
    await support.waitFor(page, () => Number(getComputedStyle(
        document.getElementById('controls')).opacity) === 0);
    assert.strictEqual(await opacity(page), 0);
    await page.close();
});

test('full screen: the largest whole factor, exact, with no controls and no pointer',
     async () => {
    const page = await playingPage(800, 600, 1);
    await page.press('f');
    await support.waitFor(page, () => document.fullscreenElement !== null);
    await support.settle(page);
    const {place, width, height} = await page.evaluate(() => ({
        place: window.invitation.place(), width: innerWidth * devicePixelRatio,
        height: innerHeight * devicePixelRatio}));
    const factor = place.width / 640;
    assert.ok(Number.isInteger(factor) && factor >= 1, 'factor ' + factor);
    assert.strictEqual(place.height, 480 * factor);
    assert.ok(640 * (factor + 1) > width || 480 * (factor + 1) > height,
              'a larger factor fits ' + width + ' x ' + height);
    assert.strictEqual(await support.isVisible(page, '#controls'), false);
    const shot = support.readPng(await page.screenshot());
    const {differing, first} = differences(shot, factor, place.left, place.top);
    assert.strictEqual(differing, 0, 'in full screen ' + differing + ' device pixels differ, ' +
                                     'the first at ' + first);
    assert.strictEqual(await pointer(page), 'none');
    await page.press('f');
    await support.waitFor(page, () => document.fullscreenElement === null);
    await page.close();
});

// What the README says of Escape in full screen: chromium hands the first to the intro (the
// page holds the key there), firefox keeps it to leave full screen, and the second closes.
test('Escape in full screen closes at once in chromium, at the second in firefox', async () => {
    const page = await playingPage(800, 600, 1);
    await page.press('f');
    await support.waitFor(page, () => document.fullscreenElement !== null);
    await support.settle(page);
    await page.press('Escape');
    // The closing sequence is 300 presentations: 400 steps end it if it has begun.
    if (support.browserName === 'firefox') {
        await support.waitFor(page, () => document.fullscreenElement === null);
        assert.strictEqual(await page.evaluate(() => window.invitation.step(400)), false,
                           'the first Escape closed');
        await page.press('Escape');
    }
    assert.strictEqual(await page.evaluate(() => window.invitation.step(400)), true,
                       'Escape did not close');
    await support.stateIs(page, 'closed');
    await page.close();
});
