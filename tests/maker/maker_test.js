// The maker page as an organiser meets it: from the disk with no request to any host, the
// text's problems with their lines and columns as partyblock gives them, a party's pictures made
// into the same data as makedata makes and a wrong picture refused in its words, files dropped
// on the page taken as the pickers take them, the party kept in the browser across a reload,
// the preview playing the capture's frames, and the contact sheet the capture's.
'use strict';
const {test, before, after} = require('node:test');
const assert = require('node:assert');
const {execFileSync, spawnSync} = require('child_process');
const fs = require('fs');
const path = require('path');
const support = require('../web/support.js');

const makerFolder = process.env.INVITATION_MAKER;
const single = path.join(makerFolder, 'invitation-maker.html');
const ourParty = process.env.INVITATION_PARTY;
const previews = process.env.INVITATION_PREVIEWS;

let browser;
const scratch = [];
before(async () => {
    browser = await support.launchBrowser();
});
after(async () => {
    await browser.close();
    scratch.forEach((folder) => fs.rmSync(folder, {recursive: true, force: true}));
});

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

test('the page from the disk and from a static host asks nothing of any other host',
     async () => {
    const fromDisk = await openMaker();
    const others = fromDisk.requests.filter((url) => !/^(file|data|blob):/.test(url));
    assert.deepStrictEqual(others, []);
    await fromDisk.page.close();

    const server = await support.serve(makerFolder);
    try {
        const served = await openMaker(server.url + 'index.html');
        const elsewhere = served.requests.filter((url) => !url.startsWith(server.url) &&
                                                          !/^(data|blob):/.test(url));
        assert.deepStrictEqual(elsewhere, []);
        await served.page.close();
    } finally {
        server.stop();
    }
});

test('the text\'s problems name their lines and columns as partyblock does', async () => {
    const ours = fs.readFileSync(path.join(ourParty, 'invitation.txt'), 'utf8').split('\n');
    const cases = [
        {name: 'a line too long and a capital',
         text: ['this line is much too long to fit the intro', 'Hello', ...ours.slice(2)]},
        {name: 'a sign the font lacks, a tab and a lost exit line',
         text: ['a ( b', '\tc', ...ours.slice(2, 13), 'go away', ...ours.slice(14)]},
        {name: 'an unclosed highlight and a page cut short', text: ['[open', ...ours.slice(1, 20)]},
    ];
    const {page} = await openMaker();
    const folder = scratchFolder('maker-text');
    for (const {name, text} of cases) {
        const joined = text.join('\n');
        await afterMake(page, () => typeInto(page, '#text', joined));
        fs.writeFileSync(path.join(folder, 'invitation.txt'), joined);
        const expected = nativeLines(process.env.INVITATION_PARTYBLOCK,
                                     ['source', path.join(ourParty, 'settings.txt'),
                                      'invitation.txt', 'out.cpp'], folder);
        assert.deepStrictEqual(await listed(page, '#text-problems'), expected, name);
        // Each line a message names is marked under the text.
        const lines = new Set(expected.map((line) => /^invitation\.txt:(\d+)/.exec(line))
            .filter(Boolean).map((match) => Number(match[1]))
            .filter((line) => line <= text.length));
        const marked = await page.evaluate(() =>
            document.getElementById('text-marks').querySelectorAll('mark.line').length);
        assert.strictEqual(marked, lines.size, name);
    }
    await page.close();
});

