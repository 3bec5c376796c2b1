// The player page: opens modules (file picker, drop, ?module=URL), plays them
// through an AudioWorklet (audio.js, worklet.js) and draws what is heard now:
// time, order and row, a meter per channel and the pattern around the row.
// A second player on this thread reads the module's facts and cells; "Save
// WAV" renders in a worker (wav-worker.js).
import { initialize } from './tramuxm.js';
import { createPlayerNode } from './audio.js';

const $ = (id) => document.getElementById(id);
const SEEK_STEP = 5;
const LOWEST_GAIN_DB = -60;
const HIGHEST_GAIN_DB = 24;
const PATTERN_ROWS_AROUND = 7;
// Meters fall by this factor a frame drawn, unless the channel is louder.
const METER_FALL = 0.88;
const PLAY_ICON = '<svg viewBox="0 0 16 16" aria-hidden="true"><path d="M4 2.5v11l9-5.5z"/></svg>';
const PAUSE_ICON = '<svg viewBox="0 0 16 16" aria-hidden="true"><path d="M3.5 2.5h3v11h-3zM9.5 2.5h3v11h-3z"/></svg>';

const state = {
  tramuxm: null,
  files: [],          // [{ name, bytes }]
  index: 0,
  reader: null,       // the player of this thread: facts and cells
  info: null,
  subsongs: [],
  subsong: 0,
  lengthFrames: 0,
  context: null,
  audio: null,        // { node, send }
  rate: 0,
  playing: false,     // wanted: playing (not paused)
  gainDb: 0,
  muted: [],
  reports: [],        // what the worklet rendered, oldest first
  heard: null,        // the report heard now
  heardFrame: 0,
  endAt: -1,          // the context frame where the song ends, once rendered
  seekPending: -1,
  patternView: true,
  drawnRow: '',
  peaks: [],
};

// ---- Texts ---------------------------------------------------------------

export function clock(seconds) {
  const tenths = Math.max(0, Math.floor(seconds * 10 + 1e-9));
  const minutes = Math.floor(tenths / 600);
  const rest = tenths - minutes * 600;
  return `${minutes}:${String(Math.floor(rest / 10)).padStart(2, '0')}.${rest % 10}`;
}

const NOTE_NAMES = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];
const hex2 = (value) => value.toString(16).toUpperCase().padStart(2, '0');
function noteText(note) {
  if (note === 97) return '===';
  if (note < 1 || note > 96) return '...';
  return NOTE_NAMES[(note - 1) % 12] + Math.floor((note - 1) / 12);
}
const instrumentText = (i) => (i >= 1 && i <= 255 ? hex2(i) : '..');
function volumeText(volume) {
  if (volume >= 0x10 && volume <= 0x50) return hex2(volume - 0x10);
  const kind = '      -+dusvplrm'[volume >> 4];
  return kind && kind !== ' ' ? kind + (volume & 15).toString(16).toUpperCase() : '..';
}
function effectText(effect, parameter) {
  if (effect === 0 && parameter === 0) return '...';
  if (effect < 0 || effect > 35) return '???';
  return (effect < 10 ? String(effect) : String.fromCharCode(55 + effect)) + hex2(parameter & 255);
}

// ---- Errors ----------------------------------------------------------------

function showError(text) {
  $('error').textContent = text;
  $('error').hidden = false;
}
function clearError() {
  $('error').hidden = true;
  $('error').textContent = '';
}

// ---- Opening ---------------------------------------------------------------

async function openFiles(fileList) {
  const files = [];
  for (const file of fileList) files.push({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) });
  if (files.length === 0) return;
  state.files = files;
  await openIndex(0, state.playing || state.context === null);
}

async function openUrl(text, autoplay) {
  let url;
  try {
    url = new URL(text, location.href);
  } catch {
    showError(`${text}: not a URL`);
    return;
  }
  const name = decodeURIComponent(url.pathname.split('/').pop() || url.hostname);
  let response;
  try {
    response = await fetch(url);
  } catch (error) {
    showError(`${url.href}: cannot be fetched (${error.message})`);
    return;
  }
  if (!response.ok) {
    showError(`${url.href}: HTTP ${response.status} ${response.statusText}`);
    return;
  }
  state.files = [{ name, bytes: new Uint8Array(await response.arrayBuffer()) }];
  await openIndex(0, autoplay);
}

