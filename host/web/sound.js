"use strict";
// The audio worklet of the page: plays the blocks of samples the emulated PC
// makes, at its own rate, through the page's audio context at the context's
// rate (linear interpolation between samples). A short queue absorbs the
// blocks' uneven arrival; when it runs dry the output is silence, and when
// it grows past MAX_QUEUE_SECONDS the oldest samples go, so the sound never
// lags far behind the picture.
const MAX_QUEUE_SECONDS = 0.25;

class ProgramSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.blocks = [];
    this.queued = 0;
    this.offset = 0;      // position in blocks[0], in source samples (fractional)
    this.step = 1;        // source samples per output sample
    this.port.onmessage = (e) => {
      if (e.data instanceof Float32Array) {
        this.blocks.push(e.data);
        this.queued += e.data.length;
        this.trim();
      } else if (e.data && e.data.rate) {
        this.step = e.data.rate / sampleRate;
      }
    };
  }

  trim() {
    const most = MAX_QUEUE_SECONDS * sampleRate * this.step;
    while (this.blocks.length > 1 && this.queued - this.blocks[0].length > most) {
      this.queued -= this.blocks.shift().length;
      this.offset = 0;
    }
  }

  sample(i) {
    let b = 0;
    while (b < this.blocks.length && i >= this.blocks[b].length) {
      i -= this.blocks[b].length;
      b++;
    }
    return b < this.blocks.length ? this.blocks[b][i] : null;
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    for (let n = 0; n < out.length; n++) {
      const i = Math.floor(this.offset);
      const a = this.sample(i);
      const b = this.sample(i + 1);
      if (a === null || b === null) {
        out.fill(0, n);
        break;
      }
      const t = this.offset - i;
      out[n] = a + (b - a) * t;
      this.offset += this.step;
      while (this.blocks.length && this.offset >= this.blocks[0].length) {
        this.offset -= this.blocks[0].length;
        this.queued -= this.blocks.shift().length;
      }
    }
    return true;
  }
}

registerProcessor("program-sound", ProgramSound);
