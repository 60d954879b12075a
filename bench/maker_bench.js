// The maker page's figures in headless chromium (or firefox-esr with INVITATION_BROWSER=
// firefox): from a change of the text to the preview's new frame, from a dropped 640 x 480
// PNG to its preview, from the click to the downloaded release and to the contact sheet shown,
// against the native tools, the native release target and the capture making the same from
// the same files in the same run; and the maker folder's weight gzipped, file by file.
//   NODE_PATH=build/test/tests/web/node_modules node bench/maker_bench.js [BUILD]
// after ./build.sh test (BUILD defaults to build/test).
'use strict';
const {execFileSync} = require('child_process');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const build = path.resolve(process.argv[2] || path.join('build', 'test'));
const support = require('../tests/web/support.js');
const maker = path.join(build, 'maker');
const party = path.resolve(__dirname, '..', 'invitations', 'kvz-iv');
const rounds = 9;

const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];
const ms = (value) => value.toFixed(0) + ' ms';

function nativeMs(tool, args) {
    const times = [];
    for (let round = 0; round < rounds; ++round) {
        const begun = process.hrtime.bigint();
        execFileSync(tool, args, {stdio: 'ignore'});
        times.push(Number(process.hrtime.bigint() - begun) / 1e6);
    }
    return median(times);
}

// Does act in the page and waits until the preview has restarted on what it made.
async function untilRestart(page, act) {
    const before = await page.evaluate(() => Number(document.body.dataset.restarts || 0));
    const begun = Date.now();
    await act();
    await support.waitFor(page, (count) => Number(document.body.dataset.restarts || 0) > count,
                          before, 60000);
    // The frame is on the canvas once the next animation frame has run.
    await support.settle(page);
    return Date.now() - begun;
}

async function main() {
    const browser = await support.launchBrowser();
    const page = await support.newPage(browser, 1400, 1000);
    await page.goto('file://' + path.join(maker, 'invitation-maker.html'));
    await support.waitFor(page, () => document.body.dataset.state === 'ready' &&
                                      document.body.dataset.restarts !== undefined, null, 60000);
    const text = fs.readFileSync(path.join(party, 'invitation.txt'), 'utf8');

    const textTimes = [];
    for (let round = 0; round < rounds; ++round) {
        const changed = text.replace('invite you to', round % 2 ? 'invite  you to' : 'invite you  to');
        textTimes.push(await untilRestart(page, () => page.evaluate((changed) => {
            const area = document.getElementById('text');
            area.value = changed;
            area.dispatchEvent(new Event('input', {bubbles: true}));
        }, changed)));
    }

    // A picture of many colours, which the quantiser reduces: the preview of the background
    // seen over the floor.
    const picture = path.join(build, 'previews', 'background-over-floor.png');
    const pictureTimes = [];
    for (let round = 0; round < rounds; ++round) {
        pictureTimes.push(
            await untilRestart(page, () => page.upload('#file-background', picture)));
    }
    // From the click to the release's zip handed to the browser's download.
    await page.evaluate(() => {
        const input = document.getElementById('remove-background');
        input.click();
    });
    const releaseTimes = [];
    const sheetTimes = [];
    for (let round = 0; round < 3; ++round) {
        const before = await page.evaluate(() => Number(document.body.dataset.releases || 0));
        const begun = Date.now();
        await page.click('#make-release');
        await support.waitFor(page, (count) => Number(document.body.dataset.releases || 0) > count,
                              before, 120000);
        releaseTimes.push(Date.now() - begun);
    }
    // From the click to the contact sheet shown on the page.
    for (let round = 0; round < 3; ++round) {
        const before = await page.evaluate(() => Number(document.body.dataset.sheets || 0));
        const begun = Date.now();
        await page.click('#make-sheet');
        await support.waitFor(page, (count) => Number(document.body.dataset.sheets || 0) > count,
                              before, 120000);
        sheetTimes.push(Date.now() - begun);
    }
    await browser.close();

    // The native release of the same party, from a build that has nothing else to make.
    const nativeRelease = [];
    for (let round = 0; round < 3; ++round) {
        const begun = process.hrtime.bigint();
        execFileSync('cmake', ['--build', build, '--target', 'release'],
                     {stdio: 'ignore', env: {...process.env,
                                             INVITATION_WEB_RELEASE: path.join(build, 'web')}});
        nativeRelease.push(Number(process.hrtime.bigint() - begun) / 1e6);
    }

    // The native tools on the same files.
    const folder = fs.mkdtempSync(path.join(require('os').tmpdir(), 'maker-bench-'));
    fs.cpSync(party, folder, {recursive: true});
    fs.copyFileSync(picture, path.join(folder, 'background.png'));
    const tools = path.join(build, 'tools');
    const nativeText = nativeMs(path.join(tools, 'partyblock', 'partyblock'),
                                ['source', path.join(folder, 'settings.txt'),
                                 path.join(folder, 'invitation.txt'), path.join(folder, 'out.cpp')]);
    const nativePicture = nativeMs(path.join(tools, 'makedata', 'makedata'),
                                   [folder, folder, folder]);
    const nativeSheet = nativeMs(path.join(build, 'intro', 'invitation-capture'),
                                 ['--contact-sheet', path.join(folder, 'sheet.png'), '--data',
                                  path.join(build, 'intro', 'data.kvz')]);
    fs.rmSync(folder, {recursive: true, force: true});

    console.log('browser: ' + support.browserName + ', ' + rounds + ' rounds, medians');
    console.log('text change to the preview\'s new frame: ' + ms(median(textTimes)) +
                ' (most ' + ms(Math.max(...textTimes)) + '); native partyblock alone ' +
                ms(nativeText));
    console.log('640 x 480 PNG of many colours to its preview: ' + ms(median(pictureTimes)) +
                ' (most ' + ms(Math.max(...pictureTimes)) + '); native makedata alone ' +
                ms(nativePicture));

    console.log('click to the downloaded release: ' + ms(median(releaseTimes)) + ' (most ' +
                ms(Math.max(...releaseTimes)) + '); native release target ' +
                ms(median(nativeRelease)));
    console.log('click to the contact sheet shown: ' + ms(median(sheetTimes)) + ' (most ' +
                ms(Math.max(...sheetTimes)) + '); native invitation-capture --contact-sheet ' +
                ms(nativeSheet));

    let total = 0;
    const files = [];
    const walk = (dir) => {
        for (const name of fs.readdirSync(dir)) {
            const file = path.join(dir, name);
            if (fs.statSync(file).isDirectory()) {
                walk(file);
            } else if (name !== 'invitation-maker.html') {
                const gzipped = zlib.gzipSync(fs.readFileSync(file), {level: 9}).length;
                total += gzipped;
                files.push([path.relative(maker, file), gzipped]);
            }
        }
    };
    walk(maker);
    files.sort((a, b) => b[1] - a[1]);
    console.log('the maker folder gzipped: ' + total + ' bytes; ' +
                files.slice(0, 4).map(([name, size]) => name + ' ' + size).join(', '));
    const single = fs.readFileSync(path.join(maker, 'invitation-maker.html'));
    console.log('invitation-maker.html: ' + single.length + ' bytes, ' +
                zlib.gzipSync(single, {level: 9}).length + ' gzipped');
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