function settings() {
  return {
    volume: Math.pow(10, state.gainDb / 20),
    stereo: clampNumber($('stereo').value, 0, 200, 100, true),
    repeat: clampNumber($('loops').value, 1, 100, 1, true) - 1,
    fade: clampNumber($('fade').value, 0, 86400, 0, false),
    muted: state.muted.slice(),
  };
}

function clampNumber(text, low, high, fallback, whole) {
  const value = Number(text);
  if (text === '' || !Number.isFinite(value)) return fallback;
  const clamped = Math.min(high, Math.max(low, value));
  return whole ? Math.round(clamped) : clamped;
}

async function ensureAudio() {
  if (state.context) return;
  state.context = new AudioContext({ latencyHint: 'playback' });
  state.rate = state.context.sampleRate;
  state.audio = await createPlayerNode(state.context, state.tramuxm.wasmModule, onWorkletMessage);
}

async function openIndex(index, play) {
  const file = state.files[index];
  state.index = index;
  await ensureAudio();
  const reader = new state.tramuxm.Player(state.rate);
  try {
    reader.load(file.bytes);
  } catch (error) {
    reader.destroy();
    showError(`${file.name}: ${error.message}`);
    return;
  }
  clearError();
  state.reader?.destroy();
  state.reader = reader;
  state.info = state.reader.info;
  state.subsongs = state.reader.subsongs;
  state.subsong = 0;
  state.muted = new Array(state.info.channels).fill(false);
  state.reports = [];
  state.heard = null;
  state.heardFrame = 0;
  state.endAt = -1;
  state.drawnRow = '';
  state.peaks = new Array(state.info.channels).fill(0);
  applyReaderSettings();
  await state.audio.send({ type: 'load', bytes: file.bytes.slice(), settings: settings(), paused: true });
  buildSong();
  if (play) await setPlaying(true);
  else await setPlaying(false);
}

// The length shown: the passes and the fade chosen, as the worklet plays them.
function applyReaderSettings() {
  const s = settings();
  state.reader.setRepeat(s.repeat);
  state.reader.setFade(s.fade);
  state.lengthFrames = Math.max(0, state.reader.position.endFrame);
  $('length').textContent = clock(state.lengthFrames / state.rate);
  $('seek').max = String(state.lengthFrames / state.rate);
}

// ---- Building the page for a module -------------------------------------------

function buildSong() {
  const info = state.info;
  $('song').hidden = false;
  $('drop-hint').hidden = true;
  $('name').textContent = info.name || '(no name)';
  $('tracker').textContent = info.tracker;
  $('track').textContent = state.files.length > 1 ? `${state.index + 1}/${state.files.length}  ${state.files[state.index].name}` : state.files[state.index].name;
  document.title = `${info.name || state.files[state.index].name} · tramuxm`;
  const facts = $('facts');
  facts.replaceChildren();
  const fact = (value, label) => {
    const b = document.createElement('b');
    b.textContent = value;
    facts.append(b, ` ${label}   `);
  };
  fact(info.channels, 'channels');
  fact(info.orders, 'orders');
  fact(info.patterns, 'patterns');
  fact(info.instruments, 'instruments');
  const tempo = document.createElement('span');
  tempo.id = 'tempo';
  facts.append(tempo, '   one pass ', clock(info.passSeconds));
  drawTempo(info.speed, info.bpm);

  const meters = $('meters');
  meters.replaceChildren();
  for (let c = 0; c < info.channels; ++c) {
    const meter = document.createElement('button');
    meter.type = 'button';
    meter.className = 'meter';
    meter.dataset.channel = String(c);
    meter.setAttribute('aria-pressed', 'false');
    meter.setAttribute('aria-label', `Channel ${c + 1}`);
    meter.innerHTML = `<span>${String(c + 1).padStart(2, ' ')}</span><span class="level"><span class="fill"></span></span>`;
    meter.addEventListener('click', () => toggleMute(c));
    meters.append(meter);
  }

  const select = $('subsong');
  select.replaceChildren(...state.subsongs.map((s, i) => new Option(`${i + 1}: order ${s.startOrder}, ${clock(s.passSeconds)}`, String(i))));
  $('subsong-label').hidden = state.subsongs.length < 2;
  $('wav-link').hidden = true;
  drawPosition(0, { order: 0, row: 0 });
  drawPattern(0, 0);
}

