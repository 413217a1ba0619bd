// node_pc.js - runs DOS executables in the Node emulator (the npm package
// named in package.json), headless, and hands back what a test compares.
//
//   node tests/dos/node_pc.js JOB.json
//
// JOB: { "files": [paths to put in C:\], "command": "GALLERY 3",
//        "stops": [retrace counts], "shots": "OUT/PREFIX",
//        "keys": [key codes to press after the last stop],
//        "read": [files to fetch back], "cycles": "max", "timeout": s }
//
// The program is started with BBSSTOP set to the stops (dos/real/runtime.cpp):
// at each it holds the picture and writes STOP.TXT; the picture is saved as
// PREFIX-N.rgba (with PREFIX-N.json: width, height) and a key lets it go on.
// After the last stop the keys are pressed, one a second, until the program
// ends; its exit code (from ERRORLEVEL) and the files named in read are
// written beside the pictures. Prints one JSON line: what it did.
'use strict';
const fs = require('fs');
const path = require('path');

const job = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const root = path.resolve(__dirname, '..', '..');
const emulatorsJs = path.join(root, 'node_modules', 'emulators', 'dist', 'emulators.js');
require(emulatorsJs);
const emulators = global.emulators;
emulators.pathPrefix = path.dirname(emulatorsJs) + '/';
// The screenshot call makes an ImageData, which Node does not have.
global.ImageData = class {
    constructor(data, width, height) { this.data = data; this.width = width; this.height = height; }
};

const KEY_SPACE = 32;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function fail(message) {
    console.log(JSON.stringify({ ok: false, error: message }));
    process.exit(1);
}
process.on('uncaughtException', (e) => fail(String(e && e.message).slice(0, 300)));
process.on('unhandledRejection', (e) => fail(String(e && e.message).slice(0, 300)));

// ERRORLEVEL n is true for every code >= n: a tree of IF lines finds the
// code in eight tests and writes it to EXIT.TXT.
function exitCodeBatch() {
    const lines = [];
    const tree = (lo, hi) => {
        if (lo === hi) {
            lines.push(`ECHO ${lo}>EXIT.TXT`, 'GOTO END');
            return;
        }
        const mid = Math.floor((lo + hi + 1) / 2);
        lines.push(`IF ERRORLEVEL ${mid} GOTO L${mid}_${hi}`);
        tree(lo, mid - 1);
        lines.push(`:L${mid}_${hi}`);
        tree(mid, hi);
    };
    tree(0, 255);
    lines.push(':END');
    return lines.join('\r\n') + '\r\n';
}

// A file of C:\ or null. Only a file the tree lists is asked for: a
// request for one that is not there is never answered again.
async function readFile(ci, name) {
    const tree = await ci.fsTree();
    if (!(tree.nodes || []).some((n) => n.name === name && n.nodes === null)) return null;
    return Buffer.from(await ci.fsReadFile(name));
}

(async () => {
    const stops = job.stops || [];
    const files = job.files.map((f) => ({ path: path.basename(f).toUpperCase(), contents: fs.readFileSync(f) }));
    const run = ['@ECHO OFF'];
    if (stops.length) run.push(`SET BBSSTOP=${stops.join(',')}`);
    // A blank screen, as our machine's --no-prompt starts the program on.
    run.push('CLS', job.command, 'CALL EXITCODE.BAT', 'ECHO done>DONE.TXT');
    files.push({ path: 'RUN.BAT', contents: Buffer.from(run.join('\r\n') + '\r\n') });
    files.push({ path: 'EXITCODE.BAT', contents: Buffer.from(exitCodeBatch()) });
    const conf = `[cpu]\ncycles=${job.cycles || 'max'}\n[autoexec]\nmount c .\nc:\nRUN.BAT\n`;
    const ci = await emulators.dosboxNode([...files, { dosboxConf: conf, jsdosConf: { version: '8' } }]);
    const deadline = Date.now() + (job.timeout || 300) * 1000;
    const result = { ok: true, stops: [], exit_code: null, files: {} };

    for (const n of stops) {
        for (;;) {
            if (Date.now() > deadline) fail(`no stop ${n} in time (held at ${result.stops.join(',') || 'none'})`);
            const text = await readFile(ci, 'STOP.TXT');
            if (text && parseInt(text.toString(), 10) === n) break;
            if (await readFile(ci, 'DONE.TXT')) fail(`the program ended before stop ${n}`);
            await sleep(100);
        }
        await sleep(300); // a few of the emulator's frames of the still picture
        const shot = await ci.screenshot();
        fs.writeFileSync(`${job.shots}-${n}.rgba`, Buffer.from(shot.data.buffer, shot.data.byteOffset, shot.data.length));
        fs.writeFileSync(`${job.shots}-${n}.json`, JSON.stringify({ width: shot.width, height: shot.height }));
        result.stops.push(n);
        ci.simulateKeyPress(KEY_SPACE);
        // The runtime deletes STOP.TXT once it goes on.
        while ((await readFile(ci, 'STOP.TXT')) && Date.now() < deadline) await sleep(50);
    }
    const keys = job.keys || [];
    for (let i = 0; ; ++i) {
        if (await readFile(ci, 'DONE.TXT')) break;
        if (Date.now() > deadline) fail('the program did not end in time');
        if (i % 10 === 0 && i / 10 < keys.length) ci.simulateKeyPress(keys[i / 10]);
        await sleep(100);
    }
    const code = await readFile(ci, 'EXIT.TXT');
    result.exit_code = code ? parseInt(code.toString(), 10) : null;
    for (const name of job.read || []) {
        const bytes = await readFile(ci, name);
        if (bytes) {
            fs.writeFileSync(`${job.shots}-${name}`, bytes);
            result.files[name] = bytes.length;
        }
    }
    console.log(JSON.stringify(result));
    await ci.exit();
    process.exit(0);
})();
