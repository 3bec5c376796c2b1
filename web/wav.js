// A player's frames as a 16-bit stereo WAV file, the same bytes as
// `tramuxm render` writes: a 44-byte header (RIFF, "fmt " of 16 bytes, PCM)
// and the samples of the library's 16-bit render.

/**
 * Renders what is left of the song (up to its end: the passes, the repeats
 * and the fade set) into the bytes of a WAV file. onProgress(done, total),
 * if given, hears of each chunk.
 */
export function wavFile(player, onProgress) {
  const { frame, endFrame } = player.position;
  if (endFrame < 0) throw new RangeError('tramuxm: a song that repeats for ever has no end to write');
  const frames = endFrame - frame;
  const dataBytes = 4 * frames;
  if (44 + dataBytes > 0xffffffff) throw new RangeError('tramuxm: the song is too long for a WAV file');
  const bytes = new Uint8Array(44 + dataBytes);
  const header = new DataView(bytes.buffer);
  const text = (at, value) => { for (let i = 0; i < 4; ++i) bytes[at + i] = value.charCodeAt(i); };
  text(0, 'RIFF');
  header.setUint32(4, 36 + dataBytes, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  header.setUint32(16, 16, true);
  header.setUint16(20, 1, true);            // PCM
  header.setUint16(22, 2, true);            // channels
  header.setUint32(24, player.rate, true);
  header.setUint32(28, 4 * player.rate, true);
  header.setUint16(32, 4, true);            // bytes a frame
  header.setUint16(34, 16, true);           // bits a sample
  text(36, 'data');
  header.setUint32(40, dataBytes, true);

  const chunk = new Int16Array(2 * 65536);
  const samples = new Uint8Array(chunk.buffer);
  let done = 0;
  while (done < frames) {
    const written = player.renderS16(chunk.subarray(0, 2 * Math.min(65536, frames - done)));
    if (written === 0) break;
    // Little-endian samples, whatever the machine's order.
    if (littleEndian) {
      bytes.set(samples.subarray(0, 4 * written), 44 + 4 * done);
    } else {
      for (let i = 0; i < 2 * written; ++i) header.setInt16(44 + 4 * done + 2 * i, chunk[i], true);
    }
    done += written;
    onProgress?.(done, frames);
  }
  return done === frames ? bytes : bytes.subarray(0, 44 + 4 * done);
}

const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