function drawTempo(speed, bpm) {
  const tempo = $('tempo');
  if (tempo) tempo.textContent = `speed ${speed}  BPM ${bpm}`;
}

// ---- Playing -------------------------------------------------------------------

async function setPlaying(wanted) {
  if (wanted && state.context.state !== 'running') {
    // Without a user's gesture the browser may hold resume() back for good:
    // wait a moment, then leave the page paused, asking for the play button.
    const moment = new Promise((resolve) => setTimeout(resolve, 300));
    await Promise.race([state.context.resume().catch(() => {}), moment]);
  }
  const running = state.context.state === 'running';
  const playing = wanted && running;
  state.playing = playing;
  if (playing && state.endAt >= 0 && state.heardFrame >= state.lengthFrames) await seekTo(0);
  await state.audio.send({ type: 'pause', paused: !playing });
  $('play').innerHTML = playing ? PAUSE_ICON : PLAY_ICON;
  $('play').setAttribute('aria-label', playing ? 'Pause' : 'Play');
  $('state').textContent = wanted && !running ? 'press play: the browser holds the sound until you do' : playing ? '' : '[paused]';
}

async function seekTo(seconds) {
  const target = Math.min(Math.max(0, seconds), state.lengthFrames / state.rate);
  state.reports = [];
  state.endAt = -1;
  state.heardFrame = Math.round(target * state.rate);
  state.seekPending = state.heardFrame;
  await state.audio.send({ type: 'seek', seconds: target });
  drawTime(state.heardFrame);
}

function toggleMute(channel) {
  if (!state.info || channel >= state.info.channels) return;
  state.muted[channel] = !state.muted[channel];
  state.audio.send({ type: 'settings', settings: { muted: state.muted.slice() } });
  const meter = $('meters').children[channel];
  meter.setAttribute('aria-pressed', String(state.muted[channel]));
  state.drawnRow = '';
}

function changeGain(step) {
  state.gainDb = Math.min(HIGHEST_GAIN_DB, Math.max(LOWEST_GAIN_DB, state.gainDb + step));
  state.audio?.send({ type: 'settings', settings: { volume: Math.pow(10, state.gainDb / 20) } });
  $('gain').textContent = `gain ${state.gainDb >= 0 ? '+' : ''}${state.gainDb} dB`;
}

async function step(direction) {
  if (!state.info) return;
  const subsong = state.subsong + direction;
  if (subsong >= 0 && subsong < state.subsongs.length) return selectSubsong(subsong);
  const index = state.index + direction;
  if (index >= 0 && index < state.files.length) return openIndex(index, state.playing);
}

async function selectSubsong(subsong) {
  state.subsong = subsong;
  $('subsong').value = String(subsong);
  state.reader.selectSubsong(subsong);
  applyReaderSettings();
  state.reports = [];
  state.endAt = -1;
  state.heardFrame = 0;
  await state.audio.send({ type: 'subsong', subsong, settings: settings() });
}

function onWorkletMessage(message) {
  if (message.type === 'position') {
    if (state.seekPending >= 0) {
      // Reports of frames rendered before the seek are stale.
      if (Math.abs(message.frame - state.seekPending) > 4 * state.rate) return;
      state.seekPending = -1;
    }
    state.reports.push(message);
    if (state.reports.length > 512) state.reports.splice(0, state.reports.length - 512);
  } else if (message.type === 'ended') {
    state.endAt = message.at;
  } else if (message.type === 'failed') {
    showError(message.message);
  }
}

// ---- Drawing what is heard now ----------------------------------------------------

function heardContextFrame() {
  const context = state.context;
  const stamp = context.getOutputTimestamp?.();
  const time = stamp && stamp.contextTime > 0 ? stamp.contextTime : context.currentTime - (context.outputLatency || 0);
  return time * state.rate;
}

