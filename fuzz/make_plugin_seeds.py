#!/usr/bin/env python3
"""Writes the seed scripts of the plug-in fuzzer (fuzz/corpus/plugin/*.bin).

Each seed is a command script in the format that fuzz/plugin_driver.h reads:
a 16-bit little-endian script length, the script, then the "blob" module.
Run from anywhere; the blob of two seeds is the demo module.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "plugin")
DEMO = os.path.join(HERE, "..", "examples", "finalman-quickie.xm")

# Opcodes (the low four bits of the first byte of a command).
NEW, DELETE, INIT, LOAD, PLAY, STOP, FREE, PAUSE, RENDER, VOLUME, GETTERS, OPERATOR, COMMANDS, KYRNEW, STREAMS, BLOCKS = range(16)
# init choices: rate index in the low nibble, block size index in the high one.
R44100, R48000, R8000, R345, R344, R0 = 0, 1, 2, 3, 4, 5
B1024, B256, B1, B0, BNEG, B7, B333, B64 = 0, 1, 2, 3, 4, 5, 6, 7
# load kinds (8 added: loadLocal).
BLOB, GOOD, CUT_BLOB, CUT_GOOD, MISSING, NULL_ARG, ARRAY_ARG, EMPTY_STRING = range(8)


def init(slot, rate, block):
    return bytes([INIT, slot, rate | block << 4])


def load(slot, kind, cut=None):
    b = bytes([LOAD, slot, kind])
    return b + (struct.pack("<H", cut) if cut is not None else b"")


def cmd(op, slot, *args):
    return bytes([op, slot, *args])


def seed(name, script, blob=b""):
    with open(os.path.join(OUT, name + ".bin"), "wb") as f:
        f.write(struct.pack("<H", len(script)) + script + blob)


def main():
    os.makedirs(OUT, exist_ok=True)
    with open(DEMO, "rb") as f:
        demo = f.read()

    seed("play-built-in", init(0, R44100, B1024) + load(0, GOOD) + cmd(PLAY, 0) + cmd(BLOCKS, 0, 40))
    seed("play-blob", init(0, R8000, B64) + load(0, BLOB) + cmd(PLAY, 0) + cmd(BLOCKS, 0, 200), demo)
    seed("play-blob-cut", init(0, R8000, B333) + load(0, CUT_BLOB, 4000) + cmd(PLAY, 0) + cmd(BLOCKS, 0, 30)
         + load(0, CUT_BLOB, 400) + cmd(PLAY, 0) + cmd(BLOCKS, 0, 3), demo)
    seed("two-objects",
         init(0, R8000, B64) + load(0, GOOD) + cmd(PLAY, 0) + cmd(BLOCKS, 0, 20)
         + init(1, R48000, B256) + load(1, GOOD | 8) + cmd(PLAY, 1) + cmd(RENDER, 0, 0) + cmd(RENDER, 1, 0)
         + cmd(FREE, 0) + cmd(RENDER, 1, 0) + cmd(STOP, 1) + cmd(RENDER, 1, 0) + cmd(PLAY, 1)
         + cmd(BLOCKS, 1, 10) + cmd(DELETE, 1) + cmd(RENDER, 0, 0) + cmd(GETTERS, 0))
    seed("odd-widths",
         init(0, R44100, B7) + load(0, GOOD) + cmd(PLAY, 0) + cmd(RENDER, 0, 1) + cmd(RENDER, 0, 2)
         + cmd(RENDER, 0, 3) + cmd(RENDER, 0, 4, 0x0F, 0x00) + cmd(RENDER, 0, 5) + cmd(RENDER, 0, 6)
         + cmd(VOLUME, 0, 2) + cmd(RENDER, 0, 7, 5) + cmd(PAUSE, 0, 0) + cmd(RENDER, 0, 0)
         + cmd(PAUSE, 0, 1) + cmd(RENDER, 0, 0) + cmd(GETTERS, 0))
    seed("replace-songs",
         init(0, R8000, B64) + load(0, GOOD) + cmd(PLAY, 0) + cmd(BLOCKS, 0, 5) + load(0, GOOD)
         + cmd(RENDER, 0, 0) + cmd(PLAY, 0) + load(0, GOOD) + load(0, MISSING) + load(0, NULL_ARG)
         + load(0, ARRAY_ARG) + load(0, EMPTY_STRING) + load(0, CUT_GOOD, 100) + cmd(BLOCKS, 0, 5)
         + cmd(STOP, 0) + load(0, GOOD) + cmd(FREE, 0) + load(0, GOOD) + init(0, R345, B1)
         + load(0, GOOD) + cmd(PLAY, 0) + cmd(BLOCKS, 0, 100))
    seed("odd-init",
         init(0, R344, B1024) + load(0, GOOD) + init(0, R0, B64) + init(1, R44100, B0) + load(1, GOOD)
         + cmd(PLAY, 1) + cmd(RENDER, 1, 0) + cmd(RENDER, 1, 3) + init(2, R44100, BNEG) + load(2, GOOD)
         + cmd(PLAY, 2) + cmd(RENDER, 2, 0) + cmd(PAUSE, 3, 1) + cmd(RENDER, 3, 0))
    seed("object-operations",
         cmd(OPERATOR, 0, 8, 1) + cmd(OPERATOR, 0, 9, 2) + cmd(OPERATOR, 0, 6, 3) + cmd(OPERATOR, 0, 10, 4)
         + cmd(OPERATOR, 0, 6, 5) + cmd(COMMANDS, 0) + cmd(KYRNEW, 0) + cmd(STREAMS, 0, 1) + cmd(NEW, 0)
         + cmd(GETTERS, 0) + cmd(VOLUME, 0, 0x80, 0x00, 0x00, 0xC0, 0x7F) + cmd(GETTERS, 0), demo[:600])


if __name__ == "__main__":
    main()
