// The player page in headless Chromium (Debian's /usr/bin/chromium, driven by
// puppeteer-core), served from the installed package: a module opened by
// ?module= plays (#name, #time moving), a click on a channel mutes it, a
// refused file shows the tool's reason, "Save WAV" gives the tool's bytes,
// and the worklet's frames in an OfflineAudioContext are the golden ones.
// The console must stay free of errors. Screenshots at 360 and 1280 px go to
// TRAMUXM_ARTIFACTS (default: build/web-artifacts).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize } from 'node:path';

import { initialize } from 'tramuxm';

const root = process.env.TRAMUXM_ROOT ?? process.cwd();
const artifacts = process.env.TRAMUXM_ARTIFACTS ?? join(root, 'build', 'web-artifacts');
const tool = process.env.TRAMUXM_TOOL && existsSync(process.env.TRAMUXM_TOOL) ? process.env.TRAMUXM_TOOL : null;
const corpus = join(root, '..', 'shared', 'corpus');
const golden = join(root, '..', 'shared', 'golden', 'renders.tsv');
const chromium = process.env.CHROMIUM ?? '/usr/bin/chromium';
const packageFolder = dirname(createRequire(import.meta.url).resolve('tramuxm/package.json'));
const hasShared = existsSync(golden);
// The module the page plays: a corpus module with a name, or the example.
const moduleName = hasShared ? 'mod__heroes02.xm' : null;
const modulePath = moduleName ? join(corpus, moduleName) : join(root, 'examples', 'finalman-quickie.xm');
const moduleUrl = moduleName ? `/corpus/${moduleName}` : '/repo/examples/finalman-quickie.xm';

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm', '.json': 'application/json' };
let server;
let base;
let browser;
let profile;

function serve(request, response) {
  const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
  const mounts = [['/corpus/', corpus], ['/repo/', root], ['/', packageFolder]];
  const [prefix, folder] = mounts.find(([p]) => path.startsWith(p));
  const file = normalize(join(folder, path.slice(prefix.length) || 'index.html'));
  if (!file.startsWith(folder) || !existsSync(file)) {
    response.writeHead(404).end('not found');
    return;
  }
  response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
  response.end(readFileSync(file));
}

async function launchBrowser(puppeteer, folder) {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${folder}`,
    '--autoplay-policy=no-user-gesture-required'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: chromium, headless: true, args, userDataDir: folder });
}

before(async () => {
  const puppeteer = (await import('puppeteer-core')).default;
  server = createServer(serve);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${server.address().port}`;
  profile = mkdtempSync(join(tmpdir(), 'tramuxm-chromium-'));
  browser = await launchBrowser(puppeteer, profile);
  mkdirSync(artifacts, { recursive: true });
});

