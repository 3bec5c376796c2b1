// tramuxm: plays FastTracker 2 XM modules, exactly to the bit (WebAssembly).

/** The C API's error codes, by name. */
export declare const errorCodes: Readonly<{
  ARGUMENT: -1;
  NO_MODULE: -2;
  OPEN: -3;
  SIGNATURE: -4;
  CHANNELS: -5;
  SAMPLES: -6;
  TRUNCATED: -7;
  SAMPLE_SIZE: -8;
  MEMORY: -9;
  POSITION: -10;
}>;

/** The kinds of event, by name. */
export declare const eventKinds: Readonly<{ ROW: 1; ORDER: 2; PASS_END: 3; SONG_END: 4 }>;

/** What happened where in the frames rendered. */
export interface PlayEvent {
  /** One of eventKinds. */
  kind: number;
  order: number;
  row: number;
  /** The output frame at which it happens, counted as position.frame. */
  frame: number;
}

/** A failure the library reports. */
export declare class TramuxmError extends Error {
  /** The negative TRAMUXM_ERROR_ code. */
  readonly code: number;
  /** The library's text for the code, such as "wrong signature". */
  readonly message: string;
  constructor(code: number, message: string);
}

export interface InitializeOptions {
  /** The WebAssembly: a compiled module, its bytes, or a URL (default: tramuxm.wasm beside tramuxm.js). */
  wasm?: WebAssembly.Module | ArrayBuffer | ArrayBufferView | string | URL;
}

/** What a module is. Texts are UTF-8 strings decoded from the module's code page. */
export interface ModuleInfo {
  name: string;
  tracker: string;
  channels: number;
  orders: number;
  restart: number;
  patterns: number;
  instruments: number;
  samples: number;
  linear: boolean;
  speed: number;
  bpm: number;
  /** Frames of one pass of the subsong playing, at the player's rate. */
  passFrames: number;
  passSeconds: number;
  /** True: the song does not end within 30 minutes; a pass is cut there. */
  passCut: boolean;
  /** The code page of the module's texts: 437 (DOS) or 1252 (Windows trackers). */
  codePage: number;
  /** The module's message: its instrument names, one line each. */
  message: string;
}

/** Where playback is. */
export interface Position {
  order: number;
  row: number;
  tick: number;
  /** Frames rendered (or skipped by a seek) since the start. */
  frame: number;
  seconds: number;
  /** Where rendering ends; -1: never. */
  endFrame: number;
  speed: number;
  bpm: number;
}

/** One cell of a pattern, as a tracker shows it. */
export interface Cell {
  /** 0 none, 1..96 C-0..B-7, 97 key off. */
  note: number;
  instrument: number;
  volume: number;
  /** As stored: 0..35 are 0-9, A-Z. */
  effect: number;
  parameter: number;
}

export interface Subsong {
  startOrder: number;
  passFrames: number;
  passSeconds: number;
  passCut: boolean;
}

export interface Instrument {
  name: string;
  /** Its sample count. */
  samples: number;
}

export interface Sample {
  name: string;
  length: number;
  loopStart: number;
  loopLength: number;
  /** 0 none, 1 forward, 2 ping-pong. */
  loopMode: number;
  bits: number;
  volume: number;
  finetune: number;
  panning: number;
  relativeNote: number;
}

/** How a module is made and how one pass of it plays. */
export interface Details {
  /** The header's format version word: 0x0104 as FastTracker 2 writes it. */
  version: number;
  passRows: number;
  /** The pass with ticks of exactly 2.5 / BPM seconds. */
  exactTempoSeconds: number;
  endOrder: number;
  endRow: number;
  endlessLoop: boolean;
}

/** What a channel does now (tracing). */
export interface ChannelState {
  sounding: boolean; note: number; instrument: number; sample: number; keyOff: boolean;
  period: number; periodOffset: number; frequency: number; volume: number; volumeOffset: number;
  panning: number; volumeEnvelopeTick: number; volumeEnvelope: number; panningEnvelopeTick: number;
  panningEnvelope: number; fadeout: number; finalVolume: number; finalPanning: number;
  gainLeft: number; gainRight: number; samplePoint: number; sampleFraction: number;
  direction: number; globalVolume: number;
}

