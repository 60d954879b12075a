// The maker page's shared state, first of its scripts: the party folder the page holds, what
// the last make found and made, the tools once loaded, and the few helpers every part uses.
// The other scripts add their functions to this one object, window.maker, as classic scripts
// that work from the disk as well as from a host; maker.js starts the page.
'use strict';
window.maker = (() => {
    // The self-contained page carries its files; the folder's page fetches them beside it.
    const embedded = window.makerFiles || null;
    return {
        embedded,
        encoder: new TextEncoder(),
        decoder: new TextDecoder(),
        $: (id) => document.getElementById(id),

        pictureNames: ['title', 'background', 'floor', 'closing'],
        // The previews makedata draws of each picture, as the intro shows it.
        picturePreviews: {
            title: ['title.png'],
            background: ['background.png', 'background-over-floor.png'],
            floor: ['texture.png'],
            closing: ['closing.png'],
        },
        pictureSizes: {title: '640 x 480', background: '640 x 480', floor: '256 x 256',
                       closing: '640 x 480'},
        // Which field a tool's message about a file of the folder belongs beside.
        fieldOfFile: {
            'settings.txt': 'settings', 'invitation.txt': 'text', 'song.txt': 'music',
            'module.xm': 'music', 'release.txt': 'release', 'title.png': 'title',
            'background.png': 'background', 'floor.png': 'floor', 'closing.png': 'closing',
        },
        // Far above any text the tools take (a text of 30 pages is 15 KB).
        mostEditedBytes: 1 << 20,
        // Where the party's block (assets/party_block.h) holds the inks and the line count.
        blockInk: 20,
        blockLineCount: 26,
        blockHighlight: 28,

        manifest: null,
        tools: null,
        // The release's own steps (packing, the party's block) as the release tools' C API.
        releaseTools: null,
        // The intro of the preview, compiled once.
        introModule: null,
        // What the running tool printed.
        toolOutput: [],
        settingKeys: [],
        // The party folder: file name to bytes. Opening a folder fills this same map.
        party: new Map(),
        partyName: '',
        // What the last make found, per field, and what it made that the preview plays.
        problems: {},
        // A dropped file the tools refused, kept out of the folder, and why, until the next drop.
        refused: {},
        made: {data: null, module: null, table: null, stem: null, icon: null, title: null},
        dirty: new Set(),
        // The picture whose data.kvz its check made, so the next make need not make it again.
        dataMadeFor: null,
        makeTimer: 0,
        // The last release made and the last folder saved, for the tests.
        lastRelease: null,
        lastSaved: null,

        // Whether the last make found a mistake (not only warnings): what the preview and the
        // sheet show is then the party as it was before it.
        hasMistakes() {
            return Object.values(this.problems).some((list) => Array.isArray(list) &&
                list.some((entry) => !entry.warning));
        },

        setState(state) {
            document.body.dataset.state = state;
        },

        base64(bytes) {
            let text = '';
            for (let at = 0; at < bytes.length; at += 0x8000) {
                text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
            }
            return btoa(text);
        },

        async fileBytes(name) {
            if (embedded) {
                if (!(name in embedded)) {
                    throw new Error('The page carries no ' + name + '.');
                }
                return window.base64Bytes(embedded[name]);
            }
            const response = await fetch(name);
            if (!response.ok) {
                throw new Error('The page could not load ' + name + ' (' + response.status +
                                ').');
            }
            return new Uint8Array(await response.arrayBuffer());
        },
    };
})();
