// The maker page's fields: the settings, texts, music and pictures as the folder holds them,
// each edit written back into the folder, and the tools' messages beside the field they are
// about (a text's lines marked where a message names them).
'use strict';
(() => {
    const maker = window.maker;
    const {$, party, problems, refused, made, settingKeys, encoder, decoder, pictureNames,
           picturePreviews, pictureSizes, mostEditedBytes} = maker;
    const {run, writeFolder, readMade, route, changedFile} = maker;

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
        fill($('party-problems'), [...(refused.party || []), ...(problems.party || [])]);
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

    // The character of a line holding its byte at column (from 1), as the tools count columns;
    // -1 past its end.
    function characterAt(line, column) {
        let bytes = 0;
        for (let k = 0; k < line.length;) {
            const point = line.codePointAt(k);
            bytes += point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
            if (bytes >= column) {
                return k;
            }
            k += point > 0xFFFF ? 2 : 1;
        }
        return -1;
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
            // The whole line, and the character of each column named in it more strongly.
            const marked = columns.filter((column) => column > 0)
                .map((column) => characterAt(line, column));
            let out = '';
            for (let k = 0; k < Math.max(line.length, 1); ++k) {
                const c = escapeHtml(line[k] || ' ');
                out += marked.includes(k) ? '<mark>' + c + '</mark>' : c;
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

    // What each setting is for, in the organiser's words, beside its name.
    const settingHints = {
        'party': 'the party\'s name, lettered on the pictures',
        'full name': 'its full name, for the release\'s texts',
        'makers': 'who organises it, lettered on the pictures',
        'with': 'who organises it with them',
        'dates': 'when it is, for the release\'s texts',
        'place': 'where it is, for the release\'s texts',
        'title': 'the window\'s title',
        'credit': 'the author named inside the background picture\'s file',
        'code': 'who wrote the code, for the release\'s credits',
        'pictures': 'who drew the pictures, for the credits',
        'music': 'who made the music, for the credits',
        'font': 'who drew the font, for the credits',
        'text': 'who wrote the invitation text, for the credits',
        'other credit': 'one more credit line, as "3d models: someone"',
        'web': 'the party\'s web address',
        'contact': 'how to reach the organisers',
    };

    function buildSettingsForm() {
        const form = $('settings-fields');
        form.replaceChildren();
        for (const known of settingKeys) {
            if (known.key === 'ink' || known.key === 'highlight') {
                continue;
            }
            const label = document.createElement('label');
            label.textContent = known.key;
            const hint = document.createElement('span');
            hint.className = 'note';
            const parts = [settingHints[known.key], known.optional ? 'may be left out' : null]
                .filter(Boolean);
            hint.textContent = parts.length > 0 ? ': ' + parts.join('; ') : '';
            label.append(hint);
            const input = document.createElement('input');
            input.type = 'text';
            input.id = 'setting-' + known.key.replace(/\W/g, '-');
            label.htmlFor = input.id;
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
            $(id).placeholder = size > mostEditedBytes
                ? name + ' holds ' + size + ' bytes, too many to edit here: type to replace it'
                : id === 'release' && !party.has(name)
                ? 'No release.txt: type lines of your own for the release\'s .nfo here\n' +
                  '(web address, contact, compos, entrance...)'
                : '';
        }
        $('module-state').textContent = party.has('module.xm')
            ? 'The folder\'s module.xm plays (' + party.get('module.xm').length + ' bytes); ' +
              'song.txt is not made while it is there.'
            : 'No module.xm: the music is made from song.txt.';
        // Remove does something only where the folder holds the file.
        $('module-remove').disabled = !party.has('module.xm');
        for (const name of pictureNames) {
            $('state-' + name).textContent = party.has(name + '.png')
                ? 'the folder\'s ' + name + '.png'
                : 'painted from the settings';
            $('remove-' + name).disabled = !party.has(name + '.png');
        }
        $('kept').textContent = maker.partyName ? 'Now: ' + maker.partyName + '.' : '';
    }

    // The inks the tools took, for the pickers of a folder that leaves them to the defaults.
    function showInks() {
        if (!made.table) {
            return;
        }
        const view = new DataView(made.table.buffer, made.table.byteOffset);
        const values = parseSettings();
        if (!values.ink) {
            $('ink').value = hex(view.getUint32(maker.blockInk, true));
        }
        if (!values.highlight) {
            $('highlight').value = hex(view.getUint32(maker.blockHighlight, true));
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
                'accept="image/png" id="file-' + name + '" aria-label="Choose a ' + name +
                '.png"><button type="button" id="remove-' + name + '" aria-label="Remove ' +
                name + '.png">Remove</button></div><div class="note" id="state-' + name +
                '"></div><ul class="problems" id="problems-' + name + '"></ul>' +
                '<div id="previews-' + name + '"></div>';
            grid.append(zone);
            maker.dropZone(zone, (files) => files[0] && takePicture(name, files[0]));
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
            made.title = readMade('/previews/title.png');
            showPicturePreviews();
            maker.dataMadeFor = file_;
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

    Object.assign(maker, {fill, showProblems, markText, textOf, setText, buildSettingsForm,
                          showFolder, showInks, buildPictures, showPicturePreviews, takeModule});
})();
