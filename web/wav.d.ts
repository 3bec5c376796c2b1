import type { Player } from './tramuxm.js';
/** What is left of the song (to its end) as the bytes of a 16-bit stereo WAV file, as `tramuxm render` writes it. */
export declare function wavFile(player: Player, onProgress?: (done: number, total: number) => void): Uint8Array;
