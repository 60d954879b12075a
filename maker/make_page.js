// Makes the maker: the folder of static files, and the self-contained invitation-maker.html
// that carries the same files inside it (the scripts inline, the rest as base64).
// usage: node make_page.js CONFIG.json, where CONFIG names the output folder and page, the
// page's sources, its binaries, the party folder it starts from and the licences.
'use strict';
const fs = require('fs');
const path = require('path');

if (process.argv.length !== 3) {
    console.error('usage: make_page.js CONFIG.json');
    process.exit(2);
}
const config = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));

// Debian's version of a source package, from the first line of its changelog.
function debianVersion(folder) {
    const first = fs.readFileSync(path.join(folder, 'debian', 'changelog'), 'utf8').split('\n')[0];
    const match = /^(\S+) \(([^)]+)\)/.exec(first);
    if (!match) {
        throw new Error(folder + ': no version in debian/changelog');
    }
    return {name: match[1], version: match[2]};
}

// Every file of the page under its name in the folder.
const files = new Map();
for (const file of config.binaries) {
    files.set(path.basename(file), fs.readFileSync(file));
}
const partyNames = fs.readdirSync(config.party).filter((name) =>
    fs.statSync(path.join(config.party, name)).isFile()).sort();
for (const name of partyNames) {
    files.set('party/' + name, fs.readFileSync(path.join(config.party, name)));
}
// What the page packs into a release beside what it makes of the party: the programs, libxmp
// and the licences from the release of this build, and the web page's parts.
const release = [];
const walk = (folder, under) => {
    for (const name of fs.readdirSync(folder).sort()) {
        const file = path.join(folder, name);
        if (fs.statSync(file).isDirectory()) {
            walk(file, under + name + '/');
        } else if (!config.made.includes(name) && !name.endsWith('-invitation.html') &&
                   !name.endsWith('.nfo')) {
            release.push(under + name);
            files.set('release/' + under + name, fs.readFileSync(file));
        }
    }
};
walk(config.release, '');
const web = config.web.map((file) => path.basename(file));
for (const file of config.web) {
    files.set('web/' + path.basename(file), fs.readFileSync(file));
}
const sources = config.sources.map(debianVersion);
const licences = [];
for (const [title, file, name] of config.licences) {
    files.set('licences/' + name, fs.readFileSync(file));
    licences.push({title, file: 'licences/' + name});
}
const manifest = {
    party: partyNames,
    partyName: path.basename(config.party),
    offer: 'This page is free software: it is offered as a whole under the GNU General Public ' +
        'License, version 3 or (at your choice) any later version, as it holds libimagequant ' +
        '2.x, which is under that licence. Its source is the source of the invitation ' +
        'project it was built from (the maker/ and tools/ folders, built by ./build.sh maker) ' +
        'and Debian\'s source packages ' +
        sources.map((source) => source.name + ' ' + source.version).join(', ') +
        ' (apt-get source ' +
        sources.map((source) => source.name + '=' + source.version).join(' ') +
        '). Each part\'s own licence and copyright follow.',
    licences,
    release,
    web,
};
files.set('manifest.json', Buffer.from(JSON.stringify(manifest, null, 1)));

// The output folder holds only what this run made.
fs.rmSync(config.folder, {recursive: true, force: true});
fs.mkdirSync(config.folder, {recursive: true});
for (const file of config.page) {
    fs.copyFileSync(file, path.join(config.folder, path.basename(file)));
}
for (const [name, bytes] of files) {
    fs.mkdirSync(path.dirname(path.join(config.folder, name)), {recursive: true});
    fs.writeFileSync(path.join(config.folder, name), bytes);
}

// A script's text inline, where nothing in it can close the script element early.
const inline = (text) => text.replace(/<\/script/gi, '<\\/script');
const embedded = {};
for (const [name, bytes] of files) {
    if (name !== 'manifest.json') {
        embedded[name] = bytes.toString('base64');
    }
}
const [html, ...scripts] = config.page;
const scriptTags = '<script>window.makerFiles = ' + JSON.stringify(embedded) + ';\n' +
    'window.makerManifest = ' + JSON.stringify(manifest) + ';</script>\n' +
    scripts.filter((file) => file.endsWith('.js')).map((file) =>
        '<script>' + inline(fs.readFileSync(file, 'utf8')) + '</script>\n').join('');
const template = fs.readFileSync(html, 'utf8');
const start = template.indexOf('<!--scripts-->');
const end = template.indexOf('<!--/scripts-->');
if (start < 0 || end < 0) {
    console.error('make_page.js: ' + html + ' has no <!--scripts--> part');
    process.exit(1);
}
const made = template.slice(0, start) + scriptTags + template.slice(end + '<!--/scripts-->'.length);
fs.writeFileSync(config.single + '.part', made);
fs.renameSync(config.single + '.part', config.single);
