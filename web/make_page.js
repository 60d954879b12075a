// Makes the page: the folder of static files, and the self-contained page that carries the
// same files inside it (the scripts inline, in the order index.html names them, the binaries as
// base64, the worklet as a data: URL, since a worklet cannot load from a file: or blob:
// address), with the page's icon, which makedata makes from the title picture.
// usage: node make_page.js FOLDER SINGLE_HTML index.html icon.png music-worklet.js intro.wasm
//        music.wasm data.kvz module.xm LICENCE SCRIPT...
'use strict';
const fs = require('fs');
const path = require('path');

const [folder, single, html, iconFile, worklet, ...rest] = process.argv.slice(2);
const binaries = rest.slice(0, 4);
const [licence, ...scriptFiles] = rest.slice(4);
if (scriptFiles.length === 0) {
    console.error('usage: make_page.js FOLDER SINGLE_HTML index.html icon.png music-worklet.js ' +
                  'intro.wasm music.wasm data.kvz module.xm LICENCE SCRIPT...');
    process.exit(2);
}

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
for (const file of [html, worklet, ...scriptFiles, ...binaries]) {
    fs.copyFileSync(file, path.join(folder, path.basename(file)));
}

// The icon, made from the title picture by the tools beside the previews.
const icon = fs.readFileSync(iconFile);
fs.writeFileSync(path.join(folder, 'icon.png'), icon);
fs.mkdirSync(path.join(folder, 'licences'));
fs.copyFileSync(licence, path.join(folder, 'licences', 'libxmp.txt'));

// A script's text inline, where nothing in it can close the script element early.
const inline = (text) => text.replace(/<\/script/gi, '<\\/script');
const files = {};
for (const file of binaries) {
    files[path.basename(file)] = fs.readFileSync(file).toString('base64');
}
files['music-worklet.js'] = fs.readFileSync(worklet).toString('base64');
const iconLink = 'href="icon.png"';
const template = fs.readFileSync(html, 'utf8').replace(
    iconLink, 'href="data:image/png;base64,' + icon.toString('base64') + '"');
const start = template.indexOf('<!--scripts-->');
const end = template.indexOf('<!--/scripts-->');
if (start < 0 || end < 0 || template.includes(iconLink)) {
    console.error('make_page.js: ' + html + ' has no <!--scripts--> part or no icon link');
    process.exit(1);
}
const named = [...template.slice(start, end).matchAll(/<script src="([^"]+)">/g)]
    .map((match) => match[1]);
let scripts = '<script>window.invitationFiles = ' + JSON.stringify(files) + ';</script>\n';
for (const name of named) {
    const file = scriptFiles.find((given) => path.basename(given) === name);
    if (!file) {
        console.error('make_page.js: ' + html + ' names ' + name + ', which was not given');
        process.exit(1);
    }
    scripts += '<script>' + inline(fs.readFileSync(file, 'utf8')) + '</script>\n';
}
const made = template.slice(0, start) + scripts + template.slice(end + '<!--/scripts-->'.length);
fs.writeFileSync(single + '.part', made);
fs.renameSync(single + '.part', single);