test('a party\'s pictures make the data makedata makes; a wrong picture is refused in its words',
     async () => {
    // Our party with pictures of its own: the previews of ours, the background one of many
    // colours that the quantiser reduces.
    const folder = path.join(scratchFolder('maker-pictures'), 'picture-party');
    fs.cpSync(ourParty, folder, {recursive: true});
    fs.copyFileSync(path.join(previews, 'title.png'), path.join(folder, 'title.png'));
    fs.copyFileSync(path.join(previews, 'background-over-floor.png'),
                    path.join(folder, 'background.png'));
    fs.copyFileSync(path.join(previews, 'texture.png'), path.join(folder, 'floor.png'));
    const native = scratchFolder('maker-native');
    const nativePreviews = scratchFolder('maker-previews');
    execFileSync(process.env.INVITATION_MAKEDATA, [folder, native, nativePreviews],
                 {stdio: 'ignore'});
    const zip = path.join(path.dirname(folder), 'picture-party.zip');
    execFileSync(process.env.INVITATION_PACKRELEASE, [folder, zip], {stdio: 'inherit'});

    const {page} = await openMaker();
    await afterMake(page, () => upload(page, '#open-zip', zip));
    const made = await page.evaluate(() => window.makerPreview.made());
    assert.ok(Buffer.from(made.data, 'base64').equals(fs.readFileSync(path.join(native,
                                                                                'data.kvz'))),
              'the page\'s data.kvz differs from makedata\'s');
    const warnings = fs.readFileSync(path.join(native, 'data-warnings.txt'), 'utf8')
        .split('\n').filter((line) => line !== '').map((line) => line.replace(folder + '/', '').replace(nativePreviews + '/', 'the preview '));
    assert.ok(warnings.length > 0, 'the pictures of many colours bring no warning');
    const shownWarnings = async () => {
        const shown = [];
        for (const field of ['party', 'title', 'background', 'floor', 'closing']) {
            shown.push(...(await listed(page, '#' + (field === 'party' ? 'party-problems'
                                                                       : 'problems-' + field)))
                .filter((line) => / warning: /.test(line)));
        }
        return shown.sort();
    };
    assert.deepStrictEqual(await shownWarnings(), warnings.sort());
    // Each stays beside its picture until the picture is mended, also while a setting stops
    // makedata before it reads the pictures (the party's name emptied to be typed anew); so does
    // what makerelease said of release.txt, which it reads only with sound settings.
    const release = 'doors open at ' + '1'.repeat(70) + '\n';
    await afterMake(page, () => typeInto(page, '#release', release));
    const releaseLines = await listed(page, '#release-problems');
    assert.match(releaseLines.join('\n'), /^makerelease: release\.txt:1: 84 characters/);
    await afterMake(page, () => typeInto(page, '[data-setting="party"]', ''));
    assert.match((await listed(page, '[data-problems-of="party"]')).join('\n'), /"party" is empty/);
    assert.deepStrictEqual(await shownWarnings(), warnings.sort(), 'with the name emptied');
    assert.deepStrictEqual(await listed(page, '#release-problems'), releaseLines);
    await afterMake(page, () => typeInto(page, '[data-setting="party"]', 'kvz iv'));
    assert.deepStrictEqual(await shownWarnings(), warnings.sort(), 'with the name typed again');
    assert.deepStrictEqual(await listed(page, '#release-problems'), releaseLines);
    await afterMake(page, () => typeInto(page, '#release', ''));

    const wrong = scratchFolder('maker-wrong');
    const noPng = path.join(wrong, 'not-a-picture.png');
    fs.writeFileSync(noPng, 'this is text, not a picture\n');
    const cases = [
        {name: 'a picture of the wrong size', field: 'floor', file: path.join(previews, 'title.png')},
        {name: 'a PNG that is no PNG', field: 'title', file: noPng},
    ];
    for (const {name, field, file} of cases) {
        const refusals = await page.evaluate(() => Number(document.body.dataset.refusals || 0));
        await upload(page, '#file-' + field, file);
        await support.waitFor(page, (count) => Number(document.body.dataset.refusals || 0) > count,
                              refusals);
        const copy = path.join(wrong, 'party-' + field);
        fs.cpSync(folder, copy, {recursive: true});
        fs.copyFileSync(file, path.join(copy, field + '.png'));
        const expected = nativeLines(process.env.INVITATION_MAKEDATA, [copy, wrong], wrong)
            .map((line) => line.replace(copy + '/', ''));
        assert.deepStrictEqual(await listed(page, '#problems-' + field), expected, name);
        // Nothing of the folder is lost: the picture it had is still the one made, and the
        // warnings of the others stand.
        const still = await page.evaluate(() => window.makerPreview.made());
        assert.strictEqual(still.data, made.data, name);
        assert.deepStrictEqual(await shownWarnings(), warnings.sort(), name);
    }
    // Mended, the background's warnings go: without it the background is painted.
    await afterMake(page, () => page.click('#remove-background'));
    assert.deepStrictEqual(await listed(page, '#problems-background'), []);
    await page.close();
});