/** One song's playback. */
export declare class Player {
  /** A player mixing at rate Hz; RangeError outside 345..400000. */
  constructor(rate: number);
  readonly rate: number;
  /** Loads a module; throws TramuxmError when it is refused (the module before stays). */
  load(bytes: Uint8Array | ArrayBuffer | ArrayBufferView): void;
  /** Plays a shared Module from its start, as after a load. */
  useModule(module: Module): void;
  /** Fills frames (2 x n floats, left then right); the frames written: n until the song ends, fewer once, then 0. */
  render(frames: Float32Array): number;
  /** The same frames as 16-bit samples, rounded and clipped. */
  renderS16(frames: Int16Array): number;
  /** The mix (or null) and each channel alone (entries null: not wanted), in one pass; arrays of one length. */
  renderStems(mix: Float32Array | null, stems: (Float32Array | null)[]): number;
  /** Goes to round(seconds x rate), frame-exact. */
  seek(seconds: number): void;
  /** Goes to where one pass first plays row of order. */
  seekPosition(order: number, row: number): void;
  /** Mutes or unmutes channel 0..31. */
  mute(channel: number, muted?: boolean): void;
  /** How often the song plays again after its first pass: 0 (default), n, -1 for ever. */
  setRepeat(count: number): void;
  /** The gain of the output, 0 or more (1 as loaded). */
  setVolume(gain: number): void;
  /** A factor 0..1 on channel 0..31's gains from its next tick (0: as muted). */
  setChannelVolume(channel: number, volume: number): void;
  /** Tempo factor, 0.25..4 (1 as created): the song faster or slower at the same pitch. */
  setTempoFactor(factor: number): void;
  /** Pitch factor, 0.25..4 (1 as created): every note higher or lower at the same tempo. */
  setPitchFactor(factor: number): void;
  /** The oldest event not taken yet (rows, orders, pass ends, the song's end), or null. */
  pollEvent(): PlayEvent | null;
  /** Stereo width, 0..200 percent (100 as created). */
  setStereo(percent: number): void;
  /** After the repeats, fades to silence over seconds (0..86400). */
  setFade(seconds: number): void;
  /** Frames mixed at a time, 1..1048576 (1024 as created). */
  setBlock(frames: number): void;
  /** Plays subsong 0..subsongs.length-1 from its start. */
  selectSubsong(subsong: number): void;
  readonly subsongs: Subsong[];
  readonly info: ModuleInfo;
  readonly position: Position;
  /** The rows of the pattern that order plays. */
  patternRows(order: number): number;
  /** The pattern number that order plays. */
  order(order: number): number;
  /** How the module is made and one pass plays (costs a pass of the song's timing). */
  readonly details: Details;
  /** The effects the patterns use, in rising order of code. */
  readonly effects: { code: number; name: string | null }[];
  /** Plays on to the start of the next tick and runs it; false at the end. */
  stepTick(): boolean;
  /** What channel 0..31 does now (after stepTick: what that tick set). */
  channelState(channel: number): ChannelState;
  cell(order: number, row: number, channel: number): Cell;
  instrument(instrument: number): Instrument;
  sample(instrument: number, sample: number): Sample;
  /** How loud channel 0..31 sounds now (0..1). */
  channelLevel(channel: number): number;
  /** Frees the player. */
  destroy(): void;
}

/** A module loaded once, which any number of players play. */
export declare class Module {
  /** Loads a module; throws TramuxmError when it is refused. */
  constructor(bytes: Uint8Array | ArrayBuffer | ArrayBufferView);
  /** Lets go of this hold; players using the module play on. */
  release(): void;
}

export interface Tramuxm {
  /** The library's version. */
  readonly version: string;
  readonly Player: typeof Player;
  readonly Module: typeof Module;
  readonly TramuxmError: typeof TramuxmError;
  readonly errorCodes: typeof errorCodes;
  readonly eventKinds: typeof eventKinds;
  /** The library's text for an error code. */
  errorText(code: number): string;
  /** An effect code's name, null for one that does nothing. */
  effectName(code: number): string | null;
  /** The code page (437 or 1252) of the texts of a module made by the tracker named. */
  codePageOfTracker(tracker: string): number;
  /** The compiled WebAssembly, to pass to initialize({ wasm }) in a worker or an audio worklet. */
  readonly wasmModule: WebAssembly.Module;
}

/** Loads and instantiates the WebAssembly once; later calls give the same object. */
export declare function initialize(options?: InitializeOptions): Promise<Tramuxm>;
