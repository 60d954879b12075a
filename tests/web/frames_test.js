// The canvas shows the native capture's frames, byte for byte: across the reveal, the curtain,
// a page turn, the wrap from the last page to the first and a closing sequence that a second
// Escape restarts, Escape pressed on the keyboard, then again after "play again"; for our party
// and for a party folder with pictures of its own.
'use strict';
const {test, before, after} = require('node:test');
const assert = require('node:assert');
const {execFileSync} = require('child_process');
const fs = require('fs');
const path = require('path');
const support = require('./support.js');

const capture = process.env.INVITATION_CAPTURE;
const party = process.env.INVITATION_PARTY;
const pageLines = 14;
const mainStart = 256 + 60;
const pageFrames = 500;

// The frames to compare, for a text of lines lines: the phases' edges and the page turns.
function schedule(lines) {
    const pages = Math.ceil(lines / pageLines);
    const wrap = mainStart + pages * pageFrames;
    const firstEscape = wrap + 80;
    const secondEscape = firstEscape + 120;
    const last = secondEscape + 300;
    return {
        frames: [0, 1, 100, 255, 256, 290, 315, 316, mainStart + pageFrames - 1,
                 mainStart + pageFrames, mainStart + pageFrames + 30, wrap - 1, wrap, wrap + 30,
                 firstEscape, firstEscape + 1, firstEscape + 100, secondEscape + 1,
                 secondEscape + 200, last],
        escapes: [firstEscape, secondEscape],
        last,
    };
}

// Steps the held page to each frame and compares the canvas with the capture's frame. The
// capture's Escape at presentation E is the one that presentation takes: on the page it is
// pressed on the keyboard after presentation E - 1.
async function compareRun(page, data, lines) {
    const {frames, escapes, last} = schedule(lines);
    const captured = support.captureFrames(capture, data, frames, escapes, last + 10);
    let presented = 0;
    const pressAfter = escapes.map((escape) => escape - 1);
    const stops = [...new Set([...frames, ...pressAfter])].sort((a, b) => a - b);
    for (const frame of stops) {
        const ended = await page.evaluate((count) => window.invitation.step(count),
                                          frame + 1 - presented);
        presented = frame + 1;
        assert.strictEqual(ended, frame === last, 'frame ' + frame + ': the intro ended ' +
                                                  (ended ? 'early' : 'late'));
        if (captured.has(frame)) {
            const {differing, first} = await support.compareCanvas(page, captured.get(frame));
            assert.strictEqual(differing, 0, 'frame ' + frame + ': ' + differing +
                                             ' pixels differ, the first at ' + first);
        }
        if (pressAfter.includes(frame)) {
            await page.press('Escape');
        }
    }
    // The page rests on the closing picture, with a way to play again.
    await support.stateIs(page, 'closed');
    assert.ok(await support.isVisible(page, '#again'));
    await page.click('#again');
    await support.stateIs(page, 'playing');
    const again = support.captureFrames(capture, data, [0, 400], [], 400);
    for (const frame of [0, 400]) {
        await page.evaluate((count) => window.invitation.step(count), frame === 0 ? 1 : 400);
        const {differing} = await support.compareCanvas(page, again.get(frame));
        assert.strictEqual(differing, 0, 'played again, frame ' + frame + ' differs');
    }
}

function textLines(folder) {
    return fs.readFileSync(path.join(folder, 'invitation.txt'), 'utf8').replace(/\n$/, '')
        .split('\n').length;
}

let browser;
let servers = [];
const scratch = [];
before(async () => {
    browser = await support.launchBrowser();
});
after(async () => {
    await browser.close();
    servers.forEach((server) => server.stop());
    scratch.forEach((folder) => fs.rmSync(folder, {recursive: true, force: true}));
});

test('our party: every frame as the capture makes it', async () => {
    const {folder} = support.madePage();
    const server = await support.serve(folder);
    servers.push(server);
    const page = await support.newPage(browser);
    await support.startHeld(page, server.url);
    await compareRun(page, process.env.INVITATION_DATA, textLines(party));
});

test('a party with pictures of its own: every frame as the capture makes it', async () => {
    // Its title and goodbye pictures are frames of ours, so they look like nothing the build
    // paints; its text is ours, which the page carries compiled in.
    const other = support.scratchFolder('invitation-party');
    scratch.push(other);
    for (const name of ['settings.txt', 'invitation.txt', 'font.txt']) {
        fs.copyFileSync(path.join(party, name), path.join(other, name));
    }
    const data = process.env.INVITATION_DATA;
    for (const [name, frame] of [['title.png', 700], ['closing.png', 1500]]) {
        execFileSync(capture, ['--data', data, '--screenshot', path.join(other, name), '--frame',
                               String(frame)], {stdio: ['ignore', 'ignore', 'inherit']});
    }
    const made = path.join(other, 'made');
    fs.mkdirSync(made);
    execFileSync(process.env.INVITATION_MAKEDATA, [other, made, made],
                 {stdio: ['ignore', 'ignore', 'inherit']});
    const site = path.join(other, 'site');
    fs.cpSync(support.madePage().folder, site, {recursive: true});
    fs.copyFileSync(path.join(made, 'data.kvz'), path.join(site, 'data.kvz'));
    assert.notDeepStrictEqual(fs.readFileSync(path.join(site, 'data.kvz')),
                              fs.readFileSync(data), 'the party\'s data is ours');

    const server = await support.serve(site);
    servers.push(server);
    const page = await support.newPage(browser);
    await support.startHeld(page, server.url);
    await compareRun(page, path.join(made, 'data.kvz'), textLines(party));
});