test('a module libxmp refuses and a text far too long are one line each; nothing is lost',
     async () => {
    const {page} = await openMaker();
    const before = await page.evaluate(() => window.makerPreview.made());
    const folder = scratchFolder('maker-faults');
    const modules = [
        {bytes: 'Extended Module: cut short after its name\n', said: 'a broken module'},
        {bytes: 'plain words, no module at all\n', said: 'not a module the player knows'},
    ];
    for (const {bytes, said} of modules) {
        const notModule = path.join(folder, 'module.xm');
        fs.writeFileSync(notModule, bytes);
        const refusals = await page.evaluate(() => Number(document.body.dataset.refusals || 0));
        await upload(page, '#module-file', notModule);
        await support.waitFor(page, (count) => Number(document.body.dataset.refusals || 0) > count,
                              refusals);
        assert.deepStrictEqual(await listed(page, '#music-problems'), ['module.xm: ' + said]);
        assert.strictEqual((await page.evaluate(() => window.makerPreview.made())).module,
                           before.module);
    }

    // A party whose text is 100 MB: the tools refuse it in one line, the rest is made.
    const party = path.join(folder, 'huge-party');
    fs.cpSync(ourParty, party, {recursive: true});
    fs.writeFileSync(path.join(party, 'invitation.txt'), Buffer.alloc(100 << 20, 'a'));
    const zip = path.join(folder, 'huge-party.zip');
    execFileSync(process.env.INVITATION_PACKRELEASE, [party, zip], {stdio: 'inherit'});
    await afterMake(page, () => upload(page, '#open-zip', zip));
    const problems = await listed(page, '#text-problems');
    assert.strictEqual(problems.length, 1, problems.join('\n'));
    assert.match(problems[0], /^[a-z]+: invitation\.txt: /);
    assert.strictEqual(await page.evaluate(() => document.getElementById('text').value), '');
    assert.strictEqual((await page.evaluate(() => window.makerPreview.made())).data, before.data);
    await page.close();
});

test('the party folder saved as .zip unpacks to the folder as edited', async () => {
    const {page} = await openMaker();
    const text = fs.readFileSync(path.join(ourParty, 'invitation.txt'), 'utf8')
        .replace('invite you to', 'invite you all to');
    await afterMake(page, () => typeInto(page, '#text', text));
    await page.click('#save-zip');
    const saved = Buffer.from(await page.evaluate(() => window.makerPreview.saved()), 'base64');
    await page.close();
    const folder = scratchFolder('maker-saved');
    fs.writeFileSync(path.join(folder, 'saved.zip'), saved);
    execFileSync('unzip', ['-q', path.join(folder, 'saved.zip'), '-d', path.join(folder, 'out')]);
    const expected = filesUnder(ourParty);
    expected.set('invitation.txt', Buffer.from(text));
    const got = filesUnder(path.join(folder, 'out', 'kvz-iv'));
    assert.deepStrictEqual([...got.keys()], [...expected.keys()]);
    for (const [name, bytes] of expected) {
        assert.ok(got.get(name).equals(bytes), name + ' differs from the folder as edited');
    }
});

test('the party stays in the browser across a reload', async () => {
    const {page} = await openMaker();
    const text = fs.readFileSync(path.join(ourParty, 'invitation.txt'), 'utf8')
        .replace('press escape to exit', ' press escape to exit');
    await afterMake(page, () => typeInto(page, '#text', text));
    await support.waitFor(page, () => Number(document.body.dataset.saved) >=
                                      Number(document.body.dataset.changes));
    await page.reload();
    await support.stateIs(page, 'ready');
    assert.strictEqual(await page.evaluate(() => document.getElementById('text').value), text);
    assert.match(await support.textOf(page, '#kept'), /storage/);
    await page.close();
});

test('the preview plays the capture\'s frames of our party', async () => {
    const frames = [0, 255, 316, 700, 1300];
    const captured = support.captureFrames(process.env.INVITATION_CAPTURE,
                                           process.env.INVITATION_DATA, frames, [],
                                           frames[frames.length - 1]);
    const {page} = await openMaker();
    await support.waitFor(page, () => document.body.dataset.restarts !== undefined);
    for (const frame of frames) {
        assert.strictEqual(await page.evaluate((frame) => window.makerPreview.stepTo(frame),
                                               frame), frame);
        const {differing, first} = await support.compareCanvas(page, captured.get(frame));
        assert.strictEqual(differing, 0, 'frame ' + frame + ' differs first at pixel ' + first);
    }
    await page.close();
});

