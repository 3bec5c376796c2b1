// The npm package as a program installs it: the golden renders to the bit
// (in calls of changing sizes), the files the tool refuses refused with the
// tool's reason, a fade and a 20-hour seek as the native library gives them,
// and the API's argument errors.
//
// Run by scripts/web-tests.sh from a folder where the package is installed:
// TRAMUXM_ROOT is the repository, TRAMUXM_TOOL the native tool (tests that
// compare with it skip without it; the golden rows skip without ../shared).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { initialize, TramuxmError, errorCodes } from 'tramuxm';
import { wavFile } from 'tramuxm/wav.js';

const root = process.env.TRAMUXM_ROOT ?? process.cwd();
const tool = process.env.TRAMUXM_TOOL && existsSync(process.env.TRAMUXM_TOOL) ? process.env.TRAMUXM_TOOL : null;
const corpus = join(root, '..', 'shared', 'corpus');
const golden = join(root, '..', 'shared', 'golden', 'renders.tsv');
const example = join(root, 'examples', 'finalman-quickie.xm');
const noShared = existsSync(golden) ? false : 'no ../shared/golden/renders.tsv (a fresh clone has none)';
const noTool = tool ? false : 'no native tool (set TRAMUXM_TOOL)';

const tramuxm = await initialize();

function sha256(...chunks) {
  const hash = createHash('sha256');
  for (const chunk of chunks) hash.update(chunk);
  return hash.digest('hex');
}

// Counts per call that change from call to call: 1 to 5000 frames.
function* callSizes(seed) {
  let state = seed >>> 0 || 1;
  for (;;) {
    state ^= state << 13; state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5; state >>>= 0;
    yield 1 + (state % 5000);
  }
}

// Renders frames frames in calls of the sizes given; the hash of the floats.
function renderHash(player, frames, sizes) {
  const hash = createHash('sha256');
  const buffer = new Float32Array(2 * 5000);
  let left = frames;
  while (left > 0) {
    const wanted = Math.min(left, sizes.next().value);
    const written = player.render(buffer.subarray(0, 2 * wanted));
    if (written === 0) break;
    hash.update(new Uint8Array(buffer.buffer, 0, 8 * written));
    left -= written;
  }
  return { hash: hash.digest('hex'), left };
}

function toolOutput(args) {
  return execFileSync(tool, args, { maxBuffer: 1 << 30 });
}

test('every golden render, to the bit, in calls of changing sizes', { skip: noShared }, () => {
  const rows = readFileSync(golden, 'utf8').split('\n').filter((line) => line && !line.startsWith('#'));
  assert.ok(rows.length > 0);
  const modules = new Set();
  const bad = [];
  rows.forEach((line, index) => {
    const [module, rate, block, volume, frames, expected] = line.split('\t');
    const player = new tramuxm.Player(Number(rate));
    player.load(readFileSync(join(corpus, module)));
    player.setBlock(Number(block));
    player.setVolume(Number(volume));
    player.setRepeat(-1);  // as the tool renders a length given: the song plays on
    const { hash, left } = renderHash(player, Number(frames), callSizes(index + 1));
    if (hash !== expected || left !== 0) bad.push(`${module} ${rate} ${block} ${volume}`);
    modules.add(module);
    player.destroy();
  });
  assert.deepEqual(bad, []);
  const inCorpus = readdirSync(corpus).filter((name) => name.endsWith('.xm'));
  assert.deepEqual([...modules].sort(), inCorpus.sort(), 'every corpus module has a golden row');
});

test('a pass with repeats, a fade, stereo and a muted channel: the native tool\'s floats', { skip: noTool }, () => {
  const args = ['--rate', '48000', '--loops', '2', '--fade', '3.5', '--stereo', '60', '--mute', '2', '--volume', '0.8'];
  const native = toolOutput(['render', example, ...args, '--format', 'f32', '--quiet', '-o', '-']);
  const player = new tramuxm.Player(48000);
  player.load(readFileSync(example));
  player.setRepeat(1);
  player.setFade(3.5);
  player.setStereo(60);
  player.mute(1, true);
  player.setVolume(0.8);
  const frames = native.length / 8;
  assert.equal(player.position.endFrame, frames);
  const { hash, left } = renderHash(player, frames + 1000, callSizes(7));
  assert.equal(left, 1000, 'the render ends where the fade ends');
  assert.equal(hash, sha256(native));
});

