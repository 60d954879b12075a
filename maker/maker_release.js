// The maker page's release: the party's release packed in the page as the build packs it (the
// programs given the party's block and the Windows program its icon and version information,
// its data, music, texts, screenshot and web page) and offered as one download.
'use strict';
(() => {
    const maker = window.maker;
    const {$, problems, made, encoder, decoder, base64, fileBytes, pictureNames} = maker;
    const {run, writeFolder, shown, make, fill, offer} = maker;
    const nextPaint = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

    // The web page's self-contained page, put together as the web build puts it together: its
    // files as base64, its icon (made by makedata) as a data: address, the scripts its
    // index.html names inline in its order.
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
        const template = decoder.decode(await part('index.html')).replace(
            'href="icon.png"', 'href="data:image/png;base64,' + base64(made.icon) + '"');
        const start = template.indexOf('<!--scripts-->');
        const end = template.indexOf('<!--/scripts-->');
        let scripts = '<script>window.invitationFiles = ' + JSON.stringify(files) + ';</script>\n';
        for (const [, name] of template.slice(start, end).matchAll(/<script src="([^"]+)">/g)) {
            scripts += '<script>' + inline(decoder.decode(await part(name))) + '</script>\n';
        }
        return encoder.encode(template.slice(0, start) + scripts +
                              template.slice(end + '<!--/scripts-->'.length));
    }

    // The first page at rest, as the capture takes the release's screenshot.
    async function screenshotFrame() {
        const rgba = await maker.firstRestPixels();
        const bgrx = new Uint8Array(640 * 480 * 4);
        for (let i = 0; i < 640 * 480; ++i) {
            bgrx[i * 4] = rgba[i * 4 + 2];
            bgrx[i * 4 + 1] = rgba[i * 4 + 1];
            bgrx[i * 4 + 2] = rgba[i * 4];
        }
        return bgrx;
    }

    // Calls of the release tools: a failure throws with the tools' own line.
    function released(ok) {
        if (!ok) {
            throw new Error(maker.releaseTools.UTF8ToString(maker.releaseTools._release_error()));
        }
    }

    function onReleaseHeap(bytes) {
        const at = maker.releaseTools._malloc(Math.max(bytes.length, 1));
        maker.releaseTools.HEAPU8.set(bytes, at);
        return at;
    }

    function releaseResult() {
        const at = maker.releaseTools._release_result();
        return maker.releaseTools.HEAPU8.slice(at, at + maker.releaseTools._release_result_size());
    }

    // A program built once, given the party: partyblock's own fill, as the release runs it,
    // writes its block (the text, title and inks) and, into the Windows program, the icon made
    // from the title picture and the version information.
    function filled(program) {
        const FS = maker.tools.FS;
        FS.writeFile('/made/title.png', made.title);
        FS.writeFile('/made/program', program);
        const fill = run('partyblock', 'fill', '/party/settings.txt', '/party/invitation.txt',
                         '/made/program', '/made/program', '/made/title.png');
        if (fill.status !== 0) {
            throw new Error(fill.lines.map(shown).join(' '));
        }
        const bytes = FS.readFile('/made/program');
        FS.unlink('/made/program');
        FS.unlink('/made/title.png');
        return bytes;
    }

    // The zip of [path, bytes, executable], as packrelease packs a folder.
    function packed(entries) {
        const archive = maker.releaseTools._release_archive_new();
        try {
            for (const [name, bytes, executable] of entries) {
                const pathAt = onReleaseHeap(encoder.encode(name + '\0'));
                const at = onReleaseHeap(bytes);
                try {
                    released(maker.releaseTools._release_archive_add(
                        archive, pathAt, at, bytes.length, executable ? 1 : 0));
                } finally {
                    maker.releaseTools._free(pathAt);
                    maker.releaseTools._free(at);
                }
            }
            released(maker.releaseTools._release_archive_pack(
                archive, 0, maker.releaseTools._release_default_epoch()));
            return releaseResult();
        } finally {
            maker.releaseTools._release_archive_free(archive);
        }
    }

    function failRelease(text) {
        $('release-state').textContent = '';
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
        $('release-state').textContent = 'Making the release...';
        const progress = $('progress');
        progress.hidden = false;
        const steps = 6;
        const done = async (count) => {
            progress.value = count / steps;
            await nextPaint();
        };
        await done(0);
        if (maker.makeTimer) {
            clearTimeout(maker.makeTimer);
            make();
        }
        const open = ['settings', 'text', 'music', 'release', 'party', ...pictureNames].some(
            (field) => (problems[field] || []).some((entry) => !entry.warning));
        if (open || !made.data || !made.title || !made.module || !made.stem) {
            failRelease('The party has problems to mend first (listed beside their fields).');
            return;
        }
        const FS = maker.tools.FS;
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
        for (const name of maker.manifest.release) {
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
        maker.lastRelease = zip;
        offer(new Blob([zip], {type: 'application/zip'}), top + '.zip');
        $('release-state').textContent = top + '.zip (' + (zip.length / 1e6).toFixed(1) +
                                         ' MB) is made: the browser saves it with its downloads.';
        await done(6);
        progress.hidden = true;
        $('make-release').disabled = false;
        document.body.dataset.releases = String(Number(document.body.dataset.releases || 0) + 1);
    }

    $('make-release').addEventListener('click', () => makeRelease().catch((error) =>
        failRelease('The release could not be made: ' + error.message)));
})();
