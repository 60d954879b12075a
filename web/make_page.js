// Makes the page: the folder of static files, and the self-contained page that carries the
// same files inside it (the scripts inline, the binaries as base64, the worklet as a data: URL,
// since a worklet cannot load from a file: or blob: address), with the page's icon, which
// makedata makes from the title picture.
// usage: node make_page.js FOLDER SINGLE_HTML index.html page.js music-worklet.js intro.js
//        icon.png intro.wasm music.wasm data.kvz module.xm [LICENCE]
'use strict';
const fs = require('fs');
const path = require('path');

const [folder, single, html, page, worklet, introJs, iconFile, ...binaries] =
    process.argv.slice(2);
if (binaries.length < 4) {
    console.error('usage: make_page.js FOLDER SINGLE_HTML index.html page.js music-worklet.js ' +
                  'intro.js icon.png intro.wasm music.wasm data.kvz module.xm [LICENCE]');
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

// The icon, made from the title picture by the tools beside the previews.
const icon = fs.readFileSync(iconFile);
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
