// The maker page's folder: a party folder opened from a .zip, a chosen or dropped folder or
// the page's own, saved as .zip, and kept in the browser's storage so a closed page loses
// nothing.
'use strict';
(() => {
    const maker = window.maker;
    const {$, party, problems, refused, made, dirty, fileBytes} = maker;
    // Until it is kept, a little after the last change.
    let saveTimer = 0;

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
        party.clear();
        files.forEach((bytes, file) => party.set(file, bytes));
        maker.partyName = name;
        Object.keys(problems).forEach((field) => delete problems[field]);
        Object.keys(refused).forEach((field) => delete refused[field]);
        made.data = null;
        made.module = null;
        made.table = null;
        maker.showFolder();
        dirty.add('*');
        scheduleSave();
        maker.make();
        maker.showInks();
    }

    // Kept beside the folder, as a refused picture is beside its field, until the next opens.
    function openFailed(what, error) {
        refused.party = [{text: what + ': ' + error.message}];
        maker.showProblems();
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
        for (const name of maker.manifest.party) {
            files.set(name, await fileBytes('party/' + name));
        }
        openFolder(files, maker.manifest.partyName);
    }

    function saveZip() {
        const stem = made.stem || maker.partyName || 'party';
        const names = [...party.keys()].sort();
        const blob = window.partyZip.write(names.map((name) => [stem + '/' + name, party.get(name)]));
        maker.lastSaved = blob;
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
                await stored((store) => store.put({name: maker.partyName, files: [...party]},
                                                  'current'));
                $('kept').textContent = 'Kept in this browser\'s storage: ' +
                                        (maker.partyName || 'the party') + ' (until you clear it).';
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
        // Ours is kept from now on, as any party opened is.
        $('kept').textContent = 'Cleared: the party and its changes are gone from this ' +
                                'browser; this is our party again.';
    }

    Object.assign(maker, {openZip, openFiles, openDropped, dropZone, openOurs, saveZip, offer,
                          scheduleSave, restore, clearKept});
})();
