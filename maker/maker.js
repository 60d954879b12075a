// The maker page: a party folder held in the page (and in the browser's storage), edited field
// by field, checked and made by the tools' own code compiled to WebAssembly, and played by
// the intro's own core from what they made.
'use strict';
(() => {
    // The self-contained page carries its files; the folder's page fetches them beside it.
    const embedded = window.makerFiles || null;
    const options = new URLSearchParams(location.hash.slice(1));
    // For the tests: the preview steps only when told to.
    const held = options.has('hold');
    const encoder = new TextEncoder();
    const decoder = new TextDecoder();
    const $ = (id) => document.getElementById(id);

    const pictureNames = ['title', 'background', 'floor', 'closing'];
    // The previews makedata draws of each picture, as the intro shows it.
    const picturePreviews = {
        title: ['title.png'],
        background: ['background.png', 'background-over-floor.png'],
        floor: ['texture.png'],
        closing: ['closing.png'],
    };
    const pictureSizes = {title: '640 x 480', background: '640 x 480', floor: '256 x 256',
                          closing: '640 x 480'};
    // Which field a tool's message about a file of the folder belongs beside.
    const fieldOfFile = {
        'settings.txt': 'settings', 'invitation.txt': 'text', 'song.txt': 'music',
        'module.xm': 'music', 'release.txt': 'release', 'title.png': 'title',
        'background.png': 'background', 'floor.png': 'floor', 'closing.png': 'closing',
    };
    // Far above any text the tools take (a text of 30 pages is 15 KB).
    const mostEditedBytes = 1 << 20;
    // Where the party's block (assets/party_block.h) holds the inks and the line count.
    const blockInk = 20;
    const blockLineCount = 26;
    const blockHighlight = 28;
    const pageFrames = 500;
    const firstRestFrame = 700;

    let manifest = null;
    let tools = null;
    // The release's own steps (packing, the party's block) as the release tools' C API.
    let releaseTools = null;
    let toolOutput = [];
    let settingKeys = [];
    // The party folder: file name to bytes.
    let party = new Map();
    let partyName = '';
    // What the last make found, per field, and what it made that the preview plays.
    let problems = {};
    // A dropped file the tools refused, kept out of the folder, and why, until the next drop.
    const refused = {};
    const made = {data: null, module: null, table: null, stem: null, icon: null};
    let dirty = new Set();
    // The picture whose data.kvz its check made, so the next make need not make it again.
    let dataMadeFor = null;
    let makeTimer = 0;
    let saveTimer = 0;

    function setState(state) {
        document.body.dataset.state = state;
    }

    function decode(base64) {
        const text = atob(base64);
        const bytes = new Uint8Array(text.length);
        for (let i = 0; i < text.length; ++i) {
            bytes[i] = text.charCodeAt(i);
        }
        return bytes;
    }

    async function fileBytes(name) {
        if (embedded) {
            if (!(name in embedded)) {
                throw new Error('The page carries no ' + name + '.');
            }
            return decode(embedded[name]);
        }
        const response = await fetch(name);
        if (!response.ok) {
            throw new Error('The page could not load ' + name + ' (' + response.status + ').');
        }
        return new Uint8Array(await response.arrayBuffer());
    }

    // ---- The tools -------------------------------------------------------------------------

    // Runs one tool on the folder as the page holds it; its status and what it printed.
    function run(...args) {
        toolOutput = [];
        const status = tools.callMain(args);
        return {status, lines: toolOutput.slice()};
    }

    function writeFolder() {
        const FS = tools.FS;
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
            return tools.FS.readFile(path);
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
        makeTimer = 0;
        const changed = dirty;
        dirty = new Set();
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
        const madeAlready = dataChanged.length === 1 && dataChanged[0] === dataMadeFor;
        dataMadeFor = null;
        if ((dataChanged.length > 0 && !madeAlready) || !made.data) {
            const data = run('makedata', '/party', '/made', '/previews');
            route(data.lines.filter((line) => !/settings\.txt/.test(line) || settings.status === 0),
                  'party', found);
            if (data.status === 0) {
                made.data = readMade('/made/data.kvz');
                made.icon = readMade('/previews/icon.png');
                showPicturePreviews();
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
        }
        problems = Object.assign(found, {pictureLines: problems.pictureLines,
                                         musicLines: problems.musicLines});
        showProblems();
        fillPages();
        showInks();
        document.body.dataset.made = String(performance.now() - begun);
        document.body.dataset.makes = String(Number(document.body.dataset.makes || 0) + 1);
        restartPreview();
    }

    function changedFile(name) {
        dirty.add(name);
        scheduleSave();
        if (!makeTimer) {
            makeTimer = setTimeout(make, 120);
        }
    }

    // ---- Messages beside their fields ------------------------------------------------------

    function fill(list, entries) {
        list.replaceChildren(...entries.map((entry) => {
            const item = document.createElement('li');
            item.textContent = entry.text;
            if (entry.warning) {
                item.className = 'warning';
            }
            return item;
        }));
    }

    // Which setting a line of settings.txt gives, so its message goes beside its field.
    function keyOfLine(number) {
        const lines = textOf('settings.txt').split('\n');
        const match = /^\s*([^=#][^=]*?)\s*=/.exec(lines[number - 1] || '');
        return match ? match[1] : null;
    }

    function showProblems() {
        const settingsLeft = [];
        const byKey = {};
        for (const entry of problems.settings || []) {
            const line = /settings\.txt:(\d+):/.exec(entry.text);
            const key = line ? keyOfLine(Number(line[1])) : null;
            if (key && settingKeys.some((known) => known.key === key)) {
                (byKey[key] || (byKey[key] = [])).push(entry);
            } else {
                settingsLeft.push(entry);
            }
        }
        for (const known of settingKeys) {
            const list = document.querySelector('[data-problems-of="' + known.key + '"]');
            if (list) {
                fill(list, byKey[known.key] || []);
            }
        }
        fill($('settings-problems'), settingsLeft);
        fill($('text-problems'), problems.text || []);
        fill($('music-problems'), [...(refused.music || []), ...(problems.music || [])]);
        fill($('release-problems'), problems.release || []);
        fill($('party-problems'), problems.party || []);
        for (const name of pictureNames) {
            fill($('problems-' + name), [...(refused[name] || []), ...(problems[name] || [])]);
        }
        markText('text', 'invitation.txt', problems.text || []);
        markText('song', 'song.txt', problems.music || []);
        markText('release', 'release.txt', problems.release || []);
    }

    function escapeHtml(text) {
        return text.replace(/[&<>]/g, (c) => ({'&': '&amp;', '<': '&lt;', '>': '&gt;'})[c]);
    }

    // Marks, under the text area, each line a message names and the column it names in it.
    function markText(id, file, entries) {
        const marks = $(id + '-marks');
        const lines = $(id).value.split('\n');
        const named = new Map();
        const pattern = new RegExp('^' + file.replace('.', '\\.') + ':(\\d+)(?::(\\d+))?:');
        for (const entry of entries) {
            const match = pattern.exec(entry.text);
            if (match) {
                const line = Number(match[1]);
                const columns = named.get(line) || [];
                columns.push(match[2] ? Number(match[2]) : 0);
                named.set(line, columns);
            }
        }
        marks.innerHTML = lines.map((line, index) => {
            const columns = named.get(index + 1);
            if (!columns) {
                return escapeHtml(line);
            }
            // The whole line, and the column named in it more strongly.
            let out = '';
            for (let k = 0; k < Math.max(line.length, 1); ++k) {
                const c = escapeHtml(line[k] || ' ');
                out += columns.includes(k + 1) ? '<mark>' + c + '</mark>' : c;
            }
            return '<mark class="line">' + out + '</mark>';
        }).join('\n') + '\n';
        marks.scrollTop = $(id).scrollTop;
        marks.scrollLeft = $(id).scrollLeft;
    }

    // ---- The folder's files and fields -----------------------------------------------------

    function textOf(name) {
        return party.has(name) ? decoder.decode(party.get(name)) : '';
    }

    function setText(name, text) {
        party.set(name, encoder.encode(text));
        changedFile(name);
    }

    function parseSettings() {
        const values = {};
        for (const line of textOf('settings.txt').split('\n')) {
            const match = /^\s*([^=#][^=]*?)\s*=\s*(.*?)\s*$/.exec(line);
            if (match) {
                let value = match[2];
                if (value.length >= 2 && value.startsWith('"') && value.endsWith('"')) {
                    value = value.slice(1, -1);
                }
                values[match[1]] = value;
            }
        }
        return values;
    }

    // The key's line given the value, quoted where it keeps spaces at its ends; added at the
    // end when the file has no line for it.
    function setSetting(key, value) {
        const lines = textOf('settings.txt').split('\n');
        const quoted = value !== value.trim() || value.startsWith('"') ? '"' + value + '"' : value;
        const line = key + ' = ' + quoted;
        const at = lines.findIndex((text) => {
            const match = /^\s*([^=#][^=]*?)\s*=/.exec(text);
            return match && match[1] === key;
        });
        if (at >= 0) {
            lines[at] = line;
        } else {
            if (lines.length > 0 && lines[lines.length - 1] === '') {
                lines.pop();
            }
            lines.push(line, '');
        }
        setText('settings.txt', lines.join('\n'));
    }

    function buildSettingsForm() {
        const form = $('settings-fields');
        form.replaceChildren();
        for (const known of settingKeys) {
            if (known.key === 'ink' || known.key === 'highlight') {
                continue;
            }
            const label = document.createElement('label');
            label.textContent = known.key + (known.optional ? ' (may be left out)' : '');
            const input = document.createElement('input');
            input.type = 'text';
            input.dataset.setting = known.key;
            input.addEventListener('input', () => setSetting(known.key, input.value));
            const list = document.createElement('ul');
            list.className = 'problems';
            list.dataset.problemsOf = known.key;
            form.append(label, input, list);
        }
        for (const key of ['ink', 'highlight']) {
            $(key).addEventListener('input', () => setSetting(key, $(key).value));
            const list = document.createElement('ul');
            list.className = 'problems';
            list.dataset.problemsOf = key;
            $(key).parentElement.after(list);
        }
    }

    function hex(word) {
        return '#' + word.toString(16).padStart(6, '0');
    }

    // The fields as the folder now holds them.
    function showFolder() {
        const values = parseSettings();
        for (const input of document.querySelectorAll('[data-setting]')) {
            input.value = values[input.dataset.setting] || '';
        }
        for (const key of ['ink', 'highlight']) {
            if (/^#[0-9a-fA-F]{6}$/.test(values[key] || '')) {
                $(key).value = values[key].toLowerCase();
            }
        }
        // A file far beyond what the tools take is not laid into its text area, where it would
        // only stall the page: the tools' line says what is wrong, and typing replaces it.
        for (const [id, name] of [['text', 'invitation.txt'], ['song', 'song.txt'],
                                  ['release', 'release.txt']]) {
            const size = party.has(name) ? party.get(name).length : 0;
            $(id).value = size <= mostEditedBytes ? textOf(name) : '';
            $(id).placeholder = size <= mostEditedBytes ? ''
                : name + ' holds ' + size + ' bytes, too many to edit here: type to replace it';
        }
        $('module-state').textContent = party.has('module.xm')
            ? 'The folder\'s module.xm plays (' + party.get('module.xm').length + ' bytes); ' +
              'song.txt is not made while it is there.'
            : 'No module.xm: the music is made from song.txt.';
        for (const name of pictureNames) {
            $('state-' + name).textContent = party.has(name + '.png')
                ? 'the folder\'s ' + name + '.png'
                : 'painted from the settings';
        }
        $('kept').textContent = partyName ? 'Now: ' + partyName + '.' : '';
    }

    // The inks the tools took, for the pickers of a folder that leaves them to the defaults.
    function showInks() {
        if (!made.table) {
            return;
        }
        const view = new DataView(made.table.buffer, made.table.byteOffset);
        const values = parseSettings();
        if (!values.ink) {
            $('ink').value = hex(view.getUint32(blockInk, true));
        }
        if (!values.highlight) {
            $('highlight').value = hex(view.getUint32(blockHighlight, true));
        }
    }

    function buildPictures() {
        const grid = $('pictures');
        for (const name of pictureNames) {
            const zone = document.createElement('div');
            zone.className = 'drop';
            zone.id = 'drop-' + name;
            zone.innerHTML = '<div class="row"><b>' + name + '.png</b><span class="note">' +
                pictureSizes[name] + '</span></div><div class="row"><input type="file" ' +
                'accept="image/png" id="file-' + name + '"><button type="button" id="remove-' +
                name + '">Remove</button></div><div class="note" id="state-' + name +
                '"></div><ul class="problems" id="problems-' + name + '"></ul>' +
                '<div id="previews-' + name + '"></div>';
            grid.append(zone);
            dropZone(zone, (files) => files[0] && takePicture(name, files[0]));
            zone.querySelector('input').addEventListener('change', (event) => {
                if (event.target.files[0]) {
                    takePicture(name, event.target.files[0]);
                }
                event.target.value = '';
            });
            zone.querySelector('button').addEventListener('click', () => {
                delete refused[name];
                party.delete(name + '.png');
                showFolder();
                changedFile(name + '.png');
            });
        }
    }

    let previewUrls = [];
    function showPicturePreviews() {
        previewUrls.forEach((url) => URL.revokeObjectURL(url));
        previewUrls = [];
        for (const name of pictureNames) {
            const images = picturePreviews[name].map((file) => {
                const bytes = readMade('/previews/' + file);
                const image = document.createElement('img');
                image.alt = file;
                if (bytes) {
                    const url = URL.createObjectURL(new Blob([bytes], {type: 'image/png'}));
                    previewUrls.push(url);
                    image.src = url;
                }
                return image;
            });
            $('previews-' + name).replaceChildren(...images);
        }
        const layout = readMade('/previews/layout.png');
        if (layout) {
            const url = URL.createObjectURL(new Blob([layout], {type: 'image/png'}));
            previewUrls.push(url);
            $('layout-sheet').src = url;
        }
    }

    // A dropped picture joins the folder only when makedata takes it; a refused one leaves the
    // folder as it was, with the tool's line beside its field.
    async function takePicture(name, file) {
        const bytes = new Uint8Array(await file.arrayBuffer());
        const file_ = name + '.png';
        const before = party.get(file_);
        party.set(file_, bytes);
        writeFolder();
        const check = run('makedata', '/party', '/made', '/previews');
        const refusal = check.status !== 0 && check.lines.some((line) => line.includes(file_));
        if (refusal) {
            if (before) {
                party.set(file_, before);
            } else {
                party.delete(file_);
            }
            const found = {};
            route(check.lines, name, found);
            refused[name] = found[name] || [];
            showProblems();
            document.body.dataset.refusals = String(Number(document.body.dataset.refusals || 0) + 1);
            return;
        }
        delete refused[name];
        if (check.status === 0) {
            const found = {};
            route(check.lines, 'party', found);
            problems.pictureLines = found;
            made.data = readMade('/made/data.kvz');
            made.icon = readMade('/previews/icon.png');
            showPicturePreviews();
            dataMadeFor = file_;
        }
        showFolder();
        changedFile(file_);
    }

    async function takeModule(file) {
        const bytes = new Uint8Array(await file.arrayBuffer());
        const before = party.get('module.xm');
        party.set('module.xm', bytes);
        writeFolder();
        const check = run('checkmodule', '/party/module.xm');
        if (check.status !== 0) {
            if (before) {
                party.set('module.xm', before);
            } else {
                party.delete('module.xm');
            }
            const found = {};
            route(check.lines, 'music', found);
            refused.music = found.music || [];
            showProblems();
            document.body.dataset.refusals = String(Number(document.body.dataset.refusals || 0) + 1);
            return;
        }
        delete refused.music;
        showFolder();
        changedFile('module.xm');
    }

    // ---- Opening and keeping a folder ------------------------------------------------------

    // The party folder inside a list of [path, bytes]: the files beside its settings.txt.
    function folderOf(entries) {
        const settings = entries.map(([path]) => path).filter((path) =>
            /(^|\/)settings\.txt$/.test(path)).sort((a, b) => a.length - b.length)[0];
        if (settings === undefined) {
            throw new Error('it holds no settings.txt, so it is no party folder');
        }
        const prefix = settings.slice(0, settings.length - 'settings.txt'.length);
        const files = new Map();
        for (const [path, bytes] of entries) {
            if (path.startsWith(prefix) && !path.slice(prefix.length).includes('/')) {
                files.set(path.slice(prefix.length), bytes);
            }
        }
        return {files, name: prefix.replace(/\/$/, '').split('/').pop()};
    }

    function openFolder(files, name) {
        party = files;
        partyName = name;
        problems = {};
        Object.keys(refused).forEach((field) => delete refused[field]);
        made.data = null;
        made.module = null;
        made.table = null;
        showFolder();
        dirty.add('*');
        scheduleSave();
        make();
        showInks();
    }

    function openFailed(what, error) {
        fill($('party-problems'), [{text: what + ': ' + error.message}]);
    }

    async function openZip(file) {
        try {
            const entries = await window.partyZip.read(await file.arrayBuffer());
            const folder = folderOf(entries);
            openFolder(folder.files, folder.name || file.name.replace(/\.zip$/i, ''));
        } catch (error) {
            openFailed(file.name, error);
        }
    }

    async function openFiles(list) {
        try {
            const entries = await Promise.all(list.map(async ([path, file]) =>
                [path, new Uint8Array(await file.arrayBuffer())]));
            const folder = folderOf(entries);
            openFolder(folder.files, folder.name);
        } catch (error) {
            openFailed('The folder', error);
        }
    }

    // Every file under a dropped folder, with its path from the folder's parent.
    async function entriesOf(entry, path, out) {
        if (entry.isFile) {
            out.push([path + entry.name, await new Promise((resolve, reject) =>
                entry.file(resolve, reject))]);
            return;
        }
        const reader = entry.createReader();
        for (;;) {
            const batch = await new Promise((resolve, reject) =>
                reader.readEntries(resolve, reject));
            if (batch.length === 0) {
                break;
            }
            for (const child of batch) {
                await entriesOf(child, path + entry.name + '/', out);
            }
        }
    }

    async function openDropped(transfer) {
        const items = [...transfer.items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry());
        const folder = items.find((entry) => entry && entry.isDirectory);
        if (folder) {
            const out = [];
            await entriesOf(folder, '', out);
            await openFiles(out);
            return;
        }
        const file = transfer.files[0];
        if (file && /\.zip$/i.test(file.name)) {
            await openZip(file);
        } else if (file) {
            openFailed(file.name, new Error('drop a party folder or its .zip here, or a ' +
                                            'picture or module on its own field'));
        }
    }

    function dropZone(zone, take) {
        zone.addEventListener('dragover', (event) => {
            event.preventDefault();
            event.stopPropagation();
            zone.classList.add('over');
        });
        zone.addEventListener('dragleave', () => zone.classList.remove('over'));
        zone.addEventListener('drop', (event) => {
            event.preventDefault();
            event.stopPropagation();
            zone.classList.remove('over');
            take([...event.dataTransfer.files]);
        });
    }

    async function openOurs() {
        const files = new Map();
        for (const name of manifest.party) {
            files.set(name, await fileBytes('party/' + name));
        }
        openFolder(files, manifest.partyName);
    }

    function saveZip() {
        const stem = made.stem || partyName || 'party';
        const names = [...party.keys()].sort();
        const blob = window.partyZip.write(names.map((name) => [stem + '/' + name, party.get(name)]));
        lastSaved = blob;
        offer(blob, stem + '.zip');
    }

    function offer(blob, name) {
        const link = document.createElement('a');
        link.href = URL.createObjectURL(blob);
        link.download = name;
        document.body.append(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    }

    // The browser's storage: the folder as it stands, so a closed page loses nothing.
    const storeName = 'party';
    function database() {
        return new Promise((resolve, reject) => {
            const request = indexedDB.open('invitation-maker', 1);
            request.onupgradeneeded = () => request.result.createObjectStore(storeName);
            request.onsuccess = () => resolve(request.result);
            request.onerror = () => reject(request.error);
        });
    }

    async function stored(action) {
        const db = await database();
        try {
            return await new Promise((resolve, reject) => {
                const transaction = db.transaction(storeName, 'readwrite');
                const request = action(transaction.objectStore(storeName));
                transaction.oncomplete = () => resolve(request.result);
                transaction.onerror = () => reject(transaction.error);
            });
        } finally {
            db.close();
        }
    }

    // Counts the changes, so that the tests know when the last one is kept.
    let changes = 0;
    function scheduleSave() {
        clearTimeout(saveTimer);
        document.body.dataset.changes = String(++changes);
        saveTimer = setTimeout(async () => {
            const kept = changes;
            try {
                await stored((store) => store.put({name: partyName, files: [...party]}, 'current'));
                $('kept').textContent = 'Kept in this browser\'s storage: ' +
                                        (partyName || 'the party') + ' (until you clear it).';
                document.body.dataset.saved = String(kept);
            } catch (error) {
                $('kept').textContent = 'This browser would not keep the party (' +
                                        error.message + '): save it as .zip.';
            }
        }, 250);
    }

    async function restore() {
        try {
            const kept = await stored((store) => store.get('current'));
            if (kept && kept.files && kept.files.length > 0) {
                openFolder(new Map(kept.files), kept.name);
                $('kept').textContent = 'Brought back from this browser\'s storage: ' +
                                        (kept.name || 'the party') + '.';
                return true;
            }
        } catch (error) {
            $('kept').textContent = 'This browser keeps nothing for this page (' + error.message +
                                    '): save the party as .zip.';
        }
        return false;
    }

    async function clearKept() {
        try {
            await stored((store) => store.delete('current'));
        } catch (error) {
            // Nothing was kept.
        }
        await openOurs();
        $('kept').textContent = 'Cleared: this browser keeps nothing of the party now.';
    }

    // ---- The preview -----------------------------------------------------------------------

    const canvas = $('screen');
    const context2d = canvas.getContext('2d');
    const image = context2d.createImageData(640, 480);
    let introModule = null;
    let intro = null;
    let frame = -1;
    let target = 0;
    let escapeAt = -1;
    let ended = false;
    let nextTime = null;
    let frameRequest = 0;
    let restartToken = 0;
    // Paused, the preview rests on the frame it was sent to, and each change shows there.
    let paused = false;

    // The party's block (its text, inks and title) into the intro's room for it, before its
    // code runs.
    function layParty(module) {
        module.HEAPU8.set(made.table, module._makerPartyRoom(0));
    }

    function draw() {
        const rows = intro._webTakeChangedRows();
        if (rows !== 0) {
            const top = rows >>> 16;
            const bottom = rows & 0xFFFF;
            const pixels = intro._webCanvasPixels();
            image.data.set(intro.HEAPU8.subarray(pixels + top * 2560, pixels + bottom * 2560),
                           top * 2560);
            context2d.putImageData(image, 0, 0, 0, top, 640, bottom - top);
        }
        $('frame').textContent = 'frame ' + frame;
        document.body.dataset.frame = String(frame);
    }

    // One timeline frame; false once the intro has ended.
    function step() {
        if (ended) {
            return false;
        }
        if (frame + 1 === escapeAt) {
            intro._webPressEscape();
        }
        ++frame;
        if (intro._webStepTimeline() >= 0) {
            ended = true;
        }
        return !ended;
    }

    function stepTo(wanted) {
        while (frame < wanted && step()) {
            // Every frame is made, as the intro makes them: the scene moves on from each.
        }
    }

    function tick(now) {
        frameRequest = 0;
        if (!intro || held || paused) {
            return;
        }
        if (nextTime === null || now - nextTime > 250) {
            nextTime = now;
        }
        for (let steps = 0; steps < 4 && now + 1000 / 240 >= nextTime; ++steps) {
            step();
            nextTime += 1000 / 60;
        }
        draw();
        if (!ended) {
            frameRequest = requestAnimationFrame(tick);
        }
    }

    function noMusic() {
        // The preview plays silently; the release's programs play the module.
    }

    async function restartPreview() {
        if (!made.data || !made.module || !made.table || !introModule) {
            $('preview-state').textContent = 'Nothing to play yet: mend the problems listed.';
            return;
        }
        const token = ++restartToken;
        const current = await createPreviewIntro({
            instantiateWasm: (imports, receive) => {
                WebAssembly.instantiate(introModule, imports).then((instance) => receive(instance));
                return {};
            },
            preRun: [layParty],
            onMusicModule: noMusic,
            onMusicPlay: noMusic,
            onMusicWarning: noMusic,
        });
        if (token !== restartToken) {
            return;
        }
        current.FS.writeFile('/data.kvz', made.data);
        current.FS.writeFile('/module.xm', made.module);
        if (current._webStartUp() !== 0) {
            $('preview-state').textContent = 'The intro could not read the data it was given.';
            return;
        }
        intro = current;
        intro._webStartTimeline();
        frame = -1;
        ended = false;
        stepTo(target);
        draw();
        const open = Object.values(problems).some((list) => Array.isArray(list) &&
            list.some((entry) => !entry.warning));
        $('preview-state').textContent = open
            ? 'Playing the party as it last made whole: mend the problems listed to see the rest.'
            : 'Playing the party as it stands.';
        document.body.dataset.preview = 'playing';
        document.body.dataset.restarts = String(restartToken);
        nextTime = null;
        if (!frameRequest && !held && !paused) {
            frameRequest = requestAnimationFrame(tick);
        }
    }

    function jump(wanted, escape) {
        target = wanted;
        escapeAt = escape;
        restartPreview();
    }

    function pages() {
        return made.table ? Math.max(1, new DataView(made.table.buffer, made.table.byteOffset)
            .getUint16(blockLineCount, true) / 14) : 1;
    }

    function fillPages() {
        const select = $('page');
        const count = pages();
        if (select.options.length !== count) {
            select.replaceChildren(...Array.from({length: count}, (_, k) => {
                const option = document.createElement('option');
                option.value = String(k + 1);
                option.textContent = String(k + 1);
                return option;
            }));
        }
    }

    // For the tests: the frame the page shows, as the web page's tests read it.
    window.invitation = {
        framePixels: () => context2d.getImageData(0, 0, 640, 480).data,
    };

    // For the tests and the benchmark: the preview moved on by hand.
    window.makerPreview = {
        stepTo: (wanted) => {
            stepTo(wanted);
            draw();
            return frame;
        },
        jump,
        made: () => {
            const base64 = (bytes) => {
                let text = '';
                for (let at = 0; at < bytes.length; at += 0x8000) {
                    text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
                }
                return btoa(text);
            };
            return {data: base64(made.data), module: base64(made.module)};
        },
        release: () => (lastRelease ? base64(lastRelease) : null),
        saved: async () => (lastSaved ? base64(new Uint8Array(await lastSaved.arrayBuffer()))
                                      : null),
        pixels: () => {
            const at = intro._webCanvasPixels();
            return Array.from(intro.HEAPU8.subarray(at, at + 640 * 480 * 4));
        },
    };

    // ---- The release -----------------------------------------------------------------------

    // The last release made and the last folder saved, for the tests.
    let lastRelease = null;
    let lastSaved = null;
    const nextPaint = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

    function base64(bytes) {
        let text = '';
        for (let at = 0; at < bytes.length; at += 0x8000) {
            text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
        }
        return btoa(text);
    }

    // The web page's self-contained page, put together as the web build puts it together: its
    // files as base64, its icon (made by makedata) as a data: address, the intro's script and
    // the page's inline.
    async function webPage() {
        const part = (name) => fileBytes('web/' + name);
        const inline = (text) => text.replace(/<\/script/gi, '<\\/script');
        const files = {
            'intro.wasm': base64(filled(await part('intro.wasm'))),
            'music.wasm': base64(await part('music.wasm')),
            'data.kvz': base64(made.data),
            'module.xm': base64(made.module),
            'music-worklet.js': base64(await part('music-worklet.js')),
        };
        const scripts = '<script>window.invitationFiles = ' + JSON.stringify(files) +
                        ';</script>\n' +
                        '<script>' + inline(decoder.decode(await part('intro.js'))) +
                        '</script>\n' +
                        '<script>' + inline(decoder.decode(await part('page.js'))) +
                        '</script>\n';
        const template = decoder.decode(await part('index.html')).replace(
            'href="icon.png"', 'href="data:image/png;base64,' + base64(made.icon) + '"');
        const start = template.indexOf('<!--scripts-->');
        const end = template.indexOf('<!--/scripts-->');
        return encoder.encode(template.slice(0, start) + scripts +
                              template.slice(end + '<!--/scripts-->'.length));
    }

    // The first page at rest, as the capture takes the release's screenshot.
    async function screenshotFrame() {
        const keptTarget = target;
        const keptEscape = escapeAt;
        target = firstRestFrame;
        escapeAt = -1;
        await restartPreview();
        const rgba = context2d.getImageData(0, 0, 640, 480).data;
        const bgrx = new Uint8Array(640 * 480 * 4);
        for (let i = 0; i < 640 * 480; ++i) {
            bgrx[i * 4] = rgba[i * 4 + 2];
            bgrx[i * 4 + 1] = rgba[i * 4 + 1];
            bgrx[i * 4 + 2] = rgba[i * 4];
        }
        target = keptTarget;
        escapeAt = keptEscape;
        return bgrx;
    }

    // Calls of the release tools: a failure throws with the tools' own line.
    function released(ok) {
        if (!ok) {
            throw new Error(releaseTools.UTF8ToString(releaseTools._release_error()));
        }
    }

    function onReleaseHeap(bytes) {
        const at = releaseTools._malloc(Math.max(bytes.length, 1));
        releaseTools.HEAPU8.set(bytes, at);
        return at;
    }

    function releaseResult() {
        const at = releaseTools._release_result();
        return releaseTools.HEAPU8.slice(at, at + releaseTools._release_result_size());
    }

    // A program built once, given the party's block (its text, title and inks).
    function filled(program) {
        const at = onReleaseHeap(program);
        const block = onReleaseHeap(made.table);
        try {
            released(releaseTools._release_fill_block(at, program.length, block,
                                                      made.table.length));
            return releaseTools.HEAPU8.slice(at, at + program.length);
        } finally {
            releaseTools._free(at);
            releaseTools._free(block);
        }
    }

    // The zip of [path, bytes, executable], as packrelease packs a folder.
    function packed(entries) {
        const archive = releaseTools._release_archive_new();
        try {
            for (const [name, bytes, executable] of entries) {
                const pathAt = onReleaseHeap(encoder.encode(name + '\0'));
                const at = onReleaseHeap(bytes);
                try {
                    released(releaseTools._release_archive_add(archive, pathAt, at, bytes.length,
                                                               executable ? 1 : 0));
                } finally {
                    releaseTools._free(pathAt);
                    releaseTools._free(at);
                }
            }
            released(releaseTools._release_archive_pack(archive, 0,
                                                        releaseTools._release_default_epoch()));
            return releaseResult();
        } finally {
            releaseTools._release_archive_free(archive);
        }
    }

    function failRelease(text) {
        fill($('release-make-problems'), [{text}]);
        $('progress').hidden = true;
        $('make-release').disabled = false;
    }

    // The release as ./build.sh release --party makes it for the folder: the programs built
    // once, the party's data, music, texts, screenshot and page, packed by the release's own
    // packer. Nothing leaves the page but the download.
    async function makeRelease() {
        $('make-release').disabled = true;
        fill($('release-make-problems'), []);
        const progress = $('progress');
        progress.hidden = false;
        const steps = 6;
        const done = async (count) => {
            progress.value = count / steps;
            await nextPaint();
        };
        await done(0);
        if (makeTimer) {
            clearTimeout(makeTimer);
            make();
        }
        const open = ['settings', 'text', 'music', 'release', 'party', ...pictureNames].some(
            (field) => (problems[field] || []).some((entry) => !entry.warning));
        if (open || !made.data || !made.module || !made.stem) {
            failRelease('The party has problems to mend first (listed beside their fields).');
            return;
        }
        const FS = tools.FS;
        const top = made.stem + '-invitation';
        const folder = '/release/' + top;
        const remove = (at) => {
            if (FS.isDir(FS.stat(at).mode)) {
                for (const name of FS.readdir(at)) {
                    if (name !== '.' && name !== '..') {
                        remove(at + '/' + name);
                    }
                }
                FS.rmdir(at);
            } else {
                FS.unlink(at);
            }
        };
        for (const name of FS.readdir('/release')) {
            if (name !== '.' && name !== '..') {
                remove('/release/' + name);
            }
        }
        FS.mkdir(folder);
        for (const name of manifest.release) {
            const parts = name.split('/');
            for (let k = 1; k < parts.length; ++k) {
                const at = folder + '/' + parts.slice(0, k).join('/');
                if (!FS.analyzePath(at).exists) {
                    FS.mkdir(at);
                }
            }
            const bytes = await fileBytes('release/' + name);
            // The programs carry the party's block.
            const program = name === 'invitation' || name === 'invitation.exe';
            FS.writeFile(folder + '/' + name, program ? filled(bytes) : bytes);
        }
        await done(1);
        FS.writeFile(folder + '/data.kvz', made.data);
        FS.writeFile(folder + '/module.xm', made.module);
        FS.writeFile(folder + '/' + top + '.html', await webPage());
        await done(2);
        // After the programs and the page: the .nfo tells how to start those the folder holds.
        writeFolder();
        const texts = run('makerelease', '/party/settings.txt', folder);
        if (texts.status !== 0) {
            failRelease(texts.lines.map(shown).join(' '));
            return;
        }
        await done(3);
        FS.writeFile('/made/frame.bgrx', await screenshotFrame());
        const shot = run('screenshot', '/made/frame.bgrx', folder + '/screenshot.png');
        if (shot.status !== 0) {
            failRelease(shot.lines.join(' '));
            return;
        }
        await done(4);
        const entries = [];
        const gather = (at, name) => {
            if (FS.isDir(FS.stat(at).mode)) {
                for (const child of FS.readdir(at)) {
                    if (child !== '.' && child !== '..') {
                        gather(at + '/' + child, name + '/' + child);
                    }
                }
            } else {
                entries.push([name, FS.readFile(at), name === top + '/invitation']);
            }
        };
        gather(folder, top);
        const zip = packed(entries);
        await done(5);
        lastRelease = zip;
        offer(new Blob([zip], {type: 'application/zip'}), top + '.zip');
        await done(6);
        progress.hidden = true;
        $('make-release').disabled = false;
        document.body.dataset.releases = String(Number(document.body.dataset.releases || 0) + 1);
    }

    // ---- Start -----------------------------------------------------------------------------

    async function load() {
        setState('loading');
        try {
            manifest = embedded ? window.makerManifest
                                : JSON.parse(decoder.decode(await fileBytes('manifest.json')));
            const [toolsWasm, introWasm] = await Promise.all(
                ['maker_tools.wasm', 'maker_intro.wasm'].map(fileBytes));
            releaseTools = await createReleaseTools({
                wasmBinary: await fileBytes('release_tools.wasm'),
            });
            tools = await createMakerTools({
                wasmBinary: toolsWasm,
                print: (line) => toolOutput.push(line),
                printErr: (line) => toolOutput.push(line),
            });
            introModule = await WebAssembly.compile(introWasm);
        } catch (error) {
            $('preview-state').textContent = 'The maker could not start: ' + error.message;
            setState('error');
            return;
        }
        for (const folder of ['/party', '/made', '/previews', '/release']) {
            tools.FS.mkdir(folder);
        }
        settingKeys = run('settingkeys').lines.map((line) => ({
            key: line.replace(/[?!]$/, ''),
            optional: line.endsWith('?'),
        }));
        buildSettingsForm();
        buildPictures();
        showLicences();
        if (!(await restore())) {
            await openOurs();
        }
        fillPages();
        setState('ready');
    }

    function showLicences() {
        const list = $('licence-list');
        const intro = document.createElement('p');
        intro.textContent = manifest.offer;
        list.append(intro);
        for (const licence of manifest.licences) {
            const details = document.createElement('details');
            const summary = document.createElement('summary');
            summary.textContent = licence.title;
            const text = document.createElement('pre');
            details.addEventListener('toggle', async () => {
                if (details.open && !text.textContent) {
                    text.textContent = decoder.decode(await fileBytes(licence.file));
                }
            });
            details.append(summary, text);
            list.append(details);
        }
    }

    // The controls.
    $('open-ours').addEventListener('click', () => openOurs());
    $('open-zip').addEventListener('change', (event) => {
        if (event.target.files[0]) {
            openZip(event.target.files[0]);
        }
        event.target.value = '';
    });
    $('open-folder').addEventListener('change', (event) => {
        const files = [...event.target.files].map((file) => [file.webkitRelativePath || file.name,
                                                             file]);
        openFiles(files);
        event.target.value = '';
    });
    $('save-zip').addEventListener('click', saveZip);
    $('clear').addEventListener('click', clearKept);
    document.addEventListener('dragover', (event) => event.preventDefault());
    document.addEventListener('drop', (event) => {
        event.preventDefault();
        openDropped(event.dataTransfer);
    });
    for (const [id, name] of [['text', 'invitation.txt'], ['song', 'song.txt'],
                              ['release', 'release.txt']]) {
        const area = $(id);
        area.addEventListener('input', () => {
            if (id === 'song' && party.has('module.xm')) {
                // song.txt is kept, though module.xm plays.
            }
            setText(name, area.value);
            markText(id, name, problems[fieldOfFile[name]] || []);
        });
        area.addEventListener('scroll', () => {
            $(id + '-marks').scrollTop = area.scrollTop;
            $(id + '-marks').scrollLeft = area.scrollLeft;
        });
    }
    $('module-file').addEventListener('change', (event) => {
        if (event.target.files[0]) {
            takeModule(event.target.files[0]);
        }
        event.target.value = '';
    });
    dropZone($('music-drop'), (files) => files[0] && takeModule(files[0]));
    $('module-remove').addEventListener('click', () => {
        party.delete('module.xm');
        showFolder();
        changedFile('module.xm');
    });
    $('make-release').addEventListener('click', () => makeRelease().catch((error) =>
        failRelease('The release could not be made: ' + error.message)));
    $('pause').addEventListener('click', () => {
        paused = !paused;
        $('pause').textContent = paused ? 'Play' : 'Pause';
        if (paused) {
            target = Math.max(frame, 0);
        } else if (!frameRequest && intro) {
            nextTime = null;
            frameRequest = requestAnimationFrame(tick);
        }
    });
    $('restart').addEventListener('click', () => jump(0, -1));
    $('first-page').addEventListener('click', () => jump(firstRestFrame, -1));
    $('page').addEventListener('change', () =>
        jump(firstRestFrame + pageFrames * (Number($('page').value) - 1), -1));
    // Escape at the first page's rest; the goodbye picture stands once the closing ends.
    $('closing').addEventListener('click', () => jump(Infinity, firstRestFrame));
    $('layout').addEventListener('change', () => {
        $('layout-sheet').hidden = !$('layout').checked;
    });

    load();
})();
