// tramuxm for JavaScript: the library compiled to WebAssembly, with the same
// frames to the bit as the native library and the tramuxm tool. Works in
// Node 18+ and in browsers (windows, workers, audio worklets) as a plain ES
// module; loads nothing but its own tramuxm.wasm.

/** The C API's error codes, by name. */
export const errorCodes = Object.freeze({
  ARGUMENT: -1,
  NO_MODULE: -2,
  OPEN: -3,
  SIGNATURE: -4,
  CHANNELS: -5,
  SAMPLES: -6,
  TRUNCATED: -7,
  SAMPLE_SIZE: -8,
  MEMORY: -9,
  POSITION: -10,
});

/** The kinds of event (player.pollEvent().kind), by name. */
export const eventKinds = Object.freeze({
  ROW: 1,       // a row starts: its first frame
  ORDER: 2,     // an order starts (before the event of its first row)
  PASS_END: 3,  // a pass ends: the frame after its last; order and row: the position played again
  SONG_END: 4,  // the song ends; order and row: where it stopped
});

/** A failure the library reports: .code is its TRAMUXM_ERROR_ code, .message its text. */
export class TramuxmError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'TramuxmError';
    this.code = code;
  }
}

// tramuxm_channel_state's fields, in web_channel_state's order.
const CHANNEL_STATE_FIELDS = ['sounding', 'note', 'instrument', 'sample', 'keyOff', 'period', 'periodOffset',
  'frequency', 'volume', 'volumeOffset', 'panning', 'volumeEnvelopeTick', 'volumeEnvelope',
  'panningEnvelopeTick', 'panningEnvelope', 'fadeout', 'finalVolume', 'finalPanning', 'gainLeft', 'gainRight',
  'samplePoint', 'sampleFraction', 'direction', 'globalVolume'];

const MIN_RATE = 345;
const MAX_RATE = 400000;
// Bytes of the scratch area for records and texts (see web/bindings.c).
const SCRATCH_BYTES = 1024;

// ---- Loading the WebAssembly ----------------------------------------------

const isNode = typeof process === 'object' && process !== null && typeof process.versions?.node === 'string';

async function wasmBytesFromUrl(url) {
  if (url.protocol === 'file:' && isNode) {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`tramuxm: cannot load ${url}: HTTP ${response.status}`);
  return response.arrayBuffer();
}

async function compile(source) {
  if (source instanceof WebAssembly.Module) return source;
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return WebAssembly.compile(source);
  const url = source === undefined ? new URL('./tramuxm.wasm', import.meta.url) : new URL(String(source), globalThis.location?.href);
  return WebAssembly.compile(await wasmBytesFromUrl(url));
}

// The system calls the C library could make. Modules come from memory here,
// so file access answers "not supported" and there is no environment.
function importsFor(state) {
  const ENOSYS = 52;
  const unsupported = () => -ENOSYS;
  return {
    env: {
      emscripten_notify_memory_growth: () => {},
      __syscall_fstat64: unsupported,
      __syscall_stat64: unsupported,
      __syscall_fstatat64: unsupported,
      __syscall_lstat64: unsupported,
      __syscall_openat: unsupported,
      __syscall_fcntl64: unsupported,
      __syscall_ioctl: unsupported,
    },
    wasi_snapshot_preview1: new Proxy({
      proc_exit: (code) => { throw new WebAssembly.RuntimeError(`tramuxm: aborted (${code})`); },
      environ_sizes_get: (countOut, sizeOut) => {
        const view = new DataView(state.exports.memory.buffer);
        view.setUint32(countOut, 0, true);
        view.setUint32(sizeOut, 0, true);
        return 0;
      },
      environ_get: () => 0,
    }, { get: (table, name) => table[name] ?? (() => ENOSYS) }),
  };
}

let runtimePromise = null;

/**
 * Loads and instantiates the WebAssembly once; later calls give the same
 * object. options.wasm may be a WebAssembly.Module, its bytes or a URL
 * (default: tramuxm.wasm beside this file).
 */
