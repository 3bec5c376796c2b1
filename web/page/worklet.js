// The audio thread's side of the player page: a processor that renders the
// module with tramuxm in the audio thread, 128 frames at a time, and tells
// the page what it rendered (song frame, order, row, tempo, channel levels)
// tagged with the context frame at which those frames are heard, so that the
// page can draw what is heard now.
import { initialize } from './tramuxm.js';

const QUANTUM = 128;
// A report every this many quanta (about 6 ms at 44.1 kHz).
const REPORT_EVERY = 2;

class TramuxmProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.player = null;
    // The loaded module's channels, read once at its load (info is costly).
    this.channels = 0;
    this.paused = false;
    this.ended = false;
    this.frames = new Float32Array(2 * QUANTUM);
    this.quanta = 0;
    this.muted = [];
    this.pending = [];
    this.port.onmessage = (event) => this.receive(event.data);
    initialize({ wasm: options.processorOptions.wasm }).then((tramuxm) => {
      this.tramuxm = tramuxm;
      for (const message of this.pending) this.receive(message);
      this.pending = null;
      this.port.postMessage({ type: 'ready' });
    }, (error) => this.port.postMessage({ type: 'failed', message: String(error) }));
  }

  receive(message) {
    if (this.pending !== null) {
      this.pending.push(message);
      return;
    }
    try {
      this.apply(message);
    } catch (error) {
      this.port.postMessage({ type: 'failed', message: error.message, code: error.code });
    }
  }

  apply(message) {
    const player = this.player;
    if (message.settings?.muted) this.muted = message.settings.muted;
    switch (message.type) {
      case 'load': {
        const next = new this.tramuxm.Player(sampleRate);
        let channels;
        try {
          next.load(message.bytes);
          channels = next.info.channels;
          applySettings(next, message.settings);
          if (message.seconds) next.seek(message.seconds);
        } catch (error) {
          next.destroy();
          throw error;
        }
        player?.destroy();
        this.player = next;
        this.channels = channels;
        this.ended = false;
        this.paused = Boolean(message.paused);
        this.muted = message.settings?.muted ?? [];
        this.port.postMessage({ type: 'loaded', id: message.id });
        break;
      }
      case 'seek':
        if (!player) break;
        player.seek(message.seconds);
        this.ended = false;
        break;
      case 'subsong':
        if (!player) break;
        player.selectSubsong(message.subsong);
        applySettings(player, message.settings);
        this.ended = false;
        break;
      case 'settings':
        if (player) applySettings(player, message.settings);
        break;
      case 'pause':
        this.paused = message.paused;
        break;
      case 'unload':
        player?.destroy();
        this.player = null;
        this.channels = 0;
        break;
    }
  }

  process(inputs, outputs) {
    const output = outputs[0];
    const left = output[0];
    const right = output[1] ?? output[0];
    const player = this.player;
    if (player === null || this.paused || this.ended) {
      left.fill(0);
      right.fill(0);
      if (player !== null && this.paused && ++this.quanta % 16 === 0) this.report(player);
      return true;
    }
    const n = left.length;
    const frames = n === QUANTUM ? this.frames : new Float32Array(2 * n);
    const written = player.render(frames);
    for (let i = 0; i < written; ++i) {
      left[i] = frames[2 * i];
      right[i] = frames[2 * i + 1];
    }
    left.fill(0, written);
    right.fill(0, written);
    if (written < n) {
      this.ended = true;
      this.report(player);
      this.port.postMessage({ type: 'ended', at: currentFrame + written });
    } else if (++this.quanta % REPORT_EVERY === 0) {
      this.report(player);
    }
    return true;
  }

  // What the frames rendered last end with, heard at the context frame given.
  report(player) {
    const position = player.position;
    const channels = this.channels;
    const levels = new Float32Array(channels);
    // A muted channel's voices play on silently: its meter shows nothing.
    for (let c = 0; c < channels; ++c) levels[c] = this.muted[c] ? 0 : player.channelLevel(c);
    this.port.postMessage({
      type: 'position',
      at: currentFrame + QUANTUM,
      frame: position.frame,
      order: position.order,
      row: position.row,
      speed: position.speed,
      bpm: position.bpm,
      levels,
    });
  }
}

// Settings the page chose: gain, stereo width, repeats, fade, muted channels.
export function applySettings(player, settings) {
  if (!settings) return;
  if (settings.block !== undefined) player.setBlock(settings.block);
  if (settings.volume !== undefined) player.setVolume(settings.volume);
  if (settings.stereo !== undefined) player.setStereo(settings.stereo);
  if (settings.repeat !== undefined) player.setRepeat(settings.repeat);
  if (settings.fade !== undefined) player.setFade(settings.fade);
  if (settings.muted) settings.muted.forEach((muted, channel) => player.mute(channel, muted));
}

registerProcessor('tramuxm', TramuxmProcessor);