test('tempo and pitch factors: the native tool\'s floats', { skip: noTool }, () => {
  for (const [tempo, pitch] of [[1.5, 0.8], [0.25, 4]]) {
    const native = toolOutput(['render', example, '--tempo', String(tempo), '--pitch', String(pitch),
      '--frames', '200000', '--format', 'f32', '--quiet', '-o', '-']);
    const player = new tramuxm.Player(44100);
    player.load(readFileSync(example));
    player.setRepeat(-1);
    player.setTempoFactor(tempo);
    player.setPitchFactor(pitch);
    assert.equal(renderHash(player, 200000, callSizes(3)).hash, sha256(native), `tempo ${tempo}, pitch ${pitch}`);
    player.destroy();
  }
});

test('the 16-bit WAV of a pass: the bytes the native tool writes', { skip: noTool }, () => {
  const folder = mkdtempSync(join(tmpdir(), 'tramuxm-wav-'));
  try {
    const path = join(folder, 'out.wav');
    toolOutput(['render', example, '--rate', '22050', '--stereo', '150', '--quiet', '-o', path]);
    const player = new tramuxm.Player(22050);
    player.load(readFileSync(example));
    player.setStereo(150);
    const bytes = wavFile(player);
    assert.ok(Buffer.from(bytes).equals(readFileSync(path)));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('a seek 20 hours into a song that repeats for ever lands on its frame', () => {
  const player = new tramuxm.Player(44100);
  player.load(readFileSync(example));
  player.setRepeat(-1);
  player.seek(20 * 3600);
  assert.equal(player.position.frame, 3175200000);
  const frames = new Float32Array(2 * 300);
  assert.equal(player.render(frames), 300);
  assert.equal(player.position.frame, 3175200300);
  assert.equal(player.position.endFrame, -1);
});

// Files the tool is given: every file of tests/ and of the fuzzers' XM
// seeds, and the example cut short or patched where each refusal lies.
function candidateFiles(scratch) {
  const files = [];
  const walk = (folder) => {
    for (const name of readdirSync(folder)) {
      const path = join(folder, name);
      if (statSync(path).isDirectory()) walk(path);
      else files.push(path);
    }
  };
  walk(join(root, 'tests'));
  if (existsSync(join(root, 'fuzz', 'corpus', 'xm'))) walk(join(root, 'fuzz', 'corpus', 'xm'));
  const good = readFileSync(example);
  const variants = {
    'empty.xm': Buffer.alloc(0),
    'cut-in-header.xm': good.subarray(0, 70),
    'cut-in-patterns.xm': good.subarray(0, 400),
    'cut-before-samples.xm': good.subarray(0, 1200),
    'cut-in-samples.xm': good.subarray(0, 20000),
    'channels-33.xm': Buffer.from(good).fill(33, 68, 69),
    'signature.xm': Buffer.concat([Buffer.from('Extended Mod: '), good.subarray(14)]),
  };
  const samples = Buffer.from(good);
  // The first instrument's sample count (its header follows the patterns).
  let offset = 60 + good.readUInt32LE(60);
  for (let p = 0; p < good.readUInt16LE(70); ++p) offset += good.readUInt32LE(offset) + good.readUInt16LE(offset + 7);
  samples.writeUInt16LE(17, offset + 27);
  variants['samples-17.xm'] = samples;
  for (const [name, bytes] of Object.entries(variants)) {
    const path = join(scratch, name);
    writeFileSync(path, bytes);
    files.push(path);
  }
  return files;
}

test('every file the tool refuses is refused with the same reason and code, and none else', { skip: noTool }, () => {
  const scratch = mkdtempSync(join(tmpdir(), 'tramuxm-bad-'));
  try {
    const reasons = new Map(Object.values(errorCodes).map((code) => [tramuxm.errorText(code), code]));
    const seen = new Set();
    const player = new tramuxm.Player(44100);
    for (const path of candidateFiles(scratch)) {
      const run = spawnSync(tool, ['render', path, '--frames', '1', '--format', 'f32', '--quiet', '-o', '-']);
      let thrown = null;
      try {
        player.load(readFileSync(path));
      } catch (error) {
        thrown = error;
      }
      if (run.status === 0) {
        assert.equal(thrown, null, `${path}: the tool plays it`);
        continue;
      }
      const said = run.stderr.toString().trim();
      const reason = said.slice(said.lastIndexOf(': ') + 2);
      assert.ok(reasons.has(reason), `${path}: the tool's reason "${said}" is an error text`);
      assert.ok(thrown instanceof TramuxmError, `${path}: refused`);
      assert.equal(thrown.message, reason, path);
      assert.equal(thrown.code, reasons.get(reason), path);
      seen.add(thrown.code);
    }
    player.destroy();
    for (const code of ['SIGNATURE', 'TRUNCATED', 'CHANNELS', 'SAMPLES']) {
      assert.ok(seen.has(errorCodes[code]), `some file is refused with ${code}`);
    }
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});

test('the facts and the trace the tool shows: details, effects, message, order table, tick by tick', { skip: noTool }, () => {
  const facts = JSON.parse(toolOutput(['info', '--json', example]).toString());
  const player = new tramuxm.Player(44100);
  player.load(readFileSync(example));
  const details = player.details;
  assert.equal(details.passRows, facts.rows);
  assert.equal(details.exactTempoSeconds, facts.exactTempoDuration);
  assert.deepEqual([details.endOrder, details.endRow], [facts.ends.order, facts.ends.row]);
  assert.equal(player.info.message, facts.message);
  assert.equal(player.info.codePage, facts.codePage);
  assert.deepEqual(Array.from({ length: facts.songLength }, (_, o) => player.order(o)), facts.orders);
  const named = [...facts.effects, ...facts.volumeColumnEffects].map((text) => text.replace(/^[0-9A-Z]{1,2} /, ''));
  assert.deepEqual(player.effects.map((e) => e.name).filter(Boolean).sort(), named.sort());
  assert.equal(tramuxm.codePageOfTracker(player.info.tracker), facts.codePage);

  // Tick by tick: each tick's place, and every field of each channel the
  // trace shows, in camel case.
  const camel = (name) => name.replace(/_([a-z])/g, (_, letter) => letter.toUpperCase());
  const ticks = toolOutput(['trace', example, '--json', '--ticks', '300']).toString().trim().split('\n').map((line) => JSON.parse(line));
  assert.equal(ticks.length, 300);
  let compared = 0;
  for (const tick of ticks) {
    assert.equal(player.stepTick(), true);
    const { frame, order, row, tick: t } = player.position;
    assert.deepEqual({ frame, order, row, tick: t }, { frame: tick.frame, order: tick.order, row: tick.row, tick: tick.tick }, `tick ${tick.index}`);
    for (const shown of tick.channels) {
      const state = player.channelState(shown.channel - 1);
      for (const [key, value] of Object.entries(shown)) {
        if (key === 'channel' || key === 'cell') continue;
        assert.equal(state[camel(key)], value, `tick ${tick.index}, channel ${shown.channel}, ${key}`);
        compared++;
      }
    }
  }
  assert.ok(compared > 1000, `${compared} fields compared`);
  player.destroy();
});

test('a channel at volume 0 gives the frames of a mute; events come in order, each at its frame', () => {
  const render = (setUp, frames) => {
    const player = new tramuxm.Player(22050);
    player.load(readFileSync(example));
    setUp(player);
    const out = new Float32Array(2 * frames);
    player.render(out);
    return { player, out };
  };
  // Channels 2 and 5 sound within the first 9 s.
  const quiet = render((p) => { p.setChannelVolume(1, 0); p.setChannelVolume(4, 0.5); }, 200000);
  const muted = render((p) => { p.mute(1, true); p.setChannelVolume(4, 0.5); }, 200000);
  const plain = render((p) => { p.mute(1, true); }, 200000);
  assert.deepEqual(quiet.out, muted.out);
  assert.notDeepEqual(quiet.out, plain.out);
  [quiet, muted, plain].forEach(({ player }) => player.destroy());

  // One whole pass: an order's event before its first row's, rows in order,
  // frames that never go back, the pass's end and the song's end last.
  const player = new tramuxm.Player(22050);
  player.load(readFileSync(example));
  const { endFrame } = player.position;
  const { ORDER, ROW, PASS_END, SONG_END } = tramuxm.eventKinds;
  const events = [];
  const frames = new Float32Array(2 * 4096);
  for (;;) {
    const written = player.render(frames);
    for (let event; (event = player.pollEvent()) !== null;) events.push(event);
    if (written === 0) break;
  }
  assert.deepEqual(events.slice(0, 2), [{ kind: ORDER, order: 0, row: 0, frame: 0 }, { kind: ROW, order: 0, row: 0, frame: 0 }]);
  for (let i = 1; i < events.length; ++i) assert.ok(events[i].frame >= events[i - 1].frame, `event ${i}`);
  const last = events.slice(-2).map((e) => [e.kind, e.frame]);
  assert.deepEqual(last, [[PASS_END, endFrame], [SONG_END, endFrame]]);
  const rows = events.filter((e) => e.kind === ROW);
  assert.ok(rows.length > 100);
  assert.equal(player.pollEvent(), null);
  player.destroy();
});

test('a refused load keeps the module loaded before', () => {
  const player = new tramuxm.Player(44100);
  player.load(readFileSync(example));
  const before = player.info;
  assert.throws(() => player.load(new Uint8Array(100)), (error) => error instanceof TramuxmError && error.code === errorCodes.SIGNATURE && error.message === 'wrong signature');
  assert.deepEqual(player.info, before);
  player.destroy();
});

test('argument errors', async (t) => {
  const { Player } = tramuxm;
  await t.test('rates outside 345..400000 and rates that are not whole numbers', () => {
    for (const rate of [344, 400001, 0, -44100, 44100.5, NaN, Infinity, '44100', undefined]) {
      assert.throws(() => new Player(rate), RangeError, String(rate));
    }
    for (const rate of [345, 400000]) new Player(rate).destroy();
  });

  const player = new Player(44100);
  const isCode = (code) => (error) => error instanceof TramuxmError && error.code === code && error.message === tramuxm.errorText(code);

  await t.test('before a module is loaded', () => {
    assert.throws(() => player.render(new Float32Array(2)), isCode(errorCodes.NO_MODULE));
    assert.throws(() => player.info, isCode(errorCodes.NO_MODULE));
    assert.throws(() => player.seek(1), isCode(errorCodes.NO_MODULE));
  });

  player.load(readFileSync(example));
  const channels = player.info.channels;
  const cases = [
    // [what, call, expected: an error class or a TramuxmError code]
    ['load of a string', () => player.load('module.xm'), TypeError],
    ['load of nothing', () => player.load(), TypeError],
    ['render into an array of numbers', () => player.render([0, 0]), TypeError],
    ['render into a Float64Array', () => player.render(new Float64Array(2)), TypeError],
    ['render into an odd count of floats', () => player.render(new Float32Array(3)), RangeError],
    ['renderS16 into a Float32Array', () => player.renderS16(new Float32Array(2)), TypeError],
    ['renderStems with arrays of two lengths', () => player.renderStems(new Float32Array(4), [new Float32Array(2)]), RangeError],
    ['mute of channel 32', () => player.mute(32, true), errorCodes.ARGUMENT],
    ['mute of channel -1', () => player.mute(-1, true), errorCodes.ARGUMENT],
    ['mute of channel 1.5', () => player.mute(1.5, true), RangeError],
    ['mute of channel 2^32', () => player.mute(2 ** 32, true), RangeError],
    ['mute of a channel named by a string', () => player.mute('1', true), TypeError],
    ['repeat count -2', () => player.setRepeat(-2), errorCodes.ARGUMENT],
    ['negative volume', () => player.setVolume(-0.5), errorCodes.ARGUMENT],
    ['volume NaN', () => player.setVolume(NaN), errorCodes.ARGUMENT],
    ['stereo 201 percent', () => player.setStereo(201), errorCodes.ARGUMENT],
    ['fade of 86401 seconds', () => player.setFade(86401), errorCodes.ARGUMENT],
    ['block of 0 frames', () => player.setBlock(0), errorCodes.ARGUMENT],
    ['channel volume above 1', () => player.setChannelVolume(0, 1.5), errorCodes.ARGUMENT],
    ['tempo factor 5', () => player.setTempoFactor(5), errorCodes.ARGUMENT],
    ['pitch factor 0.2', () => player.setPitchFactor(0.2), errorCodes.ARGUMENT],
    ['tempo factor as a string', () => player.setTempoFactor('2'), TypeError],
    ['seek to an order beyond the song', () => player.seekPosition(9999, 0), errorCodes.ARGUMENT],
    ['cell of a channel beyond the module\'s', () => player.cell(0, 0, channels), errorCodes.ARGUMENT],
    ['level of channel 32', () => player.channelLevel(32), errorCodes.ARGUMENT],
    ['subsong beyond the last', () => player.selectSubsong(player.subsongs.length), errorCodes.ARGUMENT],
  ];
  await t.test('refused calls, each leaving the player as it was', () => {
    const before = player.position;
    for (const [what, call, expected] of cases) {
      assert.throws(call, typeof expected === 'number' ? isCode(expected) : expected, what);
    }
    assert.deepEqual(player.position, before);
  });

  await t.test('a destroyed player refuses every call, and a second destroy is harmless', () => {
    player.destroy();
    player.destroy();
    assert.throws(() => player.render(new Float32Array(2)), isCode(errorCodes.ARGUMENT));
    assert.throws(() => player.position, isCode(errorCodes.ARGUMENT));
  });
});

test('what a program reads: info, position, cells, levels, stems, subsongs', () => {
  const player = new tramuxm.Player(44100);
  player.load(readFileSync(example));
  const info = player.info;
  assert.deepEqual(Object.keys(info).slice(0, 14), ['name', 'tracker', 'channels', 'orders', 'restart', 'patterns',
    'instruments', 'samples', 'linear', 'speed', 'bpm', 'passFrames', 'passSeconds', 'passCut']);
  assert.equal(typeof info.name, 'string');
  assert.equal(info.passFrames, Math.round(info.passSeconds * 44100));
  assert.deepEqual(Object.keys(player.position), ['order', 'row', 'tick', 'frame', 'seconds', 'endFrame', 'speed', 'bpm']);

  // The mix of the stems' pass is the plain render's; a stem is its channel alone.
  const n = 4410;
  const plain = new Float32Array(2 * n);
  player.render(plain);
  player.seek(0);
  const mix = new Float32Array(2 * n);
  const stems = Array.from({ length: info.channels }, (_, c) => (c === 1 ? new Float32Array(2 * n) : null));
  assert.equal(player.renderStems(mix, stems), n);
  assert.deepEqual(mix, plain);
  const alone = new tramuxm.Player(44100);
  alone.load(readFileSync(example));
  for (let c = 0; c < info.channels; ++c) if (c !== 1) alone.mute(c, true);
  const one = new Float32Array(2 * n);
  alone.render(one);
  assert.deepEqual(stems[1], one);

  // A seek to a position lands on its row; the cell there is a cell.
  player.seekPosition(1, 16);
  assert.deepEqual([player.position.order, player.position.row], [1, 16]);
  assert.deepEqual(Object.keys(player.cell(1, 16, 0)), ['note', 'instrument', 'volume', 'effect', 'parameter']);
  // Levels over the first 20 s: some channel sounds, none beyond 0..1.
  player.seek(0);
  const loudest = new Array(info.channels).fill(0);
  for (let i = 0; i < 20 * 10; ++i) {
    player.render(plain);
    loudest.forEach((_, c) => {
      const level = player.channelLevel(c);
      assert.ok(level >= 0 && level <= 1, `level ${level}`);
      loudest[c] = Math.max(loudest[c], level);
    });
  }
  assert.ok(loudest.filter((level) => level > 0).length >= 4, `channels sound: ${loudest}`);
  assert.ok(player.subsongs.length >= 1 && player.subsongs[0].startOrder === 0);
  for (let o = 0; o < info.orders; ++o) assert.ok(player.order(o) >= 0 && player.order(o) < info.patterns);

  // The message: the instrument names, a line each, up to the last that is not empty.
  const names = Array.from({ length: info.instruments }, (_, i) => player.instrument(i).name.trimEnd());
  while (names.length > 0 && names[names.length - 1] === '') names.pop();
  assert.equal(info.message, names.join('\n'));
  assert.ok(info.message.length > 0);
  assert.ok([437, 1252].includes(info.codePage));
  player.destroy();
  alone.destroy();
});

test('the version is the package\'s, and a shared module plays in players as a load does', async () => {
  const { createRequire } = await import('node:module');
  const manifest = createRequire(import.meta.url)('tramuxm/package.json');
  assert.equal(tramuxm.version, manifest.version);

  const bytes = readFileSync(example);
  const loaded = new tramuxm.Player(44100);
  loaded.load(bytes);
  const expected = new Float32Array(2 * 20000);
  loaded.render(expected);
  const shared = new tramuxm.Module(bytes);
  const players = [new tramuxm.Player(44100), new tramuxm.Player(44100)];
  players.forEach((p) => p.useModule(shared));
  shared.release();  // the players hold it on
  for (const p of players) {
    const frames = new Float32Array(2 * 20000);
    assert.equal(p.render(frames), 20000);
    assert.deepEqual(frames, expected);
    p.destroy();
  }
  assert.throws(() => new tramuxm.Module(new Uint8Array(10)), (e) => e instanceof TramuxmError && e.code === errorCodes.SIGNATURE);
  assert.throws(() => loaded.useModule(shared), (e) => e instanceof TramuxmError && e.code === errorCodes.ARGUMENT);
  assert.throws(() => loaded.useModule({}), TypeError);
  loaded.destroy();
});
