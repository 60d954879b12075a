// What the maker page's tests share: one browser for a file's tests and its scratch folders
// removed after them, the page opened fresh with our party, fields typed and files uploaded as
// an organiser does, the lines listed beside a field, and the native tools' lines and folders to
// compare with. Each file of tests calls useBrowser() first.
'use strict';
const {before, after} = require('node:test');
const assert = require('node:assert');
const {spawnSync} = require('child_process');
const fs = require('fs');
const path = require('path');
const support = require('../web/support.js');

const makerFolder = process.env.INVITATION_MAKER;
const single = path.join(makerFolder, 'invitation-maker.html');
const ourParty = process.env.INVITATION_PARTY;
const previews = process.env.INVITATION_PREVIEWS;

let browser;
const scratch = [];
function useBrowser() {
    before(async () => {
        browser = await support.launchBrowser();
    });
    after(async () => {
        await browser.close();
        scratch.forEach((folder) => fs.rmSync(folder, {recursive: true, force: true}));
    });
}

function scratchFolder(name) {
    const folder = support.scratchFolder(name);
    scratch.push(folder);
    return folder;
}

// A fresh browser profile's page, every request it makes noted, ready with our party.
async function openMaker(address = 'file://' + single) {
    const page = await support.newPage(browser, 1400, 1000);
    const requests = [];
    page.onRequest((url) => requests.push(url));
    const errors = [];
    page.onPageError((message) => errors.push(message));
    await page.goto(address + '#hold');
    await support.waitFor(page, () => document.body.dataset.state === 'ready' ||
                                      document.body.dataset.state === 'error');
    assert.deepStrictEqual(errors, []);
    assert.strictEqual(await page.evaluate(() => document.body.dataset.state), 'ready',
                       await support.textOf(page, '#preview-state'));
    return {page, requests};
}

// Types the whole of a text area anew, as an organiser pasting over it.
function typeInto(page, selector, text) {
    return page.evaluate((selector, text) => {
        const area = document.querySelector(selector);
        area.value = text;
        area.dispatchEvent(new Event('input', {bubbles: true}));
    }, selector, text);
}

async function upload(page, selector, file) {
    await page.upload(selector, file);
}

const makes = (page) => page.evaluate(() => Number(document.body.dataset.makes || 0));

// Changes the page with act and waits until the tools have made the party again.
async function afterMake(page, act) {
    const before = await makes(page);
    await act();
    await support.waitFor(page, (count) => Number(document.body.dataset.makes || 0) > count,
                          before);
}

const listed = (page, selector) => page.evaluate((selector) =>
    [...document.querySelectorAll(selector + ' li')].map((item) => item.textContent), selector);

// What a native tool says on standard error, run from the folder the named files are in.
function nativeLines(tool, args, folder) {
    const run = spawnSync(tool, args, {cwd: folder, encoding: 'utf8'});
    assert.notStrictEqual(run.status, 0, tool + ' took what the test expects it to refuse');
    return run.stderr.split('\n').filter((line) => line !== '');
}


// Every file under folder by its path, with its bytes.
function filesUnder(folder, under = '', out = new Map()) {
    for (const name of fs.readdirSync(path.join(folder, under)).sort()) {
        const at = path.join(under, name);
        if (fs.statSync(path.join(folder, at)).isDirectory()) {
            filesUnder(folder, at, out);
        } else {
            out.set(at, fs.readFileSync(path.join(folder, at)));
        }
    }
    return out;
}

module.exports = {makerFolder, single, ourParty, previews, useBrowser, scratchFolder, openMaker,
                  typeInto, upload, afterMake, listed, nativeLines, filesUnder};
