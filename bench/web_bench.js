// The web page's figures in headless chromium (or firefox-esr with INVITATION_BROWSER=firefox): the WebAssembly work of each frame (mean,
// 99th percentile, largest once warm), stepped as fast as it goes and paced by the animation
// frames, against the native timeline's mean in the same run; the bytes a visitor downloads
// gzipped; the time from loading the page to its first frame on the loopback.
//   NODE_PATH=build/test/tests/web/node_modules node bench/web_bench.js [BUILD]
// after ./build.sh test (BUILD defaults to build/test).
'use strict';
const {execFileSync} = require('child_process');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const build = path.resolve(process.argv[2] || 'build/test');
process.env.INVITATION_WEB = path.join(build, 'web');
const support = require('../tests/web/support.js');
const capture = path.join(build, 'intro', 'invitation-capture');
const data = path.join(build, 'intro', 'data.kvz');

// A whole pass: every page, the wrap, then Escape and the closing sequence.
const escapeAt = 316 + 15 * 500 + 100;
const passFrames = escapeAt + 300;
// Frames before this count as the start, not warm.
const warmFrom = 60;
const pacedSeconds = 20;

function summary(times) {
    const sorted = [...times].sort((a, b) => a - b);
    const mean = times.reduce((sum, t) => sum + t, 0) / times.length;
    return {mean, p99: sorted[Math.floor(sorted.length * 0.99)], most: sorted[sorted.length - 1],
            frames: times.length};
}

const ms = (value) => value.toFixed(3) + ' ms';

function nativeMean() {
    let best = Infinity;
    for (let run = 0; run < 3; ++run) {
        const begun = process.hrtime.bigint();
        execFileSync(capture, ['--data', data, '--until', String(passFrames + 10), '--escape-at',
                               String(escapeAt)], {stdio: 'ignore'});
        best = Math.min(best, Number(process.hrtime.bigint() - begun) / 1e6 / passFrames);
    }
    return best;
}

async function main() {
    const {folder} = support.madePage();
    let total = 0;
    console.log('Bytes a visitor downloads (gzip -6, as a static host serves them):');
    for (const name of fs.readdirSync(folder).sort()) {
        const file = path.join(folder, name);
        if (fs.statSync(file).isDirectory()) {
            continue;
        }
        const bytes = fs.readFileSync(file);
        const packed = zlib.gzipSync(bytes, {level: 6}).length;
        total += packed;
        console.log('  ' + name.padEnd(18) + String(bytes.length).padStart(9) + ' raw ' +
                    String(packed).padStart(9) + ' gzipped');
    }
    console.log('  total' + String(total).padStart(36) + ' gzipped');

    const server = await support.serve(folder, {isolated: true});
    const browser = await support.launchBrowser();
    try {
        const loads = [];
        for (let k = 0; k < 5; ++k) {
            const page = await support.newPage(browser);
            await page.goto(server.url);
            await support.stateIs(page, 'start');
            loads.push(await page.evaluate(
                () => performance.getEntriesByName('invitation-first-frame')[0].startTime));
            await page.close();
        }
        loads.sort((a, b) => a - b);
        console.log('Page load to first frame (start screen), 5 loads: median ' +
                    ms(loads[2]) + ', most ' + ms(loads[4]));

        const native = nativeMean();
        const unpaced = await support.newPage(browser);
        await unpaced.goto(server.url + '#hold&timing');
        await support.stateIs(unpaced, 'start');
        await unpaced.click('#screen');
        await support.stateIs(unpaced, 'playing');
        for (let presented = 0; presented < passFrames;) {
            const count = Math.min(500, (presented < escapeAt ? escapeAt : passFrames) - presented);
            await unpaced.evaluate((n) => window.invitation.step(n), count);
            presented += count;
            if (presented === escapeAt) {
                await unpaced.press('Escape');
            }
        }
        const stepped = await unpaced.evaluate(() => window.invitationTimings);
        await unpaced.close();
        const fast = summary(stepped.slice(warmFrom));
        console.log('Native timeline, mean of a whole pass (best of 3): ' + ms(native));
        console.log('WebAssembly, unpaced, whole pass, warm: mean ' + ms(fast.mean) + ' (' +
                    (fast.mean / native).toFixed(2) + ' x native), p99 ' + ms(fast.p99) +
                    ', most ' + ms(fast.most) + ' over ' + fast.frames + ' frames; first ' +
                    warmFrom + ' frames: most ' + ms(Math.max(...stepped.slice(0, warmFrom))));

        const paced = await support.newPage(browser);
        await paced.goto(server.url + '#timing');
        await support.stateIs(paced, 'start');
        await paced.click('#screen');
        await support.stateIs(paced, 'playing');
        const begun = Date.now();
        await new Promise((resolve) => setTimeout(resolve, pacedSeconds * 1000));
        const pacedTimes = await paced.evaluate(() => window.invitationTimings.slice());
        const seconds = (Date.now() - begun) / 1000;
        await paced.close();
        const slow = summary(pacedTimes.slice(warmFrom));
        console.log('WebAssembly, paced by animation frames for ' + seconds.toFixed(1) + ' s: ' +
                    (pacedTimes.length / seconds).toFixed(1) + ' frames a second, warm: mean ' +
                    ms(slow.mean) + ' (' + (slow.mean / native).toFixed(2) + ' x native), p99 ' +
                    ms(slow.p99) + ', most ' + ms(slow.most));
        const version = await browser.version();
        console.log('Browser: headless ' + version + '; ' + require('os').cpus()[0].model +
                    ', ' + require('os').cpus().length + ' threads');
    } finally {
        await browser.close();
        server.stop();
    }
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