export function initialize(options = {}) {
  if (runtimePromise === null) {
    runtimePromise = (async () => {
      const module = await compile(options.wasm);
      const state = { exports: null };
      const instance = await WebAssembly.instantiate(module, importsFor(state));
      state.exports = instance.exports;
      return makeRuntime(instance.exports, module);
    })();
    runtimePromise.catch(() => { runtimePromise = null; });
  }
  return runtimePromise;
}

// ---- Text ----------------------------------------------------------------

// UTF-8 bytes to a string; TextDecoder where there is one (audio worklets
// have none).
const decoder = typeof TextDecoder === 'function' ? new TextDecoder() : null;
function utf8ToString(bytes) {
  if (decoder !== null) return decoder.decode(bytes);
  let text = '';
  for (let i = 0; i < bytes.length;) {
    const b = bytes[i++];
    let point = b;
    if (b >= 0xf0) point = ((b & 7) << 18) | ((bytes[i++] & 63) << 12) | ((bytes[i++] & 63) << 6) | (bytes[i++] & 63);
    else if (b >= 0xe0) point = ((b & 15) << 12) | ((bytes[i++] & 63) << 6) | (bytes[i++] & 63);
    else if (b >= 0xc0) point = ((b & 31) << 6) | (bytes[i++] & 63);
    text += String.fromCodePoint(point);
  }
  return text;
}

// ---- Arguments -----------------------------------------------------------

function integer(value, what) {
  if (typeof value !== 'number') throw new TypeError(`tramuxm: ${what} must be a number`);
  if (!Number.isInteger(value) || value < -0x80000000 || value > 0x7fffffff) {
    throw new RangeError(`tramuxm: ${what} must be a whole number in the int32 range`);
  }
  return value;
}

function number(value, what) {
  if (typeof value !== 'number') throw new TypeError(`tramuxm: ${what} must be a number`);
  return value;
}

function frameArray(frames, type, what) {
  if (!(frames instanceof type)) throw new TypeError(`tramuxm: ${what} must be a ${type.name}`);
  if (frames.length % 2 !== 0) throw new RangeError(`tramuxm: ${what} must hold two values a frame (an even length)`);
  return frames.length / 2;
}

// ---- The runtime ---------------------------------------------------------