function frameTick() {
  requestAnimationFrame(frameTick);
  if (!state.info || !state.context) return;
  const now = heardContextFrame();
  const reports = state.reports;
  // The loudest of each channel among the reports heard since the last draw.
  const peaks = state.peaks;
  const take = (levels) => levels.forEach((level, c) => { peaks[c] = Math.max(peaks[c] ?? 0, level); });
  while (reports.length > 1 && reports[1].at <= now) take(reports.shift().levels);
  const report = reports[0];
  if (report && report.at <= now) take(report.levels);
  if (report && report.at <= now + state.rate) {
    state.heard = report;
    if (state.playing && state.context.state === 'running') {
      state.heardFrame = Math.max(0, Math.min(state.lengthFrames, report.frame - Math.max(0, report.at - now)));
    }
    drawPosition(state.heardFrame, report);
    drawTempo(report.speed, report.bpm);
    drawMeters(peaks);
    peaks.fill(0);
    if (state.patternView) drawPattern(report.order, report.row);
  }
  if (state.endAt >= 0 && now >= state.endAt && state.playing) {
    state.endAt = -1;
    if (state.subsong + 1 < state.subsongs.length || state.index + 1 < state.files.length) step(1);
    else setPlaying(false);
  }
}

function drawTime(frame) {
  $('time').textContent = clock(frame / state.rate);
  if (document.activeElement !== $('seek')) $('seek').value = String(frame / state.rate);
}

function drawPosition(frame, report) {
  drawTime(frame);
  const rows = state.reader.patternRows(Math.min(report.order, state.info.orders - 1));
  $('order-row').textContent = `order ${report.order}/${state.info.orders}  row ${report.row}/${rows}`;
}

function drawMeters(peaks) {
  const meters = $('meters').children;
  for (let c = 0; c < meters.length; ++c) {
    const fallen = Number(meters[c].dataset.level || 0) * METER_FALL;
    const loudest = Math.max(Math.min(1, peaks[c] ?? 0), fallen >= 0.002 ? fallen : 0);
    const level = state.muted[c] ? 0 : loudest;
    meters[c].firstChild.nextSibling.firstChild.style.width = `${(100 * Math.sqrt(level)).toFixed(1)}%`;
    meters[c].dataset.level = level.toFixed(4);
  }
}

function drawPattern(order, row) {
  const key = `${order}:${row}`;
  if (key === state.drawnRow) return;
  state.drawnRow = key;
  const pattern = $('pattern');
  const info = state.info;
  if (order >= info.orders) return;
  const rows = state.reader.patternRows(order);
  const lines = [];
  for (let r = row - PATTERN_ROWS_AROUND; r <= row + PATTERN_ROWS_AROUND; ++r) {
    const line = document.createElement('div');
    line.className = r === row ? 'row now' : 'row';
    if (r < 0 || r >= rows) {
      line.textContent = ' ';
      lines.push(line);
      continue;
    }
    const parts = [document.createTextNode(`${String(r).padStart(3, ' ')} `)];
    for (let c = 0; c < info.channels; ++c) {
      const cell = state.reader.cell(order, r, c);
      const group = document.createElement('span');
      if (state.muted[c]) group.className = 'muted';
      const piece = (text, kind) => {
        const span = document.createElement('span');
        span.className = /^[.]+$/.test(text) ? 'empty' : kind;
        span.textContent = text;
        return span;
      };
      group.append('│', piece(noteText(cell.note), 'n'), ' ', piece(instrumentText(cell.instrument), 'i'), ' ',
        piece(volumeText(cell.volume), 'v'), ' ', piece(effectText(cell.effect, cell.parameter), 'e'));
      parts.push(group);
    }
    line.append(...parts);
    lines.push(line);
  }
  pattern.replaceChildren(...lines);
}

// ---- Save WAV ---------------------------------------------------------------------

