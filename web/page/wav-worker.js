// Renders a whole pass into a 16-bit WAV file for the player page's
// "Save WAV", away from the page's thread: the same bytes as `tramuxm render`
// writes with the same settings.
import { initialize } from './tramuxm.js';
import { wavFile } from './wav.js';

self.onmessage = async ({ data }) => {
  try {
    const tramuxm = await initialize({ wasm: data.wasm });
    const player = new tramuxm.Player(data.rate);
    try {
      player.load(data.bytes);
      if (data.subsong) player.selectSubsong(data.subsong);
      const s = data.settings;
      player.setVolume(s.volume);
      player.setStereo(s.stereo);
      player.setRepeat(s.repeat);
      player.setFade(s.fade);
      s.muted.forEach((muted, channel) => player.mute(channel, muted));
      let shown = 0;
      const bytes = wavFile(player, (done, total) => {
        if (done - shown >= total / 50 || done === total) {
          shown = done;
          self.postMessage({ type: 'progress', done, total });
        }
      });
      self.postMessage({ type: 'done', bytes }, [bytes.buffer]);
    } finally {
      player.destroy();
    }
  } catch (error) {
    self.postMessage({ type: 'failed', message: error.message });
  }
};
