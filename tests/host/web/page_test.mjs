// The web page of an intro's DOS executable, in a real browser: Chromium
// from the PATH, driven headless, the page served by the one-line static
// server the README names, on 127.0.0.1. The page must load with no console
// error, start on a click, show the intro's picture as our own machine shows
// it, at 4:3 and sharp, in the window and fullscreen, play sound, take Esc
// and show the exit panel, and make no request outside its own folder.
//
//   node tests/host/web/page_test.mjs --page BUILD/NAME-web --machine BUILD/NAME [--shots DIR]
//   node tests/host/web/page_test.mjs --page BUILD/NAME-web
//
// --machine is the same intro built for our machine: its frames at the same
// stages are the reference (the backdrop faded in; after Esc, the panel).
// Without it the page is any program's that draws and plays music (an
// example's, built against the installed package): the same checks, but
// its picture is only required to show something, and the intro's own
// stages (the scroller, the panel) are left out.
// --shots DIR keeps the page's screenshots (start, running, scroller,
// panel).
//
// The stages are reached by waiting for a condition (generous time-outs:
// the emulator's CPU runs at its own speed on a loaded machine), never by
// a fixed delay.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { parseArgs } from "node:util";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../../..");
const { chromium } = await import(path.join(repo, "node_modules/playwright-core/index.mjs"));

const { values: args } = parseArgs({
  options: {
    page: { type: "string" },
    machine: { type: "string" },
    shots: { type: "string" },
  },
});
assert.ok(args.page, "usage: --page BUILD/NAME-web [--machine BUILD/NAME] [--shots DIR]");

const STAGE_TIMEOUT_MS = 180_000;
const POLL_MS = 250;

// How close the browser's picture must come to ours, on pictures reduced
// to the mode's own pixels (320 x 200, or text mode's 80 x 25 cells, each
// cell's mean): the mean difference per colour component, and the share of
// pixels (cells) with a component off by more than farLevels. The two PCs
// turn the VGA's 6-bit colours into 8-bit ones by different rules (63 is
// 255 or 252), and their text fonts differ: the panel's double vertical
// line (glyph BAh) has other columns lit, 26 levels on its cell's mean. A
// missing or moved letter is 40 levels or more off in its cell; the few
// cells allowed are the cursor and the prompt the emulator's DOS shows
// when the program has ended.
const TOLERANCE = {
  picture: { mean: 3.0, far: 0.005, farLevels: 24 },
  text: { mean: 4.0, far: 0.005, farLevels: 40 },
};

function onPath(name) {
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    const file = path.join(dir, name);
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return file;
    } catch {
      // not in this folder
    }
  }
  throw new Error(`${name} is not on the PATH: scripts/setup.sh installs it`);
}

// A picture: { width, height, rgb } with 3 bytes a pixel, from a PNG as our
// machine writes them (8 bits a component, RGB or RGBA, not interlaced).
function readPng(file) {
  const png = fs.readFileSync(file);
  let width = 0, height = 0, channels = 0;
  const data = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const type = png.toString("latin1", at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(body[8] === 8 && channels && body[12] === 0, `${file}: not an 8-bit RGB(A) PNG`);
    } else if (type === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const left = i >= channels ? rows[y * stride + i - channels] : 0;
      const up = y > 0 ? rows[(y - 1) * stride + i] : 0;
      const upLeft = y > 0 && i >= channels ? rows[(y - 1) * stride + i - channels] : 0;
      const p = left + up - upLeft;
      const pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - upLeft);
      const predictor = [0, left, up, (left + up) >> 1,
        pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft][filter];
      rows[y * stride + i] = (line[i] + predictor) & 255;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let p = 0; p < width * height; p++) rows.copy(rgb, p * 3, p * channels, p * channels + 3);
  return { width, height, rgb };
}

// The mean of each block of a picture, as a picture of width x height.
function reduce(picture, width, height) {
  const bx = picture.width / width;
  const by = picture.height / height;
  assert.ok(Number.isInteger(bx) && Number.isInteger(by),
    `${picture.width}x${picture.height} does not reduce to ${width}x${height}`);
  const out = new Float64Array(width * height * 3);
  for (let y = 0; y < picture.height; y++) {
    for (let x = 0; x < picture.width; x++) {
      const i = (y * picture.width + x) * 3;
      const o = (Math.floor(y / by) * width + Math.floor(x / bx)) * 3;
      for (let c = 0; c < 3; c++) out[o + c] += picture.rgb[i + c];
    }
  }
  for (let i = 0; i < out.length; i++) out[i] /= bx * by;
  return { width, height, rgb: out };
}

// How far two reduced pictures are apart on their first `rows` rows.
function difference(a, b, rows, farLevels) {
  let sum = 0;
  let far = 0;
  const n = a.width * rows;
  for (let p = 0; p < n; p++) {
    let worst = 0;
    for (let c = 0; c < 3; c++) {
      const d = Math.abs(a.rgb[p * 3 + c] - b.rgb[p * 3 + c]);
      sum += d;
      worst = Math.max(worst, d);
    }
    if (worst > farLevels) far++;
  }
  return { mean: sum / (n * 3), far: far / n };
}