after(async () => {
  await browser?.close();
  server?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

// A page with its console watched: every error it logs is kept.
async function openPage(query, width = 1280) {
  const page = await browser.newPage();
  const errors = [];
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.setViewport({ width, height: 900 });
  await page.goto(`${base}/index.html${query}`, { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready="true"]', { timeout: 20000 });
  return { page, errors };
}

const text = (page, selector) => page.$eval(selector, (element) => element.textContent);

test('a module opened by ?module= plays: its name, the time moving, a click muting a channel', async () => {
  const tramuxm = await initialize();
  const reader = new tramuxm.Player(44100);
  reader.load(readFileSync(modulePath));
  const expectedName = reader.info.name || '(no name)';
  reader.destroy();

  const { page, errors } = await openPage(`?module=${moduleUrl}&autoplay=1`);
  assert.equal(await text(page, '#name'), expectedName);
  assert.match(await text(page, '#length'), /^\d+:\d\d\.\d$/);

  const first = await text(page, '#time');
  assert.match(first, /^\d+:\d\d\.\d$/);
  await page.waitForFunction((was) => document.querySelector('#time').textContent !== was, { timeout: 10000 }, first);

  // A channel that sounds, clicked: muted, and its meter at zero from then on.
  const channel = await page.waitForFunction(() => {
    const meter = [...document.querySelectorAll('#meters .meter')].find((m) => Number(m.dataset.level) > 0);
    return meter ? { channel: Number(meter.dataset.channel) } : false;  // truthy for channel 0 too
  }, { timeout: 10000 }).then(async (handle) => (await handle.jsonValue()).channel, async (error) => {
    const levels = await page.$$eval('#meters .meter', (meters) => meters.map((m) => m.dataset.level));
    throw new Error(`no channel sounds (levels ${levels.join(' ')}; ${await text(page, '#time')}): ${error.message}`);
  });
  await page.click(`#meters .meter[data-channel="${channel}"]`);
  const meter = `#meters .meter[data-channel="${channel}"]`;
  assert.equal(await page.$eval(meter, (m) => m.getAttribute('aria-pressed')), 'true');
  const levels = [];
  for (let i = 0; i < 10; ++i) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    levels.push(await page.$eval(meter, (m) => Number(m.dataset.level)));
  }
  assert.deepEqual(levels, new Array(10).fill(0));
  // The other channels play on.
  await page.waitForFunction((c) => [...document.querySelectorAll('#meters .meter')]
    .some((m) => Number(m.dataset.channel) !== c && Number(m.dataset.level) > 0), { timeout: 10000 }, channel);

  // The keys: a digit mutes a channel (1 for the first, 2 for the second),
  // space pauses (the time stands still).
  const other = channel === 0 ? 1 : 0;
  await page.keyboard.press(String(other + 1));
  assert.equal(await page.$eval(`#meters .meter[data-channel="${other}"]`, (m) => m.getAttribute('aria-pressed')), 'true');
  await page.keyboard.press(' ');
  await page.waitForFunction(() => document.querySelector('#state').textContent === '[paused]');
  await new Promise((resolve) => setTimeout(resolve, 400));
  const paused = await text(page, '#time');
  await new Promise((resolve) => setTimeout(resolve, 600));
  assert.equal(await text(page, '#time'), paused);

  // Unmuted again, and 10 s on with the arrow key (still paused: the time
  // shown is the place sought).
  await page.click(`#meters .meter[data-channel="${channel}"]`);
  await page.keyboard.press(String(other + 1));
  assert.equal(await page.$$eval('#meters .meter[aria-pressed="true"]', (meters) => meters.length), 0);
  const seconds = (clock) => clock.split(':').reduce((sum, part) => 60 * sum + Number(part), 0);
  const before = seconds(await text(page, '#time'));
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  assert.ok(Math.abs(seconds(await text(page, '#time')) - (before + 10)) < 0.15, await text(page, '#time'));

  for (const width of [360, 1280]) {
    await page.setViewport({ width, height: width < 500 ? 780 : 900 });
    await page.keyboard.press(' ');  // playing again, so the screen moves
    await new Promise((resolve) => setTimeout(resolve, 700));
    await page.screenshot({ path: join(artifacts, `page-${width}.png`), fullPage: true });
    await page.keyboard.press(' ');
    // Nothing runs out of the page sideways but the pattern, which scrolls.
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `the page is ${overflow} px wider than ${width} px`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('files opened with the picker play one after the other, n and p going between them; a drop replaces them', async () => {
  const { page, errors } = await openPage('');
  const second = join(root, 'examples', 'finalman-quickie.xm');
  const input = await page.$('#file');
  await input.uploadFile(modulePath, second);
  await page.waitForSelector('#song:not([hidden])');
  const names = [];
  for (const path of [modulePath, second]) {
    const tramuxm = await initialize();
    const reader = new tramuxm.Player(44100);
    reader.load(readFileSync(path));
    names.push(reader.info.name || '(no name)');
    reader.destroy();
  }
  await page.waitForFunction((name) => document.querySelector('#name').textContent === name, {}, names[0]);
  assert.match(await text(page, '#track'), /^1\/2 /);
  // Without the corpus both files are the demo, of one name: the track
  // counter tells that the next one plays.
  const playing = (name, track) =>
    page.waitForFunction((name, track) => document.querySelector('#name').textContent === name &&
                         document.querySelector('#track').textContent.startsWith(track), {}, name, track);
  await page.keyboard.press('n');
  await playing(names[1], '2/2 ');
  await page.keyboard.press('p');
  await playing(names[0], '1/2 ');

  // A module dropped on the page replaces them.
  await page.evaluate(async () => {
    const bytes = await (await fetch('/repo/examples/finalman-quickie.xm')).arrayBuffer();
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], 'dropped.xm'));
    window.dispatchEvent(new DragEvent('dragenter', { dataTransfer: transfer, cancelable: true }));
    window.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, cancelable: true }));
  });
  await page.waitForFunction(() => document.querySelector('#track').textContent === 'dropped.xm');
  assert.equal(await page.$eval('#drop-zone', (zone) => zone.hidden), true);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a refused file shows the tool\'s reason in #error', async () => {
  const { page, errors } = await openPage('?module=/repo/tests/CMakeLists.txt&autoplay=1');
  await page.waitForSelector('#error:not([hidden])', { timeout: 10000 });
  assert.equal(await text(page, '#error'), 'CMakeLists.txt: wrong signature');
  if (tool) {
    let said = '';
    try {
      execFileSync(tool, ['render', join(root, 'tests', 'CMakeLists.txt'), '--frames', '1', '-o', '-', '--quiet'], { stdio: 'pipe' });
    } catch (error) {
      said = error.stderr.toString().trim();
    }
    assert.ok(said.endsWith(': wrong signature'), said);
  }
  assert.equal(await page.$eval('#song', (element) => element.hidden), true);
  assert.deepEqual(errors, []);
  await page.close();
});

