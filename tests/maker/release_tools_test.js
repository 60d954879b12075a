// The release's steps compiled to WebAssembly for the maker page, run in node: the archives
// the release tools pack and the programs the maker's partyblock fills are, byte for byte,
// what the native packrelease and partyblock make of the same files, and the packer's
// refusals are one line.
'use strict';
const {test, before, after} = require('node:test');
const assert = require('node:assert');
const {execFileSync} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const env = process.env;
let tools;
let scratch;
before(async () => {
    // The module's bytes handed over, as a self-contained page hands them.
    const wasm = env.INVITATION_RELEASE_TOOLS.replace(/\.js$/, '.wasm');
    tools = await require(env.INVITATION_RELEASE_TOOLS)({wasmBinary: fs.readFileSync(wasm)});
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'release-tools-'));
});
after(() => fs.rmSync(scratch, {recursive: true, force: true}));

// Bytes into the module's memory; the caller frees them.
function copyIn(bytes) {
    const at = tools._malloc(Math.max(bytes.length, 1));
    tools.HEAPU8.set(bytes, at);
    return at;
}

// A string, ended by its zero, into the module's memory; the caller frees it.
function stringIn(text) {
    return copyIn(Buffer.from(text + '\0', 'utf8'));
}

function result() {
    const at = tools._release_result();
    return Buffer.from(tools.HEAPU8.slice(at, at + tools._release_result_size()));
}

function packed(files, kind, epoch) {
    const archive = tools._release_archive_new();
    for (const file of files) {
        const name = stringIn(file.path);
        const bytes = copyIn(file.bytes);
        assert.strictEqual(tools._release_archive_add(archive, name, bytes, file.bytes.length,
                                                      file.executable ? 1 : 0), 1);
        tools._free(bytes);
        tools._free(name);
    }
    const made = tools._release_archive_pack(archive, kind, epoch);
    tools._release_archive_free(archive);
    assert.strictEqual(made, 1, tools.UTF8ToString(tools._release_error()));
    return result();
}

test('the archives are the native packer\'s bytes', () => {
    const top = path.join(scratch, 'party-invitation');
    const files = [
        {path: 'invitation', bytes: fs.readFileSync(env.INVITATION_PROGRAM), executable: true},
        {path: 'data.kvz', bytes: fs.readFileSync(env.INVITATION_DATA)},
        {path: 'licences/a licence.txt', bytes: Buffer.from('text\n'.repeat(100))},
        {path: 'empty', bytes: Buffer.alloc(0)},
    ];
    for (const file of files) {
        fs.mkdirSync(path.dirname(path.join(top, file.path)), {recursive: true});
        fs.writeFileSync(path.join(top, file.path), file.bytes);
    }
    const wanted = [[0, '.zip'], [1, '.tar.gz']];
    for (const epoch of [null, '1800000001']) {
        const native = wanted.map(([, extension]) => path.join(scratch, 'native' + extension));
        execFileSync(env.INVITATION_PACKRELEASE, ['--executable', 'invitation', top, ...native],
                     {env: epoch === null ? {} : {SOURCE_DATE_EPOCH: epoch}});
        const seconds = epoch === null ? tools._release_default_epoch() : Number(epoch);
        const listed = files.map((file) => ({...file, path: 'party-invitation/' + file.path}));
        for (const [kind, extension] of wanted) {
            const theirs = fs.readFileSync(path.join(scratch, 'native' + extension));
            assert.ok(packed(listed, kind, seconds).equals(theirs), extension + ' differs');
        }
    }
});

// The maker's tools, as the page runs them: each tool's main on files in its memory.
async function makerTools() {
    const lines = [];
    const wasm = env.INVITATION_MAKER_TOOLS.replace(/\.js$/, '.wasm');
    const module = await require(env.INVITATION_MAKER_TOOLS)({
        wasmBinary: fs.readFileSync(wasm),
        print: (line) => lines.push(line),
        printErr: (line) => lines.push(line),
    });
    return {module, lines};
}

test('a program the maker\'s partyblock fills is the native filler\'s bytes, checksum and all',
     async () => {
    const {module, lines} = await makerTools();
    const FS = module.FS;
    const settings = fs.readFileSync(path.join(env.INVITATION_PARTY, 'settings.txt'), 'latin1')
        .replace(/\ntitle = [^\n]*/, '\ntitle = Night "Shift" 7')
        .replace(/\nmakers = [^\n]*/, '\nmakers = someone else') +
        'ink = #f0f0f0\nhighlight = #000000\n';
    const settingsFile = path.join(scratch, 'settings.txt');
    fs.writeFileSync(settingsFile, settings, 'latin1');
    const textFile = path.join(env.INVITATION_OTHER_PARTY, 'invitation.txt');
    // Another title picture than ours, so the Windows program's icon changes too.
    const titleFile = path.join(env.INVITATION_PREVIEWS, 'closing.png');
    FS.mkdir('/party');
    FS.writeFile('/party/settings.txt', fs.readFileSync(settingsFile));
    FS.writeFile('/party/invitation.txt', fs.readFileSync(textFile));
    FS.writeFile('/party/title.png', fs.readFileSync(titleFile));
    // The Windows program when the build made one.
    const programs = [env.INVITATION_PROGRAM, env.INVITATION_WINDOWS_PROGRAM].filter((p) => p);
    for (const program of programs) {
        const native = path.join(scratch, 'filled');
        execFileSync(env.INVITATION_PARTYBLOCK,
                     ['fill', settingsFile, textFile, program, native, titleFile]);
        const bytes = fs.readFileSync(program);
        FS.writeFile('/party/program', bytes);
        lines.length = 0;
        const status = module.callMain(['partyblock', 'fill', '/party/settings.txt',
                                        '/party/invitation.txt', '/party/program',
                                        '/party/filled', '/party/title.png']);
        assert.strictEqual(status, 0, lines.join('\n'));
        const ours = Buffer.from(FS.readFile('/party/filled'));
        assert.ok(!ours.equals(bytes), path.basename(program) + ' was not changed');
        assert.ok(ours.equals(fs.readFileSync(native)), path.basename(program) + ' differs');
    }
});

test('refusals are one line', () => {
    const cases = [
        [() => {
            const archive = tools._release_archive_new();
            const made = tools._release_archive_pack(archive, 7, tools._release_default_epoch());
            tools._release_archive_free(archive);
            return made;
        }, 'RELEASE_ZIP or RELEASE_TAR_GZ'],
        [() => {
            const archive = tools._release_archive_new();
            const name = stringIn('../escape');
            tools._release_archive_add(archive, name, 0, 0, 0);
            tools._free(name);
            const made = tools._release_archive_pack(archive, 0, tools._release_default_epoch());
            tools._release_archive_free(archive);
            return made;
        }, '"../escape" is not a path inside an archive'],
        [() => {
            const text = stringIn('soon');
            const epoch = tools._malloc(8);
            const made = tools._release_parse_epoch(text, epoch);
            tools._free(epoch);
            tools._free(text);
            return made;
        }, 'SOURCE_DATE_EPOCH is "soon", not a number'],
    ];
    for (const [call, said] of cases) {
        assert.strictEqual(call(), 0, said);
        const error = tools.UTF8ToString(tools._release_error());
        assert.ok(error.includes(said), error);
        assert.ok(!error.includes('\n'), error);
    }
});
