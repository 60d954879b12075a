// Makes the page: the folder of static files, and the self-contained page that carries the
// same files inside it (the scripts inline, the binaries as base64, the worklet as a data: URL,
// since a worklet cannot load from a file: or blob: address), with the page's icon made from
// the title picture.
// usage: node make_page.js FOLDER SINGLE_HTML index.html page.js music-worklet.js intro.js
//        title.png intro.wasm music.wasm data.kvz module.xm [LICENCE]
'use strict';
const fs = require('fs');
const path = require('path');
const {readPng, writePng} = require('./png.js');

const [folder, single, html, page, worklet, introJs, title, ...binaries] = process.argv.slice(2);
if (binaries.length < 4) {
    console.error('usage: make_page.js FOLDER SINGLE_HTML index.html page.js music-worklet.js ' +
                  'intro.js title.png intro.wasm music.wasm data.kvz module.xm [LICENCE]');
    process.exit(2);
}
const licence = binaries.length > 4 ? binaries.pop() : null;

// The output folder holds only the party just built: a page made before from another party
// folder goes.
const output = path.dirname(folder);
fs.mkdirSync(output, {recursive: true});
for (const name of fs.readdirSync(output)) {
    if (/-invitation-web(\.zip)?$|-invitation\.html$/.test(name)) {
        fs.rmSync(path.join(output, name), {recursive: true, force: true});
    }
}
fs.mkdirSync(folder, {recursive: true});
for (const file of [html, page, worklet, introJs, ...binaries]) {
    fs.copyFileSync(file, path.join(folder, path.basename(file)));
}

// The icon: the middle square of the title picture, each of its 32 x 32 pixels the mean of a
// block of 15 x 15.
const iconSize = 32;
const picture = readPng(fs.readFileSync(title));
const block = Math.floor(Math.min(picture.width, picture.height) / iconSize);
const left = Math.floor((picture.width - block * iconSize) / 2);
const top = Math.floor((picture.height - block * iconSize) / 2);
const iconPixels = Buffer.alloc(iconSize * iconSize * 3);
for (let y = 0; y < iconSize; ++y) {
    for (let x = 0; x < iconSize; ++x) {
        for (let channel = 0; channel < 3; ++channel) {
            let sum = 0;
            for (let v = 0; v < block; ++v) {
                const row = (top + y * block + v) * picture.width;
                for (let u = 0; u < block; ++u) {
                    sum += picture.rgba[(row + left + x * block + u) * 4 + channel];
                }
            }
            iconPixels[(y * iconSize + x) * 3 + channel] = Math.round(sum / (block * block));
        }
    }
}
const icon = writePng(iconSize, iconSize, iconPixels);
fs.writeFileSync(path.join(folder, 'icon.png'), icon);
if (licence) {
    fs.mkdirSync(path.join(folder, 'licences'));
    fs.copyFileSync(licence, path.join(folder, 'licences', 'libxmp.txt'));
}

// A script's text inline, where nothing in it can close the script element early.
const inline = (text) => text.replace(/<\/script/gi, '<\\/script');
const files = {};
for (const file of binaries) {
    files[path.basename(file)] = fs.readFileSync(file).toString('base64');
}
files['music-worklet.js'] = fs.readFileSync(worklet).toString('base64');
const scripts = '<script>window.invitationFiles = ' + JSON.stringify(files) + ';</script>\n' +
                '<script>' + inline(fs.readFileSync(introJs, 'utf8')) + '</script>\n' +
                '<script>' + inline(fs.readFileSync(page, 'utf8')) + '</script>\n';
const iconLink = 'href="icon.png"';
const template = fs.readFileSync(html, 'utf8').replace(
    iconLink, 'href="data:image/png;base64,' + icon.toString('base64') + '"');
const start = template.indexOf('<!--scripts-->');
const end = template.indexOf('<!--/scripts-->');
if (start < 0 || end < 0 || template.includes(iconLink)) {
    console.error('make_page.js: ' + html + ' has no <!--scripts--> part or no icon link');
    process.exit(1);
}
const made = template.slice(0, start) + scripts + template.slice(end + '<!--/scripts-->'.length);
fs.writeFileSync(single + '.part', made);
fs.renameSync(single + '.part', single);