test('"Save WAV" gives the bytes the tool writes', { skip: tool ? false : 'no native tool (set TRAMUXM_TOOL)' }, async () => {
  const { page, errors } = await openPage(`?module=${moduleUrl}`);
  await page.waitForSelector('#song:not([hidden])');
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: artifacts });
  await page.click('#settings summary');
  await page.click('#save');
  await page.waitForSelector('#wav-link:not([hidden])', { timeout: 60000 });
  const got = await page.evaluate(async () => {
    const bytes = await (await fetch(document.querySelector('#wav-link').href)).arrayBuffer();
    const digest = await crypto.subtle.digest('SHA-256', bytes);
    return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
  });
  const folder = mkdtempSync(join(tmpdir(), 'tramuxm-wav-'));
  try {
    const path = join(folder, 'out.wav');
    execFileSync(tool, ['render', modulePath, '--quiet', '-o', path]);
    assert.equal(got, createHash('sha256').update(readFileSync(path)).digest('hex'));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('the worklet\'s frames in an OfflineAudioContext are the golden ones', { skip: hasShared ? false : 'no ../shared/golden/renders.tsv' }, async () => {
  const rows = readFileSync(golden, 'utf8').split('\n').filter((line) => line && !line.startsWith('#')).map((line) => line.split('\t'));
  // One row at the usual settings, one at an odd block, rate and volume.
  const chosen = [
    rows.find(([m, rate, block]) => m === moduleName && rate === '44100' && block === '1024'),
    rows.find(([m, rate, block]) => m === 'data__satisfy.xm' && block === '77'),
  ];
  const { page, errors } = await openPage('');
  for (const row of chosen) {
    assert.ok(row, 'a golden row');
    const [module, rate, block, volume, frames, expected] = row;
    const hash = await page.evaluate(async (module, rate, block, volume, frames) => {
      const { initialize } = await import('./tramuxm.js');
      const { createPlayerNode } = await import('./audio.js');
      const tramuxm = await initialize();
      const bytes = new Uint8Array(await (await fetch(`/corpus/${module}`)).arrayBuffer());
      const context = new OfflineAudioContext(2, frames, rate);
      const audio = await createPlayerNode(context, tramuxm.wasmModule);
      await audio.send({ type: 'load', bytes, settings: { block, volume, repeat: -1 } });
      const buffer = await context.startRendering();
      const left = buffer.getChannelData(0);
      const right = buffer.getChannelData(1);
      const interleaved = new Float32Array(2 * frames);
      for (let i = 0; i < frames; ++i) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
      }
      const digest = await crypto.subtle.digest('SHA-256', interleaved.buffer);
      return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
    }, module, Number(rate), Number(block), Number(volume), Number(frames));
    assert.equal(hash, expected, `${module} ${rate} ${block} ${volume}`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});