test('the preview\'s controls show the capture\'s frames of a page and the closing', async () => {
    // The first page rests at frame 700, and each page is shown for 500 frames.
    const [firstRest, secondRest] = [700, 1200];
    const captured = support.captureFrames(process.env.INVITATION_CAPTURE,
                                           process.env.INVITATION_DATA, [firstRest, secondRest],
                                           [], secondRest);
    const {page} = await openMaker();
    await support.waitFor(page, () => document.body.dataset.restarts !== undefined);
    // Each control restarts the preview at its frame: the frame it shows once that restart is
    // done.
    const shownAfter = async (control) => {
        const before = await page.evaluate(() => Number(document.body.dataset.restarts));
        await page.evaluate(control);
        await support.waitFor(page, (before) => Number(document.body.dataset.restarts) > before,
                              before);
        return page.evaluate(() => Number(document.body.dataset.frame));
    };
    const same = async (what, bgrx) => {
        const {differing, first} = await support.compareCanvas(page, bgrx);
        assert.strictEqual(differing, 0, what + ' differs first at pixel ' + first);
    };
    assert.strictEqual(await shownAfter(() => {
        const select = document.getElementById('page');
        select.value = '2';
        select.dispatchEvent(new Event('change'));
    }), secondRest);
    await same('the second page', captured.get(secondRest));
    assert.strictEqual(await shownAfter(() => document.getElementById('first-page').click()),
                       firstRest);
    await same('the first page', captured.get(firstRest));
    // Escape as the first page rests; the closing's last frame stands.
    const closed = await shownAfter(() => document.getElementById('closing').click());
    assert.ok(closed > firstRest, 'the closing ended at frame ' + closed);
    const closing = support.captureFrames(process.env.INVITATION_CAPTURE,
                                          process.env.INVITATION_DATA, [closed], [firstRest],
                                          closed);
    await same('the closing', closing.get(closed));
    await page.close();
});