function within(d, tolerance) {
  return d.mean <= tolerance.mean && d.far <= tolerance.far;
}

// What the page's canvas shows now.
async function canvasPicture(page) {
  const { width, height, data } = await page.evaluate(() => {
    const c = document.getElementById("picture");
    const pixels = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let s = "";
    for (let i = 0; i < pixels.length; i += 4) {
      s += String.fromCharCode(pixels[i], pixels[i + 1], pixels[i + 2]);
    }
    return { width: c.width, height: c.height, data: btoa(s) };
  });
  return { width, height, rgb: Buffer.from(data, "base64") };
}

// Waits until what the canvas shows passes check(picture), which returns a
// measure with ok; fails with the closest measure seen (the smallest mean).
async function waitForCanvas(page, what, check) {
  const deadline = Date.now() + STAGE_TIMEOUT_MS;
  let best = null;
  for (;;) {
    const d = check(await canvasPicture(page));
    if (d.ok) return d;
    if (!best || d.mean < best.mean) best = d;
    if (Date.now() > deadline) assert.fail(`${what}: the page never showed it; closest: ${JSON.stringify(best)}`);
    await new Promise((r) => setTimeout(r, POLL_MS));
  }
}

// A check: the canvas, reduced, within tolerance of a reference on its
// first `rows` rows.
function like(reference, rows, tolerance) {
  return (shown) => {
    if (shown.width % reference.width || shown.height % reference.height) {
      return { ok: false, mean: Infinity, size: `${shown.width}x${shown.height}` };
    }
    const d = difference(reduce(shown, reference.width, reference.height), reference, rows, tolerance.farLevels);
    return { ok: within(d, tolerance), ...d, tolerance };
  };
}

// Our machine's pictures of the intro at the two stages: the backdrop faded
// in (12 s, the scroller running under it), and the last frame of a run
// given Esc at 14 s: the exit panel. The run has a terminal (script(1)) so
// that the panel goes on the screen, as it does for a caller.
function machineReferences(machine, dir) {
  const frames = path.join(dir, "frames") + "/";
  const command = [machine, "--headless", "-q", "--screenshot", `12:${dir}/backdrop.png`, "--keys", "esc@14",
    "--record-from", "15", "--record-size", "720x400", "--record", frames]
    .map((w) => `'${w.replace(/'/g, "'\\''")}'`).join(" ");
  const r = spawnSync("script", ["-qec", command, "/dev/null"], { encoding: "utf8" });
  assert.equal(r.status, 0, `our machine's run: ${r.stdout}${r.stderr}`);
  const last = fs.readdirSync(frames).filter((f) => f.endsWith(".png")).sort().pop();
  return {
    backdrop: reduce(readPng(path.join(dir, "backdrop.png")), 320, 200),
    panel: reduce(readPng(path.join(frames, last)), 80, 25),
  };
}

// The intro's screen: the backdrop on its first 182 lines, the scroller
// below. A check that the scroller's band shows some of its text (about
// a third of its width lit).
const BACKDROP_LINES = 182;
const SCROLLER_LIT_PIXELS = 1500;
function scrollerShows(shown) {
  const screen = reduce(shown, 320, 200);
  let lit = 0;
  for (let p = 320 * (BACKDROP_LINES + 1) * 3; p < screen.rgb.length; p += 3) {
    if (screen.rgb[p] + screen.rgb[p + 1] + screen.rgb[p + 2] > 96) lit++;
  }
  return { ok: lit >= SCROLLER_LIT_PIXELS, mean: -lit, lit };
}

// A check that the canvas shows a program's picture: a graphics mode's
// frame (not the 720 x 400 text screen the emulator starts in) with a
// share of its pixels lit.
const TEXT_SCREEN = "720x400";
const LIT_SHARE = 0.001;
function somethingShows(shown) {
  let lit = 0;
  for (let p = 0; p < shown.rgb.length; p += 3) {
    if (shown.rgb[p] + shown.rgb[p + 1] + shown.rgb[p + 2] > 96) lit++;
  }
  const share = lit / (shown.width * shown.height);
  const size = `${shown.width}x${shown.height}`;
  return { ok: size !== TEXT_SCREEN && share >= LIT_SHARE, mean: -share, share, size };
}

// The picture on the page: the 4:3 shape of a monitor (to a pixel), each
// of the emulated screen's pixels a sharp block.
async function pictureAtFourToThree(page, where) {
  const box = await page.locator("#picture").boundingBox();
  assert.ok(Math.abs(box.width - box.height * 4 / 3) <= 1, `${where}: ${box.width}x${box.height} is not 4:3`);
  assert.equal(await page.$eval("#picture", (c) => getComputedStyle(c).imageRendering), "pixelated");
}

