// The maker page as an organiser meets it: from the disk with no request to any host, the
// text's problems with their lines and columns as partyblock gives them, a party's pictures made
// into the same data as makedata makes and a wrong picture refused in its words, the faults that
// are one line each, and the page's releases holding the files of the native release.
'use strict';
const {test} = require('node:test');
const assert = require('node:assert');
const {execFileSync} = require('child_process');
const fs = require('fs');
const path = require('path');
const support = require('../web/support.js');
const {makerFolder, ourParty, previews, useBrowser, scratchFolder, openMaker, typeInto, upload,
       afterMake, listed, nativeLines, filesUnder} = require('./maker_support.js');

useBrowser();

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
        {name: 'a sign beyond ASCII before a line\'s end too far',
         text: ['a \u20ac sign and a line far too long for it', ...ours.slice(1)]},
    ];
    // The character holding a line's byte at column, as the tools count columns.
    const characterAt = (line, column) => {
        let bytes = 0;
        return [...line].findIndex((c) => (bytes += Buffer.byteLength(c)) >= column);
    };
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
        // And each column named, on its character.
        const named = new Map();
        for (const line of expected) {
            const match = /^invitation\.txt:(\d+):(\d+):/.exec(line);
            const shownLine = match ? text[Number(match[1]) - 1] || '' : '';
            const at = match ? characterAt(shownLine, Number(match[2])) : -1;
            if (at >= 0) {
                named.set(match[1] + ':' + at, [...shownLine][at]);
            }
        }
        const shown = await page.evaluate(() => [...document.getElementById('text-marks')
            .querySelectorAll('mark.line mark')].map((mark) => mark.textContent));
        assert.deepStrictEqual(shown.sort(), [...named.values()].sort(), name);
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
    const partyName = await page.evaluate(() =>
        document.querySelector('[data-setting="party"]').value);
    await afterMake(page, () => typeInto(page, '[data-setting="party"]', ''));
    assert.match((await listed(page, '[data-problems-of="party"]')).join('\n'), /"party" is empty/);
    assert.deepStrictEqual(await shownWarnings(), warnings.sort(), 'with the name emptied');
    assert.deepStrictEqual(await listed(page, '#release-problems'), releaseLines);
    await afterMake(page, () => typeInto(page, '[data-setting="party"]', partyName));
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

test('every control says what it is, and a Remove with nothing to remove cannot be pressed',
     async () => {
    const {page} = await openMaker();
    // What a screen reader would read for each control shown: its label, its aria name or, for
    // a button, its words; no two buttons read the same.
    const names = await page.evaluate(() => [...document.querySelectorAll(
        'input, textarea, select, button')].filter((control) => !control.closest('[hidden]'))
        .map((control) => {
            const by = document.getElementById(control.getAttribute('aria-labelledby') || '');
            const name = [...(control.labels || [])].map((label) => label.textContent).join(' ') ||
                         control.getAttribute('aria-label') || (by && by.textContent) ||
                         (control.tagName === 'BUTTON' ? control.textContent : '');
            return {control: control.id || control.dataset.setting, name: name.trim(),
                    button: control.tagName === 'BUTTON'};
        }));
    assert.ok(names.length > 30, names.length + ' controls');
    assert.deepStrictEqual(names.filter(({name}) => name === '').map(({control}) => control), []);
    const buttons = names.filter(({button}) => button).map(({name}) => name);
    assert.deepStrictEqual(buttons.filter((name, k) => buttons.indexOf(name) !== k), []);
    // Only what the folder holds can be removed: a picture taken, until it is removed.
    const removable = () => page.evaluate(() => [...document.querySelectorAll(
        '[id^="remove-"], #module-remove')].filter((button) => !button.disabled)
        .map((button) => button.id).sort());
    const held = ['title', 'background', 'floor', 'closing']
        .filter((name) => fs.existsSync(path.join(ourParty, name + '.png')))
        .map((name) => 'remove-' + name);
    if (fs.existsSync(path.join(ourParty, 'module.xm'))) {
        held.push('module-remove');
    }
    const without = held.filter((id) => id !== 'remove-title');
    assert.deepStrictEqual(await removable(), held.sort());
    await afterMake(page, () => upload(page, '#file-title', path.join(previews, 'title.png')));
    assert.deepStrictEqual(await removable(), [...without, 'remove-title'].sort());
    await afterMake(page, () => page.click('#remove-title'));
    assert.deepStrictEqual(await removable(), without.sort());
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

// The release the page makes at a click, once it says it is made and listed no problem.
async function releaseOnPage(page) {
    await page.click('#make-release');
    await support.waitFor(page, () => document.body.dataset.releases !== undefined ||
                                      document.querySelector('#release-make-problems li'),
                          null, 120000);
    assert.deepStrictEqual(await listed(page, '#release-make-problems'), []);
    return Buffer.from(await page.evaluate(() => window.makerPreview.release()), 'base64');
}

test('the page\'s release of our party holds the files ./build.sh release makes', async () => {
    const {page} = await openMaker();
    await support.waitFor(page, () => document.body.dataset.restarts !== undefined);
    const made = await releaseOnPage(page);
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
    const made = await releaseOnPage(page);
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
    const made = await releaseOnPage(page);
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