function makeRuntime(wasm, module) {
  wasm._initialize?.();
  let heap = new Uint8Array(wasm.memory.buffer);
  // Views of the memory, renewed when it grows.
  const bytes = () => (heap.buffer === wasm.memory.buffer ? heap : (heap = new Uint8Array(wasm.memory.buffer)));
  const floats = () => new Float32Array(bytes().buffer);
  const doubles = () => new Float64Array(bytes().buffer);
  const ints = () => new Int32Array(bytes().buffer);

  const scratch = wasm.malloc(SCRATCH_BYTES);
  if (scratch === 0) throw new TramuxmError(errorCodes.MEMORY, 'out of memory');
  // Records at its start, and two texts of up to WEB_TEXT_SIZE (67) bytes
  // each, in 128 bytes from 512 on.
  const textA = scratch + 512;
  const textB = textA + 128;

  function cString(pointer) {
    const memory = bytes();
    let end = pointer;
    while (memory[end] !== 0) ++end;
    return utf8ToString(memory.subarray(pointer, end));
  }

  const effectNames = new Map();
  function effectName(code) {
    if (!effectNames.has(code)) {
      const pointer = wasm.tramuxm_effect_name(code);
      effectNames.set(code, pointer === 0 ? null : cString(pointer));
    }
    return effectNames.get(code);
  }

  const errorTexts = new Map();
  function errorText(code) {
    if (!errorTexts.has(code)) errorTexts.set(code, cString(wasm.tramuxm_error_text(code)));
    return errorTexts.get(code);
  }
  function fail(code) {
    return new TramuxmError(code, errorText(code));
  }
  // A status or count from the library: itself, or the error it means.
  function check(result) {
    if (result < 0) throw fail(result);
    return result;
  }

  // One growing buffer in the WebAssembly memory for the frames of a call.
  let buffer = 0;
  let bufferBytes = 0;
  function room(size) {
    if (size > bufferBytes) {
      if (buffer !== 0) wasm.free(buffer);
      buffer = wasm.malloc(size);
      bufferBytes = buffer === 0 ? 0 : size;
      if (buffer === 0) throw fail(errorCodes.MEMORY);
    }
    return buffer;
  }

  const released = typeof FinalizationRegistry === 'function'
    ? new FinalizationRegistry((handle) => wasm.tramuxm_destroy(handle))
    : null;
  const releasedModules = typeof FinalizationRegistry === 'function'
    ? new FinalizationRegistry((handle) => wasm.tramuxm_module_release(handle))
    : null;

  // size bytes of the WebAssembly memory, for the call given (their address).
  function withRoom(size, call) {
    const pointer = wasm.malloc(size);
    if (pointer === 0) throw fail(errorCodes.MEMORY);
    try {
      return call(pointer);
    } finally {
      wasm.free(pointer);
    }
  }

  // Bytes in the WebAssembly memory, for the call given (their address and
  // count): a module's for a load, a tracker name's.
  function withBytes(data, call) {
    let view;
    if (data instanceof ArrayBuffer) view = new Uint8Array(data);
    else if (ArrayBuffer.isView(data)) view = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    else throw new TypeError('tramuxm: a module comes as a Uint8Array or an ArrayBuffer');
    return withRoom(Math.max(1, view.length), (pointer) => {
      bytes().set(view, pointer);
      return call(pointer, view.length);
    });
  }

  /** A module loaded once, which any number of players play (player.useModule). */
  class Module {
    #handle;

    constructor(data) {
      this.#handle = withBytes(data, (pointer, size) => {
        const handle = wasm.tramuxm_module_load_memory(pointer, size, scratch);
        if (handle === 0) throw fail(ints()[scratch >> 2]);
        return handle;
      });
      releasedModules?.register(this, this.#handle, this);
    }

    /** Lets go of this hold; players that use the module play on. */
    release() {
      if (this.#handle === 0) return;
      releasedModules?.unregister(this);
      wasm.tramuxm_module_release(this.#handle);
      this.#handle = 0;
    }

    static handleOf(module) {
      if (!(module instanceof Module)) throw new TypeError('tramuxm: useModule takes a Module');
      if (module.#handle === 0) throw fail(errorCodes.ARGUMENT);  // released: as a null module
      return module.#handle;
    }
  }

  class Player {
    #handle;

    /** A player mixing at rate Hz (345..400000). */
    constructor(rate) {
      if (typeof rate !== 'number' || !Number.isInteger(rate) || rate < MIN_RATE || rate > MAX_RATE) {
        throw new RangeError(`tramuxm: the rate must be a whole number of Hz from ${MIN_RATE} to ${MAX_RATE}`);
      }
      this.#handle = wasm.tramuxm_create(rate);
      if (this.#handle === 0) throw fail(errorCodes.MEMORY);
      this.rate = rate;
      released?.register(this, this.#handle, this);
    }

    #live() {
      if (this.#handle === 0) throw fail(errorCodes.ARGUMENT);  // destroyed: as a null player
      return this.#handle;
    }

    /** Frees the player; it cannot be used afterwards. */
    destroy() {
      if (this.#handle === 0) return;
      released?.unregister(this);
      wasm.tramuxm_destroy(this.#handle);
      this.#handle = 0;
    }

    /** Loads a module from a Uint8Array, an ArrayBuffer or another view of bytes. */
    load(data) {
      const handle = this.#live();
      withBytes(data, (pointer, size) => check(wasm.tramuxm_load_memory(handle, pointer, size)));
    }

    /** Plays a shared Module from its start, as after a load (the module keeps its own holds). */
    useModule(module) {
      check(wasm.tramuxm_use_module(this.#live(), Module.handleOf(module)));
    }

    /** Fills frames (2 x n floats, left then right) and gives the frames written: n until the song ends, fewer once, then 0. */
    render(frames) {
      const handle = this.#live();
      const count = frameArray(frames, Float32Array, 'render\'s frames');
      const pointer = room(count * 8);
      const written = check(wasm.web_render_float(handle, pointer, count));
      frames.set(floats().subarray(pointer >> 2, (pointer >> 2) + 2 * written));
      return written;
    }

    /** The same frames as 16-bit samples (2 x n values), rounded and clipped; the frames written. */
    renderS16(frames) {
      const handle = this.#live();
      const count = frameArray(frames, Int16Array, 'renderS16\'s frames');
      const pointer = room(count * 4);
      const written = check(wasm.web_render_s16(handle, pointer, count));
      frames.set(new Int16Array(bytes().buffer, pointer, 2 * written));
      return written;
    }

    /**
     * Renders the mix into mix (a Float32Array of 2 x n floats, or null) and
     * channel c alone into stems[c] (the same length, or null), in one pass;
     * the frames written.
     */
    renderStems(mix, stems) {
      const handle = this.#live();
      if (!Array.isArray(stems) || stems.length > 32) throw new TypeError('tramuxm: renderStems takes an array of at most 32 stems');
      let count = -1;
      for (const array of [mix, ...stems]) {
        if (array === null || array === undefined) continue;
        const n = frameArray(array, Float32Array, 'each of renderStems\'s arrays');
        if (count >= 0 && n !== count) throw new RangeError('tramuxm: renderStems\'s arrays must have the same length');
        count = n;
      }
      if (count < 0) return 0;
      const wanted = stems.map((s) => s !== null && s !== undefined);
      const arrays = 1 + wanted.filter(Boolean).length;
      const pointer = room(arrays * count * 8 + 4 * stems.length);
      const table = pointer + arrays * count * 8;
      let next = pointer + count * 8;
      const places = stems.map((_, c) => (wanted[c] ? (next += count * 8) - count * 8 : 0));
      ints().set(places, table >> 2);
      const mixPointer = mix ? pointer : 0;
      const written = check(wasm.web_render_stems(handle, mixPointer, table, stems.length, count));
      const memory = floats();
      if (mix) mix.set(memory.subarray(pointer >> 2, (pointer >> 2) + 2 * written));
      stems.forEach((stem, c) => {
        if (wanted[c]) stem.set(memory.subarray(places[c] >> 2, (places[c] >> 2) + 2 * written));
      });
      return written;
    }

    /** Goes to round(seconds x rate), frame-exact. */
    seek(seconds) {
      check(wasm.tramuxm_seek_seconds(this.#live(), number(seconds, 'seconds')));
    }

    /** Goes to where one pass first plays row of order. */
    seekPosition(order, row) {
      check(wasm.tramuxm_seek_position(this.#live(), integer(order, 'order'), integer(row, 'row')));
    }

    /** Mutes (true) or unmutes (false) channel 0..31. */
    mute(channel, muted = true) {
      check(wasm.tramuxm_mute_channel(this.#live(), integer(channel, 'channel'), muted ? 1 : 0));
    }

    /** Plays the song count times more after its first pass (-1: for ever). */
    setRepeat(count) {
      check(wasm.tramuxm_set_repeat(this.#live(), integer(count, 'count')));
    }

    /** The gain of the output (1 as loaded; 0 or more). */
    setVolume(gain) {
      check(wasm.tramuxm_set_volume(this.#live(), number(gain, 'gain')));
    }

    /** A factor 0..1 on everything channel 0..31 plays, from its next tick (0: as muted). */
    setChannelVolume(channel, volume) {
      check(wasm.tramuxm_set_channel_volume(this.#live(), integer(channel, 'channel'), number(volume, 'volume')));
    }

    /** The tempo factor, 0.25..4: ticks last 1/factor as long, the pitch stays. */
    setTempoFactor(factor) {
      check(wasm.tramuxm_set_tempo_factor(this.#live(), number(factor, 'factor')));
    }

    /** The pitch factor, 0.25..4: every voice steps factor times as fast, the tempo stays. */
    setPitchFactor(factor) {
      check(wasm.tramuxm_set_pitch_factor(this.#live(), number(factor, 'factor')));
    }

    /**
     * The oldest event not taken yet, { kind, order, row, frame } (kind one
     * of eventKinds), once the frames before it are rendered; null when none
     * is left.
     */
    pollEvent() {
      if (check(wasm.web_poll_event(this.#live(), scratch)) === 0) return null;
      const d = doubles().subarray(scratch >> 3, (scratch >> 3) + 4);
      return { kind: d[0], order: d[1], row: d[2], frame: d[3] };
    }

    /** The stereo width, 0..200 percent (100 as created). */
    setStereo(percent) {
      check(wasm.tramuxm_set_stereo(this.#live(), integer(percent, 'percent')));
    }

    /** After the repeats, plays on for seconds (0..86400) while fading to silence. */
    setFade(seconds) {
      check(wasm.tramuxm_set_fade(this.#live(), number(seconds, 'seconds')));
    }

    /** The frames mixed at a time, 1..1048576 (1024 as created). */
    setBlock(frames) {
      check(wasm.tramuxm_set_block(this.#live(), integer(frames, 'frames')));
    }

    /** The subsongs: [{ startOrder, passFrames, passSeconds, passCut }, ...]. */
    get subsongs() {
      const handle = this.#live();
      const count = check(wasm.tramuxm_count_subsongs(handle));
      const list = [];
      for (let i = 0; i < count; ++i) {
        check(wasm.web_subsong(handle, i, scratch));
        const d = doubles().subarray(scratch >> 3, (scratch >> 3) + 4);
        list.push({ startOrder: d[0], passFrames: d[1], passSeconds: d[2], passCut: d[3] !== 0 });
      }
      return list;
    }

    /** Plays subsong 0..count-1 from its start. */
    selectSubsong(subsong) {
      check(wasm.tramuxm_select_subsong(this.#live(), integer(subsong, 'subsong')));
    }

    /** The loaded module's facts. */
    get info() {
      const handle = this.#live();
      check(wasm.web_info(handle, scratch, textA, textB));
      const d = doubles().subarray(scratch >> 3, (scratch >> 3) + 13);
      return {
        name: cString(textA),
        tracker: cString(textB),
        channels: d[0],
        orders: d[1],
        restart: d[2],
        patterns: d[3],
        instruments: d[4],
        samples: d[5],
        linear: d[6] !== 0,
        speed: d[7],
        bpm: d[8],
        passFrames: d[9],
        passSeconds: d[10],
        passCut: d[11] !== 0,
        codePage: d[12],
        message: this.#message(handle),
      };
    }

    #message(handle) {
      const size = check(wasm.tramuxm_get_message(handle, 0, 0)) + 1;
      return withRoom(size, (pointer) => {
        check(wasm.tramuxm_get_message(handle, pointer, size));
        return cString(pointer);
      });
    }

    /** How the module is made and one pass plays (costs a pass of the song's timing). */
    get details() {
      check(wasm.web_details(this.#live(), scratch));
      const d = doubles().subarray(scratch >> 3, (scratch >> 3) + 6);
      return { version: d[0], passRows: d[1], exactTempoSeconds: d[2], endOrder: d[3], endRow: d[4], endlessLoop: d[5] !== 0 };
    }

    /** The effects the order table's patterns use: [{ code, name }] in rising order of code (see the C API). */
    get effects() {
      const handle = this.#live();
      const count = check(wasm.tramuxm_get_effects(handle, 0, 0));
      return withRoom(4 * Math.max(1, count), (pointer) => {
        check(wasm.tramuxm_get_effects(handle, pointer, count));
        return Array.from(ints().subarray(pointer >> 2, (pointer >> 2) + count), (code) => ({ code, name: effectName(code) }));
      });
    }

    /** Plays on to the start of the next tick and runs it (tracing); true when a tick ran, false at the end. */
    stepTick() {
      return check(wasm.tramuxm_step_tick(this.#live())) === 1;
    }

    /** What channel 0..31 does now (after stepTick: what that tick set). */
    channelState(channel) {
      check(wasm.web_channel_state(this.#live(), integer(channel, 'channel'), scratch));
      const d = doubles().subarray(scratch >> 3, (scratch >> 3) + CHANNEL_STATE_FIELDS.length);
      const state = {};
      CHANNEL_STATE_FIELDS.forEach((field, i) => { state[field] = d[i]; });
      state.sounding = state.sounding !== 0;
      state.keyOff = state.keyOff !== 0;
      return state;
    }

    /** The pattern number that order 0..orders-1 plays. */
    order(order) {
      return check(wasm.tramuxm_get_order(this.#live(), integer(order, 'order')));
    }

    /** Where playback is. */
    get position() {
      check(wasm.web_position(this.#live(), scratch));
      const d = doubles().subarray(scratch >> 3, (scratch >> 3) + 8);
      return { order: d[0], row: d[1], tick: d[2], frame: d[3], seconds: d[4], endFrame: d[5], speed: d[6], bpm: d[7] };
    }

    /** The rows of the pattern that order plays. */
    patternRows(order) {
      return check(wasm.tramuxm_get_pattern_rows(this.#live(), integer(order, 'order')));
    }

    /** One cell of the pattern that order plays. */
    cell(order, row, channel) {
      check(wasm.web_cell(this.#live(), integer(order, 'order'), integer(row, 'row'), integer(channel, 'channel'), scratch));
      const c = ints().subarray(scratch >> 2, (scratch >> 2) + 5);
      return { note: c[0], instrument: c[1], volume: c[2], effect: c[3], parameter: c[4] };
    }

    /** Instrument 0..instruments-1: { name, samples }. */
    instrument(instrument) {
      const samples = check(wasm.web_instrument(this.#live(), integer(instrument, 'instrument'), textA));
      return { name: cString(textA), samples };
    }

    /** Sample 0..samples-1 of an instrument. */
    sample(instrument, sample) {
      check(wasm.web_sample(this.#live(), integer(instrument, 'instrument'), integer(sample, 'sample'), scratch, textA));
      const d = doubles().subarray(scratch >> 3, (scratch >> 3) + 9);
      return {
        name: cString(textA),
        length: d[0],
        loopStart: d[1],
        loopLength: d[2],
        loopMode: d[3],
        bits: d[4],
        volume: d[5],
        finetune: d[6],
        panning: d[7],
        relativeNote: d[8],
      };
    }

    /** How loud channel 0..31 sounds now, 0..1. */
    channelLevel(channel) {
      return check(wasm.web_channel_level(this.#live(), integer(channel, 'channel')));
    }
  }

  return Object.freeze({
    version: cString(wasm.tramuxm_version()),
    Player,
    Module,
    TramuxmError,
    errorCodes,
    eventKinds,
    errorText,
    /** An effect code's name ("tone portamento", ...), null for one that does nothing. */
    effectName,
    /** The code page (437 or 1252) of the texts of a module whose tracker name is given. */
    codePageOfTracker(tracker) {
      if (typeof tracker !== 'string') throw new TypeError('tramuxm: the tracker name must be a string');
      const encoded = new TextEncoder().encode(tracker);
      return withBytes(encoded, (pointer, size) => check(wasm.tramuxm_code_page_of_tracker(pointer, size)));
    },
    /** The compiled WebAssembly, to hand to a worker or an audio worklet's initialize({ wasm }). */
    wasmModule: module,
  });
}