async function startServer(dir) {
  // The README's command, on a port the system picks.
  const server = spawn("python3", ["-u", "-m", "http.server", "--bind", "127.0.0.1", "0"],
    { cwd: dir, stdio: ["ignore", "pipe", "pipe"] });
  const origin = await new Promise((resolve, reject) => {
    let said = "";
    server.stdout.on("data", (d) => {
      said += d;
      const m = /Serving HTTP on 127\.0\.0\.1 port (\d+)/.exec(said);
      if (m) resolve(`http://127.0.0.1:${m[1]}`);
    });
    server.on("exit", (code) => reject(new Error(`the web server ended (${code}): ${said}`)));
  });
  server.stderr.resume();
  return { server, origin };
}

function sameOrigin(url, origin) {
  if (url.startsWith("data:")) return true;          // no request leaves the page
  const u = new URL(url.startsWith("blob:") ? url.slice(5) : url);
  return u.origin === origin;
}

test(`the web page of ${path.basename(args.page)} in Chromium`, async (t) => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "web-page-test-"));
  const intro = Boolean(args.machine);
  const references = intro ? machineReferences(path.resolve(args.machine), work) : null;
  const html = fs.readFileSync(path.join(args.page, "index.html"), "utf8");
  const title = html.match(/<title>(.*)<\/title>/)[1];
  const policy = html.match(/http-equiv="Content-Security-Policy" content="([^"]*)"/)[1];

  const { server, origin } = await startServer(args.page);
  const browserArgs = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync"];
  if (process.getuid && process.getuid() === 0) browserArgs.push("--no-sandbox");
  const context = await chromium.launchPersistentContext(path.join(work, "profile"),
    { executablePath: onPath("chromium"), headless: true, args: browserArgs, viewport: { width: 1024, height: 800 } });
  t.after(async () => {
    await context.close();
    server.kill();
    fs.rmSync(work, { recursive: true, force: true });
  });

  const errors = [];
  const requests = [];
  const page = context.pages()[0] || await context.newPage();
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  page.on("pageerror", (e) => errors.push(String(e)));
  context.on("request", (r) => requests.push(r.url()));
  const shot = async (name) => {
    if (args.shots) await page.screenshot({ path: path.join(args.shots, name) });
  };

  await t.test("loads with its title and waits for a click", async () => {
    await page.goto(origin + "/");
    assert.equal(await page.title(), title.replace(/&amp;/g, "&"));
    await page.waitForSelector("#start", { state: "visible" });
    assert.equal(await page.getAttribute("body", "data-state"), "waiting");
    await shot("start.png");
  });

  await t.test(intro ? "after the click, the backdrop as our machine shows it, sound, the scroller"
    : "after the click, the program's picture and sound", async () => {
    await page.click("#start");
    await page.waitForSelector('body[data-state="running"]', { timeout: STAGE_TIMEOUT_MS });
    if (intro) {
      const d = await waitForCanvas(page, "the backdrop", like(references.backdrop, BACKDROP_LINES, TOLERANCE.picture));
      t.diagnostic(`picture: mean ${d.mean.toFixed(2)} levels, ${(100 * d.far).toFixed(2)} % far`);
    } else {
      const d = await waitForCanvas(page, "the program's picture", somethingShows);
      t.diagnostic(`picture: ${d.size}, ${(100 * d.share).toFixed(2)} % lit`);
    }
    await shot("running.png");
    await pictureAtFourToThree(page, "in the window");
    await page.click("#fullscreen");
    await page.waitForFunction(() => document.fullscreenElement && document.fullscreenElement.id === "screen");
    await pictureAtFourToThree(page, "fullscreen");
    await page.evaluate(() => document.exitFullscreen());
    await page.waitForFunction(() => !document.fullscreenElement);
    assert.equal(await page.getAttribute("body", "data-audio"), "running");
    await page.waitForSelector('body[data-sound="heard"]', { timeout: STAGE_TIMEOUT_MS });
    if (!intro) return;
    await waitForCanvas(page, "the scroller's text under the backdrop", scrollerShows);
    await shot("scroller.png");
  });

  if (intro) await t.test("Esc reaches the program: the exit panel", async () => {
    await page.keyboard.press("Escape");
    await page.waitForSelector(`body[data-frame="${TEXT_SCREEN}"]`, { timeout: STAGE_TIMEOUT_MS });
    const d = await waitForCanvas(page, "the exit panel", like(references.panel, 25, TOLERANCE.text));
    t.diagnostic(`panel: mean ${d.mean.toFixed(2)} levels, ${(100 * d.far).toFixed(2)} % far`);
    await shot("panel.png");
  });

  await t.test("no console error, no string run as code, and every request stays on its own server", () => {
    // The policy lets no script evaluate a string (only WebAssembly be
    // compiled), and the page ran with it.
    assert.match(policy, /script-src 'self' 'wasm-unsafe-eval';/);
    assert.deepEqual(errors, []);
    const away = requests.filter((u) => !sameOrigin(u, origin));
    assert.deepEqual(away, []);
    assert.ok(requests.some((u) => u.endsWith("/bundle.zip")), "the page loaded its bundle");
  });
});