test('files dropped on the page are taken as the pickers take them; a refused one is one line',
     async () => {
    // A party folder of its own (another text, a title picture), and a floor picture to drop
    // on its field: makedata's data of the folder before and after.
    const scratch = scratchFolder('maker-drop');
    const folder = path.join(scratch, 'drop-party');
    fs.cpSync(ourParty, folder, {recursive: true});
    const otherText = fs.readFileSync(path.join(__dirname, '..', 'app', 'other_party',
                                                'invitation.txt'), 'utf8');
    fs.writeFileSync(path.join(folder, 'invitation.txt'), otherText);
    fs.copyFileSync(path.join(previews, 'title.png'), path.join(folder, 'title.png'));
    const zip = path.join(scratch, 'drop-party.zip');
    execFileSync(process.env.INVITATION_PACKRELEASE, [folder, zip], {stdio: 'inherit'});
    const nativeData = (name) => {
        const out = path.join(scratch, name);
        fs.mkdirSync(out);
        execFileSync(process.env.INVITATION_MAKEDATA, [folder, out, out], {stdio: 'ignore'});
        return fs.readFileSync(path.join(out, 'data.kvz'));
    };
    const zipData = nativeData('zip-data');
    fs.copyFileSync(path.join(previews, 'texture.png'), path.join(folder, 'floor.png'));
    const floorData = nativeData('floor-data');
    const moduleFile = path.join(path.dirname(process.env.INVITATION_DATA), 'module.xm');
    const noPng = path.join(scratch, 'not-a-picture.png');
    fs.writeFileSync(noPng, 'this is text, not a picture\n');
    const file = (name, from, type) => ({name, bytes: fs.readFileSync(from), type});

    const {page} = await openMaker();
    const made = () => page.evaluate(() => window.makerPreview.made());
    const dropped = async (selector, files) => {
        assert.ok(await support.dropFiles(page, selector, files),
                  selector + ' does not take a drop');
    };
    // The folder's .zip anywhere on the page opens it, as the .zip's picker does.
    await afterMake(page, () => dropped('#screen', [file('drop-party.zip', zip,
                                                         'application/zip')]));
    assert.strictEqual(await page.evaluate(() => document.getElementById('text').value),
                       otherText);
    assert.match(await support.textOf(page, '#state-title'), /the folder's title\.png/);
    assert.ok(Buffer.from((await made()).data, 'base64').equals(zipData),
              'the dropped folder\'s data.kvz differs from makedata\'s');
    // A picture on its field and a module on the music join the folder, and go nowhere else.
    await afterMake(page, () => dropped('#drop-floor', [file('texture.png',
                                                             path.join(previews, 'texture.png'),
                                                             'image/png')]));
    assert.ok(Buffer.from((await made()).data, 'base64').equals(floorData),
              'the dropped floor\'s data.kvz differs from makedata\'s');
    await afterMake(page, () => dropped('#music-drop', [file('module.xm', moduleFile, '')]));
    assert.match(await support.textOf(page, '#module-state'), /the folder's module\.xm plays/i);
    assert.ok(Buffer.from((await made()).module, 'base64').equals(fs.readFileSync(moduleFile)));
    assert.deepStrictEqual(await listed(page, '#party-problems'), []);

    // Refused, each in one line beside where it was dropped, and the folder keeps what it had.
    const copy = path.join(scratch, 'no-png-party');
    fs.cpSync(folder, copy, {recursive: true});
    fs.copyFileSync(noPng, path.join(copy, 'title.png'));
    const cases = [
        {name: 'a file that is no party folder, on the page', selector: '#screen',
         file: file('notes.txt', noPng, 'text/plain'), list: '#party-problems',
         expected: ['notes.txt: drop a party folder or its .zip here, or a picture or module ' +
                    'on its own field']},
        {name: 'a PNG that is no PNG, on a picture', selector: '#drop-title',
         file: file('title.png', noPng, 'image/png'), list: '#problems-title',
         expected: nativeLines(process.env.INVITATION_MAKEDATA, [copy, scratch], scratch)
             .map((line) => line.replace(copy + '/', ''))},
    ];
    const before = await made();
    for (const {name, selector, file: dropping, list, expected} of cases) {
        await dropped(selector, [dropping]);
        await support.waitFor(page, (list) => document.querySelector(list + ' li'), list);
        assert.deepStrictEqual(await listed(page, list), expected, name);
        assert.deepStrictEqual(await made(), before, name);
        assert.strictEqual(await page.evaluate(() => document.getElementById('text').value),
                           otherText, name);
    }
    // Each stands beside where it was dropped until the next drop, whatever is made meanwhile.
    await afterMake(page, () => typeInto(page, '#text', otherText));
    for (const {name, list, expected} of cases) {
        assert.deepStrictEqual(await listed(page, list), expected, name + ', after a make');
    }
    await page.close();
});

test('the contact sheet is the capture\'s, for our party and for one edited on the page',
     async () => {
    const {page} = await openMaker();
    const folder = scratchFolder('maker-sheet');
    const otherText = fs.readFileSync(path.join(__dirname, '..', 'app', 'other_party',
                                                'invitation.txt'), 'utf8');
    const parties = [
        {name: 'our party', capture: process.env.INVITATION_CAPTURE},
        {name: 'another text and ink typed on the page', edit: async () => {
            await afterMake(page, () => typeInto(page, '#text', otherText));
            await afterMake(page, () => page.evaluate(() => {
                const ink = document.getElementById('ink');
                ink.value = '#2040c0';
                ink.dispatchEvent(new Event('input', {bubbles: true}));
            }));
        }},
    ];
    for (const {name, capture, edit} of parties) {
        if (edit) {
            await edit();
        }
        const sheets = await page.evaluate(() => Number(document.body.dataset.sheets || 0));
        await page.click('#make-sheet');
        await support.waitFor(page, (count) => Number(document.body.dataset.sheets || 0) > count ||
            /could not/.test(document.getElementById('sheet-state').textContent), sheets, 120000);
        const shown = await page.evaluate(() => window.makerSheet.png());
        assert.ok(shown, await support.textOf(page, '#sheet-state'));
        const sheet = Buffer.from(shown, 'base64');
        // The capture of the same party: the capture given the party's block as the release
        // step gives it, run on the data the page made.
        const party = path.join(folder, 'party');
        fs.mkdirSync(party, {recursive: true});
        for (const file of ['settings.txt', 'invitation.txt']) {
            fs.writeFileSync(path.join(party, file),
                             await page.evaluate((file) => window.maker.textOf(file), file));
        }
        fs.writeFileSync(path.join(party, 'data.kvz'),
                         Buffer.from((await page.evaluate(() => window.makerPreview.made())).data,
                                     'base64'));
        let program = capture;
        if (!program) {
            program = path.join(party, 'invitation-capture');
            execFileSync(process.env.INVITATION_PARTYBLOCK,
                         ['fill', path.join(party, 'settings.txt'),
                          path.join(party, 'invitation.txt'), process.env.INVITATION_CAPTURE,
                          program], {stdio: 'inherit'});
            fs.chmodSync(program, 0o755);
        }
        const expectedFile = path.join(party, 'sheet.png');
        execFileSync(program, ['--contact-sheet', expectedFile, '--data',
                               path.join(party, 'data.kvz')], {stdio: 'inherit'});
        const expected = support.readPng(fs.readFileSync(expectedFile));
        const got = support.readPng(sheet);
        assert.deepStrictEqual([got.width, got.height], [expected.width, expected.height], name);
        let differing = 0;
        for (let at = 0; at < expected.rgba.length; ++at) {
            differing += got.rgba[at] !== expected.rgba[at];
        }
        assert.strictEqual(differing, 0, name + ': bytes of pixels differ');
        assert.ok(sheet.equals(fs.readFileSync(expectedFile)),
                  name + ': the same pixels, written otherwise than the capture writes them');
        // The sheet shown is that picture.
        assert.deepStrictEqual(await page.evaluate(() => {
            const picture = document.getElementById('sheet-picture');
            return [picture.naturalWidth, picture.naturalHeight];
        }), [expected.width, expected.height], name);
    }
    // Once the party changes, the sheet shown says it is out of date.
    await afterMake(page, () => typeInto(page, '#text',
                                         fs.readFileSync(path.join(ourParty, 'invitation.txt'),
                                                         'utf8')));
    assert.match(await support.textOf(page, '#sheet-state'), /changed since/);
    await page.close();
});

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

test('the page\'s release of our party holds the files ./build.sh release makes', async () => {
    const {page} = await openMaker();
    await support.waitFor(page, () => document.body.dataset.restarts !== undefined);
    await page.click('#make-release');
    await support.waitFor(page, () => document.body.dataset.releases !== undefined ||
                                      document.querySelector('#release-make-problems li'),
                          null, 120000);
    assert.deepStrictEqual(await listed(page, '#release-make-problems'), []);
    const made = Buffer.from(await page.evaluate(() => window.makerPreview.release()), 'base64');
    await page.close();

    const folder = scratchFolder('maker-release');
    // The release ./build.sh made of this build's party (it holds only that party's).
    const releases = fs.readdirSync(process.env.INVITATION_RELEASE)
        .filter((name) => name.endsWith('-invitation.zip'));
    assert.strictEqual(releases.length, 1, 'no release of ./build.sh in ' +
                       process.env.INVITATION_RELEASE);
    const ours = path.join(process.env.INVITATION_RELEASE, releases[0]);
    fs.writeFileSync(path.join(folder, 'page.zip'), made);
    execFileSync('unzip', ['-q', path.join(folder, 'page.zip'), '-d', path.join(folder, 'page')]);
    execFileSync('unzip', ['-q', ours, '-d', path.join(folder, 'build')]);
    const expected = filesUnder(path.join(folder, 'build'));
    const got = filesUnder(path.join(folder, 'page'));
    assert.deepStrictEqual([...got.keys()], [...expected.keys()]);
    for (const [name, bytes] of expected) {
        assert.ok(got.get(name).equals(bytes), name + ' differs from the build\'s');
    }
    assert.ok(made.equals(fs.readFileSync(ours)), 'the archives differ where their files do not');
});

test('another party\'s release carries its block in every program, as partyblock fills them',
     async () => {
    const {page} = await openMaker();
    await support.waitFor(page, () => document.body.dataset.restarts !== undefined);
    const otherText = fs.readFileSync(path.join(__dirname, '..', 'app', 'other_party',
                                                'invitation.txt'), 'utf8');
    await afterMake(page, () => typeInto(page, '#text', otherText));
    await afterMake(page, () => typeInto(page, '[data-setting="title"]', ' Night Shift 7 '));
    await afterMake(page, () => page.evaluate(() => {
        const ink = document.getElementById('ink');
        ink.value = '#2040c0';
        ink.dispatchEvent(new Event('input', {bubbles: true}));
    }));
    await page.click('#save-zip');
    const saved = Buffer.from(await page.evaluate(() => window.makerPreview.saved()), 'base64');
    await page.click('#make-release');
    await support.waitFor(page, () => document.body.dataset.releases !== undefined ||
                                      document.querySelector('#release-make-problems li'),
                          null, 120000);
    assert.deepStrictEqual(await listed(page, '#release-make-problems'), []);
    const made = Buffer.from(await page.evaluate(() => window.makerPreview.release()), 'base64');
    await page.close();

    const folder = scratchFolder('maker-other-release');
    fs.writeFileSync(path.join(folder, 'saved.zip'), saved);
    fs.writeFileSync(path.join(folder, 'page.zip'), made);
    execFileSync('unzip', ['-q', path.join(folder, 'saved.zip'), '-d', path.join(folder, 'party')]);
    execFileSync('unzip', ['-q', path.join(folder, 'page.zip'), '-d', path.join(folder, 'page')]);
    const party = path.join(folder, 'party', 'kvz-iv');
    assert.match(fs.readFileSync(path.join(party, 'settings.txt'), 'utf8'),
                 /^title = " Night Shift 7 "$/m);
    const releases = fs.readdirSync(process.env.INVITATION_RELEASE)
        .filter((name) => name.endsWith('-invitation') &&
                          fs.statSync(path.join(process.env.INVITATION_RELEASE, name)).isDirectory());
    assert.strictEqual(releases.length, 1);
    const built = path.join(process.env.INVITATION_RELEASE, releases[0]);
    for (const program of ['invitation', 'invitation.exe']) {
        const expected = path.join(folder, 'filled-' + program);
        // Its pictures are ours, the Windows program's icon made from our title picture.
        execFileSync(process.env.INVITATION_PARTYBLOCK,
                     ['fill', path.join(party, 'settings.txt'), path.join(party, 'invitation.txt'),
                      path.join(built, program), expected, path.join(previews, 'title.png')],
                     {stdio: 'inherit'});
        const got = fs.readFileSync(path.join(folder, 'page', releases[0], program));
        assert.ok(got.equals(fs.readFileSync(expected)), program + ' differs from partyblock\'s');
        assert.ok(!got.equals(fs.readFileSync(path.join(built, program))),
                  program + ' still carries our party');
    }
});

// The release ./build.sh release --party makes of a folder, by the release's own steps over the
// programs this build made, as a build for that folder takes them: makedata's data and
// previews, the capture and the web page's intro given the party's block by partyblock (a
// build for the party compiles the same block in), the web build's page maker and packer, then
// the release script, which fills the programs as it fills them for its own build's party.
function nativeRelease(folder, out) {
    const env = process.env;
    const run = (tool, args, extra = {}) =>
        execFileSync(tool, args, {stdio: ['ignore', 'pipe', 'inherit'], ...extra});
    const made = path.join(out, 'made');
    const previews = path.join(out, 'previews');
    fs.mkdirSync(made, {recursive: true});
    fs.mkdirSync(previews, {recursive: true});
    run(env.INVITATION_MAKEDATA, [folder, made, previews]);
    const settings = path.join(folder, 'settings.txt');
    const text = path.join(folder, 'invitation.txt');
    const fillFor = (program, output) =>
        run(env.INVITATION_PARTYBLOCK, ['fill', settings, text, program, output]);
    const capture = path.join(out, 'invitation-capture');
    fillFor(env.INVITATION_CAPTURE, capture);
    const stem = run(env.INVITATION_MAKERELEASE, ['--stem', settings]).toString().trim();
    const ourWeb = fs.readdirSync(env.INVITATION_WEB).filter((name) =>
        name.endsWith('-invitation-web') &&
        fs.statSync(path.join(env.INVITATION_WEB, name)).isDirectory());
    assert.strictEqual(ourWeb.length, 1, 'no web page of this build in ' + env.INVITATION_WEB);
    const part = (name) => path.join(env.INVITATION_WEB, ourWeb[0], name);
    const intro = path.join(out, 'intro.wasm');
    fillFor(part('intro.wasm'), intro);
    const web = path.join(out, 'web');
    const webFolder = path.join(web, stem + '-invitation-web');
    // The scripts the page names, which the web build gives its page maker.
    const scripts = [...fs.readFileSync(part('index.html'), 'utf8')
        .matchAll(/<script src="([^"]+)">/g)].map((match) => part(match[1]));
    run(process.execPath, [env.INVITATION_WEB_PAGE_MAKER, webFolder,
                           path.join(web, stem + '-invitation.html'), part('index.html'),
                           path.join(previews, 'icon.png'), part('music-worklet.js'), intro,
                           part('music.wasm'), path.join(made, 'data.kvz'),
                           path.join(folder, 'module.xm'), part('licences/libxmp.txt'),
                           ...scripts]);
    run(env.INVITATION_PACKRELEASE, [webFolder, webFolder + '.zip']);
    const windows = env.INVITATION_WINDOWS_PROGRAM
        ? [env.INVITATION_WINDOWS_PROGRAM, env.INVITATION_MINGW_CXX,
           path.join(previews, 'title.png')]
        : [];
    run(env.INVITATION_RELEASE_SCRIPT,
        [path.join(out, 'release'), env.INVITATION_PROGRAM, capture, env.INVITATION_MAKERELEASE,
         env.INVITATION_PACKRELEASE, env.INVITATION_PARTYBLOCK, path.join(made, 'data.kvz'),
         path.join(folder, 'module.xm'), settings, env.INVITATION_CXX, env.INVITATION_STRIP,
         ...windows],
        {env: {...process.env, INVITATION_WEB_RELEASE: web}});
    return path.join(out, 'release', stem + '-invitation.zip');
}

test('another party\'s release on the page holds the files its folder\'s native release holds',
     async () => {
    // Another party altogether: its name, title and inks, its text, its own pictures (our
    // closing as its title, so its icons are not ours) and a module of its own.
    const scratchAt = scratchFolder('maker-other-party');
    const folder = path.join(scratchAt, 'night-shift');
    fs.cpSync(ourParty, folder, {recursive: true});
    fs.rmSync(path.join(folder, 'song.txt'));
    fs.writeFileSync(path.join(folder, 'settings.txt'),
                     fs.readFileSync(path.join(ourParty, 'settings.txt'), 'latin1')
                         .replace(/\nparty = [^\n]*/, '\nparty = night shift 7')
                         .replace(/\nfull name = [^\n]*/, '\nfull name = the owls\' own')
                         .replace(/\nmakers = [^\n]*/, '\nmakers = owl and magpie')
                         .replace(/\ntitle = [^\n]*/, '\ntitle = " Night Shift 7 "') +
                         'ink = #2040c0\nhighlight = #10e0a0\n', 'latin1');
    fs.copyFileSync(path.join(__dirname, '..', 'app', 'other_party', 'invitation.txt'),
                    path.join(folder, 'invitation.txt'));
    fs.copyFileSync(path.join(previews, 'closing.png'), path.join(folder, 'title.png'));
    fs.copyFileSync(path.join(previews, 'title.png'), path.join(folder, 'closing.png'));
    fs.copyFileSync(path.join(previews, 'texture.png'), path.join(folder, 'floor.png'));
    const song = path.join(scratchAt, 'song.txt');
    fs.writeFileSync(song, fs.readFileSync(path.join(ourParty, 'song.txt'), 'utf8')
        .replace(/^title [^\n]*/m, 'title NIGHT SHIFT 7'));
    execFileSync(process.env.INVITATION_MAKEMODULE, [song, path.join(folder, 'module.xm')]);
    const zip = path.join(scratchAt, 'night-shift.zip');
    execFileSync(process.env.INVITATION_PACKRELEASE, [folder, zip], {stdio: 'inherit'});

    const {page} = await openMaker();
    await afterMake(page, () => upload(page, '#open-zip', zip));
    await page.click('#make-release');
    await support.waitFor(page, () => document.body.dataset.releases !== undefined ||
                                      document.querySelector('#release-make-problems li'),
                          null, 120000);
    assert.deepStrictEqual(await listed(page, '#release-make-problems'), []);
    const made = Buffer.from(await page.evaluate(() => window.makerPreview.release()), 'base64');
    await page.close();

    const native = nativeRelease(folder, path.join(scratchAt, 'native'));
    fs.writeFileSync(path.join(scratchAt, 'page.zip'), made);
    execFileSync('unzip', ['-q', path.join(scratchAt, 'page.zip'), '-d',
                           path.join(scratchAt, 'page')]);
    execFileSync('unzip', ['-q', native, '-d', path.join(scratchAt, 'build')]);
    const expected = filesUnder(path.join(scratchAt, 'build'));
    const got = filesUnder(path.join(scratchAt, 'page'));
    assert.deepStrictEqual([...got.keys()], [...expected.keys()]);
    assert.ok(got.has('night-shift-7-invitation/invitation.exe') ||
              !process.env.INVITATION_WINDOWS_PROGRAM, 'no Windows program in the release');
    for (const [name, bytes] of expected) {
        assert.ok(got.get(name).equals(bytes), name + ' differs from the native release\'s');
    }
    assert.ok(made.equals(fs.readFileSync(native)), 'the archives differ where their files do not');
    // Nothing of ours is left in it: each program and the page differ from our release's.
    const ours = fs.readdirSync(process.env.INVITATION_RELEASE)
        .filter((name) => name.endsWith('-invitation') &&
                          fs.statSync(path.join(process.env.INVITATION_RELEASE, name)).isDirectory());
    assert.strictEqual(ours.length, 1);
    for (const program of ['invitation', 'invitation.exe', 'data.kvz', 'module.xm']) {
        const theirs = got.get('night-shift-7-invitation/' + program);
        if (theirs) {
            assert.ok(!theirs.equals(fs.readFileSync(path.join(process.env.INVITATION_RELEASE,
                                                               ours[0], program))),
                      program + ' is still ours');
        }
    }
});
