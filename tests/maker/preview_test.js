// The maker page's preview as the capture shows the same party: its frames as it plays, the
// frames its controls jump to, and the contact sheet it makes, for our party and for one edited
// on the page.
'use strict';
const {test} = require('node:test');
const assert = require('node:assert');
const {execFileSync} = require('child_process');
const fs = require('fs');
const path = require('path');
const support = require('../web/support.js');
const {ourParty, useBrowser, scratchFolder, openMaker, typeInto, afterMake} =
    require('./maker_support.js');

useBrowser();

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
        // The keyboard zooms it as a click does: Enter to full size, Space back to whole.
        const whole = () => page.evaluate(() =>
            document.getElementById('sheet-picture').classList.contains('whole'));
        await page.evaluate(() => document.getElementById('sheet-picture').focus());
        await page.press('Enter');
        assert.ok(await whole(), name + ': Enter left the sheet as it was');
        await page.press(' ');
        assert.ok(!(await whole()), name + ': Space left the sheet at full size');
        // Saved, it is that file, named after the party (what the page hands the browser's
        // download, which the drivers do not share).
        const offered = await page.evaluate(async () => {
            const kept = window.maker.offer;
            let handed = null;
            window.maker.offer = (blob, file) => {
                handed = {blob, file};
            };
            document.getElementById('save-sheet').click();
            window.maker.offer = kept;
            return {file: handed.file, stem: window.maker.made.stem,
                    bytes: window.maker.base64(new Uint8Array(await handed.blob.arrayBuffer()))};
        });
        assert.ok(offered.stem, name + ': no party name');
        assert.strictEqual(offered.file, offered.stem + '-contact-sheet.png', name);
        assert.ok(Buffer.from(offered.bytes, 'base64').equals(sheet), name + ': saved otherwise');
    }
    // Once the party changes, the sheet shown says it is out of date.
    await afterMake(page, () => typeInto(page, '#text',
                                         fs.readFileSync(path.join(ourParty, 'invitation.txt'),
                                                         'utf8')));
    assert.match(await support.textOf(page, '#sheet-state'), /changed since/);
    await page.close();
});
