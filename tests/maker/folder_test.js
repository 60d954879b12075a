// The maker page's party folder: saved as .zip, kept in the browser across a reload, cleared
// only once the organiser says yes, and files dropped on the page taken as the pickers take
// them.
'use strict';
const {test} = require('node:test');
const assert = require('node:assert');
const {execFileSync} = require('child_process');
const fs = require('fs');
const path = require('path');
const support = require('../web/support.js');
const {ourParty, previews, useBrowser, scratchFolder, openMaker, typeInto, afterMake, listed,
       nativeLines, filesUnder} = require('./maker_support.js');

useBrowser();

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

test('Clear and Start from our party ask first: no keeps the party, yes starts again from ours',
     async () => {
    const {page} = await openMaker();
    const area = () => page.evaluate(() => document.getElementById('text').value);
    const ours = await area();
    const text = ours.replace('invite you to', 'invite you all to');
    assert.notStrictEqual(text, ours);
    await afterMake(page, () => typeInto(page, '#text', text));
    for (const button of ['#clear', '#open-ours']) {
        await page.click(button);
        assert.ok(await support.isVisible(page, '#clear-ask'), button);
        await page.click('#clear-no');
        assert.ok(!(await support.isVisible(page, '#clear-ask')), button);
        assert.strictEqual(await area(), text, button);
    }
    await page.click('#open-ours');
    await afterMake(page, () => page.click('#clear-yes'));
    assert.strictEqual(await area(), ours);
    await support.waitFor(page, () => Number(document.body.dataset.saved) >=
                                      Number(document.body.dataset.changes));
    await page.reload();
    await support.stateIs(page, 'ready');
    assert.strictEqual(await area(), ours);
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
