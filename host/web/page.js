"use strict";
// The page's player: a click starts the sound (browsers allow it only after
// a gesture) and the emulated PC, which runs the program of bundle.zip in a
// worker. Its frames go to the canvas, its sound to an audio worklet, and
// the keys of the page to the PC's keyboard. Everything it loads comes from
// this folder.
//
// The body's data attributes say where it is, for a person with the
// browser's inspector and for the page's test: data-state (waiting,
// loading, running, ended, error), data-audio (the audio context's state),
// data-sound ("heard" once a block of sound that is not silence arrived)
// and data-frame (the emulated screen's size, WxH).
(function () {
  const BUNDLE = "bundle.zip";
  const EMULATOR_FOLDER = "emulator/";
  const EMULATOR_SCRIPT = "wdosbox.js";
  const SOUND_WORKLET = "sound.js";

  // Browser key positions (KeyboardEvent.code) to the emulator's key
  // numbers: printable keys by their ASCII capital, the others from 256 on.
  const KEYS = {
    Space: 32, Quote: 39, Comma: 44, Minus: 45, Period: 46, Slash: 47,
    Semicolon: 59, Equal: 61, BracketLeft: 91, Backslash: 92, BracketRight: 93,
    Backquote: 96,
    Escape: 256, Enter: 257, Tab: 258, Backspace: 259, Insert: 260, Delete: 261,
    ArrowRight: 262, ArrowLeft: 263, ArrowDown: 264, ArrowUp: 265,
    PageUp: 266, PageDown: 267, Home: 268, End: 269,
    CapsLock: 280, ScrollLock: 281, NumLock: 282, PrintScreen: 283, Pause: 284,
    NumpadDecimal: 330, NumpadDivide: 331, NumpadMultiply: 332,
    NumpadSubtract: 333, NumpadAdd: 334, NumpadEnter: 335, NumpadEqual: 336,
    ShiftLeft: 340, ControlLeft: 341, AltLeft: 342,
    ShiftRight: 344, ControlRight: 345, AltRight: 346,
  };
  for (let c = 65; c <= 90; c++) KEYS["Key" + String.fromCharCode(c)] = c;
  for (let d = 0; d <= 9; d++) {
    KEYS["Digit" + d] = 48 + d;
    KEYS["Numpad" + d] = 320 + d;
  }
  for (let f = 1; f <= 12; f++) KEYS["F" + f] = 289 + f;

  const body = document.body;
  const screen = document.getElementById("screen");
  const canvas = document.getElementById("picture");
  const context2d = canvas.getContext("2d", { alpha: false });
  const message = document.getElementById("message");
  let machine = null;
  const held = new Set();

  function say(text) {
    message.textContent = text;
  }

  function fail(what, error) {
    body.dataset.state = "error";
    say(what + ": " + (error && error.message ? error.message : error));
    console.error(what, error);
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else {
      screen.requestFullscreen().catch((e) => say("no fullscreen: " + e.message));
    }
  }

  // A frame as the emulator hands it over (RGB or RGBA bytes) onto the canvas,
  // whose size follows the emulated screen's; the page's CSS scales it to 4:3.
  function showFrame(rgb, rgba) {
    const w = machine.width();
    const h = machine.height();
    const size = w + "x" + h;
    if (body.dataset.frame !== size) {
      canvas.width = w;
      canvas.height = h;
      body.dataset.frame = size;
    }
    const image = context2d.createImageData(w, h);
    const out = image.data;
    if (rgba) {
      out.set(rgba.subarray(0, out.length));
    } else if (rgb) {
      for (let i = 0, j = 0; j < out.length; i += 3, j += 4) {
        out[j] = rgb[i];
        out[j + 1] = rgb[i + 1];
        out[j + 2] = rgb[i + 2];
        out[j + 3] = 255;
      }
    } else {
      return;
    }
    context2d.putImageData(image, 0, 0);
  }

  function key(event, down) {
    if (body.dataset.state !== "running") return;
    if (down && (event.code === "F11" || (event.code === "Enter" && event.altKey))) {
      event.preventDefault();
      toggleFullscreen();
      return;
    }
    const code = KEYS[event.code];
    if (code === undefined) return;
    event.preventDefault();
    if (down && event.repeat) return;
    if (down) held.add(code); else held.delete(code);
    machine.sendKeyEvent(code, down);
  }

  // Keys still down when the page loses the focus are let go, so that none
  // sticks in the emulated keyboard.
  function releaseAll() {
    if (!machine) return;
    for (const code of held) machine.sendKeyEvent(code, false);
    held.clear();
  }

  async function startSound(audio) {
    await audio.audioWorklet.addModule(SOUND_WORKLET);
    const node = new AudioWorkletNode(audio, "program-sound", { outputChannelCount: [1] });
    node.connect(audio.destination);
    return node;
  }

  // A file of the page's folder; a failed request is an error.
  async function fetchFile(name) {
    const r = await fetch(name);
    if (!r.ok) throw new Error(name + ": " + r.status + " " + r.statusText);
    return r;
  }

  // The emulator's loader runs its emulator script by fetching the text
  // of emulator/wdosbox.js and evaluating it, which the page's policy
  // forbids (it allows no string to be run as code). The page has run that
  // same file as a script of its own (index.html), which defined what the
  // evaluation would define, so the evaluation of exactly that text is
  // left out; any other string goes to the browser's eval, and the policy
  // stops it.
  async function skipEmulatorScriptEval() {
    const text = await (await fetchFile(EMULATOR_FOLDER + EMULATOR_SCRIPT)).text();
    const browserEval = window.eval;
    window.eval = function (code) {
      if (code === text && typeof WDOSBOX === "function") return undefined;
      return browserEval(code);
    };
  }

  async function start() {
    body.dataset.state = "loading";
    say("loading ...");
    // Made inside the click, so that the browser lets it play.
    const audio = new AudioContext();
    const showAudio = () => { body.dataset.audio = audio.state; };
    audio.onstatechange = showAudio;
    showAudio();
    audio.resume().catch((e) => fail("sound", e));
    try {
      const [node, bundle] = await Promise.all([
        startSound(audio),
        fetchFile(BUNDLE).then((r) => r.arrayBuffer()),
        skipEmulatorScriptEval(),
      ]);
      emulators.pathPrefix = new URL(EMULATOR_FOLDER, location.href).href;
      machine = await emulators.dosboxWorker(new Uint8Array(bundle));
      node.port.postMessage({ rate: machine.soundFrequency() });
      const events = machine.events();
      events.onFrame(showFrame);
      events.onSoundPush((samples) => {
        if (body.dataset.sound !== "heard" && samples.some((s) => s !== 0)) {
          body.dataset.sound = "heard";
        }
        node.port.postMessage(samples);
      });
      events.onExit(() => { body.dataset.state = "ended"; });
      body.dataset.state = "running";
      say("");
      canvas.focus();
    } catch (e) {
      fail("the program could not start", e);
    }
  }

  document.getElementById("start").addEventListener("click", start, { once: true });
  // The button gives the focus back to the picture, so that Space or Enter
  // go to the program rather than pressing the button again.
  document.getElementById("fullscreen").addEventListener("click", () => {
    toggleFullscreen();
    canvas.focus();
  });
  window.addEventListener("keydown", (e) => key(e, true));
  window.addEventListener("keyup", (e) => key(e, false));
  window.addEventListener("blur", releaseAll);
})();