function saveWav() {
  if (!state.info) return;
  const file = state.files[state.index];
  const button = $('save');
  const progress = $('save-progress');
  button.disabled = true;
  progress.hidden = false;
  progress.value = 0;
  const worker = new Worker(new URL('./wav-worker.js', import.meta.url), { type: 'module' });
  worker.onmessage = ({ data }) => {
    if (data.type === 'progress') {
      progress.value = data.done / data.total;
      return;
    }
    worker.terminate();
    button.disabled = false;
    progress.hidden = true;
    if (data.type === 'failed') {
      showError(`${file.name}: ${data.message}`);
      return;
    }
    const link = $('wav-link');
    if (link.href.startsWith('blob:')) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([data.bytes], { type: 'audio/wav' }));
    link.download = `${file.name.replace(/\.[^.]*$/, '') || 'module'}.wav`;
    link.textContent = `Download ${link.download} again`;
    link.hidden = false;
    link.dataset.bytes = String(data.bytes.length);
    link.click();
  };
  worker.postMessage({
    wasm: state.tramuxm.wasmModule,
    bytes: file.bytes,
    rate: Number($('rate').value),
    subsong: state.subsong,
    settings: settings(),
  });
}

// ---- Keys and controls --------------------------------------------------------------

function onKey(event) {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const target = event.target;
  if (target instanceof HTMLInputElement && target.type !== 'range' && target.type !== 'file') return;
  if (target instanceof HTMLSelectElement) return;
  const key = event.key;
  let handled = true;
  if (key === ' ') {
    // Space pauses wherever the focus is, as in the terminal player; buttons
    // take Enter (their click on space's release is held back below).
    if (!event.repeat && state.info) setPlaying(!state.playing);
  } else if (key === 'ArrowLeft' || key === 'ArrowRight') {
    if (state.info) seekTo(state.heardFrame / state.rate + (key === 'ArrowLeft' ? -SEEK_STEP : SEEK_STEP));
  } else if (key === 'ArrowUp' || key === '+' || key === '=') {
    changeGain(1);
  } else if (key === 'ArrowDown' || key === '-') {
    changeGain(-1);
  } else if (/^[0-9]$/.test(key)) {
    toggleMute(key === '0' ? 9 : Number(key) - 1);
  } else if (key === 'n' || key === 'N') {
    step(1);
  } else if (key === 'p' || key === 'P') {
    step(-1);
  } else if (key === 'v' || key === 'V') {
    state.patternView = !state.patternView;
    $('pattern').hidden = !state.patternView;
    $('pattern-heading').hidden = !state.patternView;
    state.drawnRow = '';
  } else if (key === 'h' || key === 'H' || key === '?') {
    toggleHelp();
  } else if (key === 'Escape') {
    $('help').hidden = true;
  } else {
    handled = false;
  }
  if (handled) event.preventDefault();
}

function toggleHelp() {
  $('help').hidden = !$('help').hidden;
  $('help-button').setAttribute('aria-expanded', String(!$('help').hidden));
}

function wire() {
  $('file').addEventListener('change', (event) => openFiles(event.target.files));
  $('play').addEventListener('click', () => state.info && setPlaying(!state.playing));
  $('next').addEventListener('click', () => step(1));
  $('previous').addEventListener('click', () => step(-1));
  $('help-button').addEventListener('click', toggleHelp);
  $('seek').addEventListener('input', (event) => state.info && seekTo(Number(event.target.value)));
  $('save').addEventListener('click', saveWav);
  $('subsong').addEventListener('change', (event) => selectSubsong(Number(event.target.value)));
  for (const id of ['loops', 'fade', 'stereo']) {
    $(id).addEventListener('change', () => {
      if (!state.info) return;
      applyReaderSettings();
      state.audio.send({ type: 'settings', settings: settings() });
    });
  }
  document.addEventListener('keydown', onKey);
  document.addEventListener('keyup', (event) => {
    if (event.key === ' ' && event.target instanceof HTMLButtonElement) event.preventDefault();
  });
  let depth = 0;
  window.addEventListener('dragenter', (event) => { event.preventDefault(); depth++; $('drop-zone').hidden = false; });
  window.addEventListener('dragleave', () => { if (--depth <= 0) { depth = 0; $('drop-zone').hidden = true; } });
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    depth = 0;
    $('drop-zone').hidden = true;
    openFiles(event.dataTransfer.files);
  });
}

async function start() {
  wire();
  try {
    state.tramuxm = await initialize();
  } catch (error) {
    showError(`tramuxm cannot start here: ${error.message}`);
    return;
  }
  requestAnimationFrame(frameTick);
  const parameters = new URLSearchParams(location.search);
  if (parameters.has('module')) await openUrl(parameters.get('module'), parameters.get('autoplay') === '1');
  document.body.dataset.ready = 'true';
}

start();
