// The maker page's runs of the tools: the folder written where the tools read it, each tool
// run as the build runs it, and its lines routed to the fields they are about; make() makes
// all that the changed files touch.
'use strict';
(() => {
    const maker = window.maker;
    const {party, problems, made, dirty, toolOutput, fieldOfFile, pictureNames} = maker;

    // Runs one tool on the folder as the page holds it; its status and what it printed.
    function run(...args) {
        toolOutput.length = 0;
        const status = maker.tools.callMain(args);
        return {status, lines: toolOutput.slice()};
    }

    function writeFolder() {
        const FS = maker.tools.FS;
        for (const folder of ['/party', '/made', '/previews']) {
            for (const name of FS.readdir(folder)) {
                if (name !== '.' && name !== '..') {
                    FS.unlink(folder + '/' + name);
                }
            }
        }
        for (const [name, bytes] of party) {
            FS.writeFile('/party/' + name, bytes);
        }
    }

    function readMade(path) {
        try {
            return maker.tools.FS.readFile(path);
        } catch (error) {
            return null;
        }
    }

    // A tool's line as the tool says it of a folder: the page's own folder name left out, and
    // its previews, which the page shows beside the pictures, named as such.
    function shown(line) {
        return line.replace(/\/party\//g, '').replace(/\/previews\//g, 'the preview ');
    }

    function route(lines, fallback, found) {
        for (const line of lines) {
            const match = /\/party\/([^:\s]+)/.exec(line);
            const field = (match && fieldOfFile[match[1]]) || fallback;
            const text = shown(line);
            const list = found[field] || (found[field] = []);
            if (!list.some((known) => known.text === text)) {
                list.push({text, warning: /warning: /.test(line)});
            }
        }
    }

    // Makes everything the changed files touch; fills problems and what the preview plays.
    function make() {
        maker.makeTimer = 0;
        const changed = new Set(dirty);
        dirty.clear();
        const begun = performance.now();
        writeFolder();
        const found = {};
        const all = changed.has('*');
        const touches = (...names) => all || names.some((name) => changed.has(name));
        // The settings and the text first, as the build checks them into the party's block:
        // every other tool reads the settings.
        const block = run('partyblock', 'source', '/party/settings.txt', '/party/invitation.txt',
                          '/made/party_block.cpp');
        route(block.lines, 'settings', found);
        // The settings are sound when every problem told is the text's.
        const settings = {
            status: block.lines.some((line) => /\/party\/settings\.txt/.test(line)) ? 1 : 0,
        };
        if (block.status === 0) {
            const table = run('previewparty', '/party/settings.txt', '/party/invitation.txt',
                              '/made/preview.bin');
            route(table.lines, 'text', found);
            made.table = table.status === 0 ? readMade('/made/preview.bin') : made.table;
        }
        const pictures = pictureNames.map((name) => name + '.png');
        // A dropped picture has been made already, when it was checked.
        const dataChanged = all ? ['*'] : ['settings.txt', 'font.txt', ...pictures].filter(
            (name) => changed.has(name));
        const madeAlready = dataChanged.length === 1 && dataChanged[0] === maker.dataMadeFor;
        maker.dataMadeFor = null;
        if ((dataChanged.length > 0 && !madeAlready) || !made.data) {
            const data = run('makedata', '/party', '/made', '/previews');
            route(data.lines.filter((line) => !/settings\.txt/.test(line) || settings.status === 0),
                  'party', found);
            if (data.status === 0) {
                made.data = readMade('/made/data.kvz');
                made.icon = readMade('/previews/icon.png');
                made.title = readMade('/previews/title.png');
                maker.showPicturePreviews();
            } else if (problems.pictureLines) {
                // makedata stopped (by the settings, the font or another picture) before it
                // said anything of a picture: what it last said of it stands while the picture
                // is the same one, so a warning goes only once the picture is mended.
                for (const name of pictureNames) {
                    const file = name + '.png';
                    const kept = problems.pictureLines[name];
                    const said = data.lines.some((line) => line.includes('/party/' + file));
                    if (kept && !said && !all && !changed.has(file)) {
                        found[name] = [...(found[name] || []), ...kept];
                    }
                }
            }
            problems.pictureLines = found;
        } else if (problems.pictureLines) {
            // The pictures' warnings stay until the pictures change.
            for (const field of ['party', ...pictureNames]) {
                for (const entry of problems.pictureLines[field] || []) {
                    (found[field] || (found[field] = [])).push(entry);
                }
            }
        }
        if (touches('song.txt', 'module.xm') || !made.module) {
            found.music = [];
            if (party.has('module.xm')) {
                const check = run('checkmodule', '/party/module.xm');
                route(check.lines, 'music', found);
                if (check.status === 0) {
                    made.module = party.get('module.xm');
                }
            } else {
                const song = run('makemodule', '/party/song.txt', '/made/module.xm');
                route(song.lines, 'music', found);
                if (song.status === 0) {
                    made.module = readMade('/made/module.xm');
                }
            }
            problems.musicLines = found.music;
        } else {
            found.music = problems.musicLines || [];
        }
        if (settings.status === 0) {
            const stem = run('makerelease', '--stem', '/party/settings.txt');
            made.stem = stem.status === 0 ? stem.lines[0] : made.stem;
            const texts = run('makerelease', '/party/settings.txt', '/release');
            route(texts.lines.filter((line) => !/settings\.txt/.test(line)), 'release', found);
        } else if (!touches('release.txt') && problems.release) {
            // release.txt is read only with sound settings: what was said of it stands.
            found.release = problems.release;
        }
        // The page's one problems object, now what this make found.
        const kept = {pictureLines: problems.pictureLines, musicLines: problems.musicLines};
        Object.keys(problems).forEach((field) => delete problems[field]);
        Object.assign(problems, found, kept);
        maker.showProblems();
        maker.fillPages();
        maker.showInks();
        document.body.dataset.made = String(performance.now() - begun);
        document.body.dataset.makes = String(Number(document.body.dataset.makes || 0) + 1);
        maker.markSheet();
        maker.restartPreview();
    }

    function changedFile(name) {
        dirty.add(name);
        maker.scheduleSave();
        if (!maker.makeTimer) {
            maker.makeTimer = setTimeout(make, 120);
        }
    }

    Object.assign(maker, {run, writeFolder, readMade, shown, route, make, changedFile});
})();
