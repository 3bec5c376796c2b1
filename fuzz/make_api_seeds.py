#!/usr/bin/env python3
"""Writes the seeds of the API fuzzer (fuzz/corpus/api/*.bin) from the XM seeds.

Each seed is 16 control bytes (see fuzz/api_driver.h) followed by one of the
XM fuzzer's seed modules (fuzz/corpus/xm). The controls differ from seed to
seed: every rate, block size, volume and repeat count, settings made before
and after loading, and a sequence of calls that renders in both formats,
seeks by seconds (also beyond the end and to a bad time) and to a row, mutes
a channel, changes the repeats and the block size and reads the song.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
XM = os.path.join(HERE, "corpus", "xm")
OUT = os.path.join(HERE, "corpus", "api")

RENDER, RENDER16, SEEK, SEEK_ROW, MUTE, REPEAT, BLOCK, READ = range(8)


def op(kind, argument=0):
    return bytes([kind << 5 | argument])


# Twelve bytes: eleven operations, one of them a seek to a row with its row byte.
CALLS = [
    op(RENDER, 5),          # 777 frames
    op(SEEK, 4),            # to 1 s
    op(RENDER16, 6),        # 1024 frames
    op(MUTE, 0),            # channel 0
    op(SEEK_ROW, 0) + bytes([4]),  # order 0, row 4
    op(RENDER, 7),          # 2500 frames
    op(READ),
    op(REPEAT, 2),          # one repeat
    op(BLOCK, 3),           # 333 frames
    op(SEEK, 31),           # beyond the end
    op(RENDER, 4),          # 100 frames
]


def controls(index):
    calls = b"".join(CALLS[index % len(CALLS):] + CALLS[:index % len(CALLS)])
    assert len(calls) == 12
    repeats = index % 4
    before = 0x80 if index % 2 else 0
    return bytes([index % 8, (index * 3) % 8, (index * 5) % 8, repeats | before]) + calls


def main():
    os.makedirs(OUT, exist_ok=True)
    for index, name in enumerate(sorted(n for n in os.listdir(XM) if n.endswith(".xm"))):
        with open(os.path.join(XM, name), "rb") as f:
            module = f.read()
        with open(os.path.join(OUT, name[:-3] + ".bin"), "wb") as f:
            f.write(controls(index) + module)


if __name__ == "__main__":
    main()
