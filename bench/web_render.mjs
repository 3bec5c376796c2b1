// The npm package's CPU time for a render, as bench_render_cpu gives the
// native library's: loads each module, renders SECONDS seconds at 44100 Hz
// (the song repeating as long as needed) as float frames in calls of 1024,
// and prints the process CPU time of the load and the render, in seconds.
// The WebAssembly is compiled and instantiated, and warmed up on 2 s of each
// module (so that the engine's optimising compiler has run on the hot code),
// before the first module is timed.
//   node bench/web_render.mjs PACKAGE_FOLDER SECONDS MODULE.xm...
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { join, resolve } from 'node:path';

const [folder, secondsText, ...modules] = process.argv.slice(2);
if (!folder || !secondsText || modules.length === 0) {
  console.error('usage: node bench/web_render.mjs PACKAGE_FOLDER SECONDS MODULE.xm...');
  process.exit(2);
}
const { initialize } = await import(pathToFileURL(join(resolve(folder), 'tramuxm.js')).href);
const tramuxm = await initialize();
const total = Math.round(Number(secondsText) * 44100);
const frames = new Float32Array(2 * 1024);
for (const module of modules) {
  const warm = new tramuxm.Player(44100);
  warm.load(readFileSync(module));
  warm.setRepeat(-1);
  for (let left = 2 * 44100; left > 0;) left -= warm.render(frames);
  warm.destroy();
}
const cpuSeconds = () => {
  const { user, system } = process.cpuUsage();
  return (user + system) / 1e6;
};
for (const module of modules) {
  const data = readFileSync(module);
  const start = cpuSeconds();
  const player = new tramuxm.Player(44100);
  player.load(data);
  player.setRepeat(-1);
  for (let left = total; left > 0;) {
    const written = player.render(left < 1024 ? frames.subarray(0, 2 * left) : frames);
    if (written === 0) throw new Error(`${module}: the render ended early`);
    left -= written;
  }
  const spent = cpuSeconds() - start;
  player.destroy();
  console.log(spent.toFixed(6));
}
