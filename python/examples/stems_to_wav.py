#!/usr/bin/python3
"""Writes a module's channels as WAV files, one a channel and the mix, and
prints how loud each channel is.

    stems_to_wav.py song.xm out/ [--seconds 30] [--rate 44100]

writes out/song.mix.wav, out/song.01.wav, out/song.02.wav, ...: 16-bit
stereo, each channel bit for bit what a render of it alone gives.
"""

import argparse
import wave
from pathlib import Path

import numpy as np

import tramuxm


def write_wav(path: Path, frames: np.ndarray, rate: int) -> None:
    with wave.open(str(path), "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(tramuxm.convert_frames(frames))


def decibels(frames: np.ndarray) -> float:
    rms = float(np.sqrt(np.mean(np.square(frames, dtype=np.float64)))) if len(frames) else 0.0
    return 20 * np.log10(rms) if rms > 0 else float("-inf")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("module", type=Path)
    parser.add_argument("folder", type=Path)
    parser.add_argument("--seconds", type=float, help="how much to render (default: one pass)")
    parser.add_argument("--rate", type=int, default=44100)
    args = parser.parse_args()

    player = tramuxm.Player(args.module, rate=args.rate)
    mix, stems = player.render_stems(args.seconds)
    args.folder.mkdir(parents=True, exist_ok=True)
    stem = args.module.stem
    write_wav(args.folder / f"{stem}.mix.wav", mix, args.rate)
    print(f"{'channel':>8} {'RMS dBFS':>9} {'peak':>6}")
    for channel, frames in enumerate(stems, start=1):
        write_wav(args.folder / f"{stem}.{channel:02d}.wav", frames, args.rate)
        peak = float(np.abs(frames).max()) if len(frames) else 0.0
        print(f"{channel:>8} {decibels(frames):>9.1f} {peak:>6.3f}")
    print(f"{'mix':>8} {decibels(mix):>9.1f} {float(np.abs(mix).max()) if len(mix) else 0.0:>6.3f}")


if __name__ == "__main__":
    main()
