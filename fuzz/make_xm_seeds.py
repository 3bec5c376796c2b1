#!/usr/bin/env python3
"""Writes the crafted seed modules of the XM fuzzer (fuzz/corpus/xm/crafted-*.xm).

Each seed is a small XM file aimed at one corner of the reader or the engine:
every effect and volume-column command, both frequency tables, jumps and
loops, envelopes, odd sample layouts, counts at and beyond their limits, and
files cut short. The module name's first three bytes choose how the fuzz
harness plays the file (rate, block size, stream flags; see fuzz/xm_harness.h).
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "xm")


def fx(name):
    return ord(name) - ord("0") if name <= "9" else ord(name) - ord("A") + 10


def pack_cell(note=0, ins=0, vol=0, eff=0, par=0):
    fields = [note, ins, vol, eff, par]
    if all(fields) and note < 0x80:
        return bytes(fields)
    mask = 0x80
    out = b""
    for i, f in enumerate(fields):
        if f:
            mask |= 1 << i
            out += bytes([f])
    return bytes([mask]) + out


def pattern(rows, channels, cells, raw=None, packed_size=None):
    """cells: {(row, channel): (note, ins, vol, eff, par)}"""
    if raw is None:
        data = b"".join(pack_cell(*cells.get((r, c), ())) for r in range(rows) for c in range(channels))
    else:
        data = raw
    size = len(data) if packed_size is None else packed_size
    return struct.pack("<IBHH", 9, 0, rows, size) + data


def sample(points, bits=8, loop=0, loop_start=0, loop_len=0, vol=64, fine=0, pan=128, rel=0, length=None):
    """points: absolute values; delta-coded here. loop: 0 none, 1 forward, 2 ping-pong.
    Loop points are given in points."""
    if bits == 8:
        prev, data = 0, b""
        for p in points:
            data += struct.pack("<b", (p - prev + 128) % 256 - 128)
            prev = p
        unit = 1
    else:
        prev, data = 0, b""
        for p in points:
            data += struct.pack("<h", (p - prev + 32768) % 65536 - 32768)
            prev = p
        unit = 2
    typ = loop | (0x10 if bits == 16 else 0)
    n = len(data) if length is None else length
    header = struct.pack("<IIIBbBBbB22s", n, loop_start * unit, loop_len * unit, vol, fine, typ, pan, rel, 0, b"")
    return header, data


def instrument(samples, note_map=None, venv=None, penv=None, vib=(0, 0, 0, 0), fadeout=0, header_size=263,
               count=None):
    """venv/penv: (points, count, sustain, loop_start, loop_end, flags)"""
    n = len(samples) if count is None else count
    out = struct.pack("<I22sBH", header_size, b"", 0, n)
    if n == 0:
        return out[:header_size] + b"\0" * max(0, min(header_size, 512) - len(out))
    out += struct.pack("<I", 40)
    out += bytes(note_map if note_map is not None else [0] * 96)
    env_fields = b""
    counts = b""
    extra = b""
    for env in (venv, penv):
        pts, cnt, sus, ls, le, fl = env if env else ([], 0, 0, 0, 0, 0)
        pts = (list(pts) + [(0, 0)] * 12)[:12]
        env_fields += b"".join(struct.pack("<HH", p, v) for p, v in pts)
        counts += bytes([cnt])
        extra += bytes([sus, ls, le])
    vflags = venv[5] if venv else 0
    pflags = penv[5] if penv else 0
    out += env_fields + counts + extra + bytes([vflags, pflags]) + bytes(vib) + struct.pack("<H", fadeout)
    out = out[:header_size] + b"\0" * max(0, min(header_size, 512) - len(out))
    for h, _ in samples:
        out += h
    for _, d in samples:
        out += d
    return out


def module(channels, patterns, instruments, orders, speed=6, bpm=125, flags=1, restart=0, song_length=None,
           pattern_count=None, instrument_count=None, header_size=276, name=b"", channel_field=None):
    name = (name + b"\0" * 20)[:20]
    out = b"Extended Module: " + name + b"\x1a" + b"tramuxm seeds".ljust(20, b"\0") + struct.pack("<H", 0x104)
    header = struct.pack("<IHHHHHHHH", header_size,
                         len(orders) if song_length is None else song_length, restart,
                         channels if channel_field is None else channel_field,
                         len(patterns) if pattern_count is None else pattern_count,
                         len(instruments) if instrument_count is None else instrument_count,
                         flags, speed, bpm)
    header += bytes((list(orders) + [0] * 256)[:256])
    # Padded to the header size, except for a size far beyond the file.
    header = header[:header_size] + b"\0" * max(0, min(header_size, 512) - len(header))
    return out + header + b"".join(patterns) + b"".join(instruments)


def wave(n, amp=100):
    return [int(amp * (1 if (i // 4) % 2 else -1)) for i in range(n)]


def ramp16(n):
    return [int(-30000 + 60000 * i / max(1, n - 1)) for i in range(n)]


def standard_instruments():
    env = ([(0, 64), (4, 32), (10, 50), (20, 10), (30, 40)], 5, 2, 1, 3, 1 | 2 | 4)
    penv = ([(0, 32), (5, 0), (10, 64), (15, 32)], 4, 1, 0, 2, 1 | 4)
    a = instrument([sample(wave(64), loop=1, loop_start=8, loop_len=48, fine=-16, rel=2),
                    sample(ramp16(40), bits=16, loop=2, loop_start=4, loop_len=30, pan=40)],
                   note_map=[0] * 48 + [1] * 48, venv=env, penv=penv, vib=(0, 2, 8, 16), fadeout=0x300)
    b = instrument([sample(wave(30, 60), rel=-12, fine=100)], vib=(3, 0, 15, 60), fadeout=0x8001)
    c = instrument([sample([0, 20000, -20000, 0], bits=16, loop=1, loop_start=0, loop_len=1)],
                   venv=([(0, 0), (2, 64), (2, 10), (40, 64)], 4, 2, 2, 2, 1 | 2 | 4))
    return [a, b, c]


def every_effect(channels=4):
    cells = {}
    row = 0
    params = [0x00, 0x01, 0x37, 0xF0, 0x0F, 0xFF, 0x80, 0x13]
    for e in range(36):
        for k, p in enumerate(params[:4]):
            ch = (e + k) % channels
            note = 49 + (e % 12) if k % 2 == 0 else 0
            cells[(row % 64, ch)] = (note, 1 + (e % 3) if note else 0, 0, e, params[(e + k) % len(params)])
        row += 1
    # Extended effects E0..EF with a few parameters each.
    for x in range(16):
        cells[(row % 64, 0)] = (61, 1, 0, fx("E"), x << 4 | (3 if x != 14 else 1))
        cells[(row % 64, 1)] = (0, 0, 0, fx("E"), x << 4)
        row += 1
    # The volume column's ranges.
    for k, v in enumerate([0x10, 0x50, 0x60, 0x65, 0x70, 0x75, 0x80, 0x83, 0x90, 0x93, 0xA5, 0xB5, 0xC8,
                           0xD3, 0xE3, 0xF4, 0xF0, 0x05, 0x55, 0xFF]):
        cells[((row + k) % 64, 2)] = (73 - k if k % 3 == 0 else 0, 2 if k % 3 == 0 else 0, v, 0, 0)
    return cells


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {}

    cells = every_effect()
    pats = [pattern(64, 4, cells), pattern(32, 4, {(r, r % 4): (97 if r % 5 == 0 else 25 + r, 1 + r % 3, 0x40, r % 36, r * 7 % 256)
                                                   for r in range(32)})]
    seeds["every-effect"] = module(4, pats, standard_instruments(), [0, 1, 0], name=b"\x00\x00\x00")
    seeds["every-effect-amiga"] = module(4, pats, standard_instruments(), [1, 0], flags=0, speed=3, bpm=200,
                                         name=b"\x01\x03\x00")

    # Jumps and loops: B and D in every combination, loops, delays, breaks into short patterns.
    jp = [
        pattern(8, 3, {(0, 0): (49, 1, 0, fx("E"), 0x60), (3, 1): (0, 0, 0, fx("E"), 0x62),
                       (4, 0): (0, 0, 0, fx("D"), 0x05), (4, 2): (0, 0, 0, fx("B"), 0x02)}),
        pattern(2, 3, {(0, 0): (52, 1, 0, fx("E"), 0xE3), (1, 2): (0, 0, 0, fx("D"), 0x63)}),
        pattern(1, 3, {(0, 1): (0, 0, 0, fx("B"), 0xFF), (0, 0): (0, 0, 0, fx("D"), 0x40)}),
        pattern(16, 3, {(15, 0): (0, 0, 0, fx("E"), 0x6F), (10, 1): (0, 0, 0, fx("E"), 0x60),
                        (12, 2): (0, 0, 0, fx("F"), 0x00), (13, 2): (0, 0, 0, fx("F"), 0x01)}),
    ]
    seeds["jumps"] = module(3, jp, standard_instruments()[:1], [0, 1, 3, 2, 0], restart=3, speed=2,
                            name=b"\x03\x01\x00")
    # Every order position jumps to itself.
    selfjump = [pattern(4, 2, {(0, 0): (49, 1, 0, fx("B"), o), (0, 1): (0, 0, 0, fx("F"), 1)}) for o in range(3)]
    seeds["self-jump"] = module(2, selfjump, standard_instruments()[:1], [0, 1, 2], name=b"\x00\x02\x00")

    # Tempo extremes.
    tp = [pattern(4, 1, {(0, 0): (49, 1, 0, fx("F"), 0xFF), (1, 0): (49, 1, 0, fx("F"), 0x20),
                         (2, 0): (49, 1, 0, fx("F"), 0x00)})]
    seeds["speed-zero"] = module(1, tp, standard_instruments()[:1], [0], speed=0, bpm=125, name=b"\x00\x00\x00")
    seeds["bpm-zero"] = module(1, tp, standard_instruments()[:1], [0], speed=1, bpm=0, name=b"\x03\x06\x00")
    seeds["bpm-huge"] = module(1, tp, standard_instruments()[:1], [0], speed=31, bpm=0x7FFF, name=b"\x03\x01\x00")
    seeds["bpm-negative"] = module(1, tp, standard_instruments()[:1], [0], speed=65535, bpm=0x8000,
                                   name=b"\x00\x00\x00")

    # Highest pitch: B-7, relative note up, fine portamento up every row, and a 1-point loop.
    hp = [pattern(16, 2, {(r, c): ((96, 3, 0, fx("E"), 0x1F) if r == 0 else (0, 0, 0, fx("E"), 0x1F))
                          for r in range(16) for c in range(2)})]
    onepoint = instrument([sample([1000, -1000], bits=16, loop=1, loop_start=1, loop_len=1, rel=40),
                           sample([5, 6], loop=2, loop_start=0, loop_len=1, rel=127)],
                          note_map=[0] * 60 + [1] * 36)
    seeds["highest-pitch"] = module(2, hp, [onepoint, onepoint, onepoint], [0], speed=1, bpm=255,
                                    name=b"\x03\x05\x00")
    seeds["highest-pitch-amiga"] = module(2, hp, [onepoint, onepoint, onepoint], [0], flags=0, speed=1, bpm=255,
                                          name=b"\x00\x00\x00")

    # Counts at and beyond the limits.
    many = {(r, c): (1 + (r * 3 + c) % 96, 1, 0x30 + c % 32, (r + c) % 36, (r * c) & 0xFF)
            for r in range(4) for c in range(32)}
    seeds["32-channels"] = module(32, [pattern(4, 32, many)], standard_instruments(), [0], name=b"\x00\x07\x00")
    seeds["33-channels"] = module(33, [pattern(1, 33, {})], [], [0])
    seeds["missing-patterns"] = module(2, [pattern(0, 2, {(0, 0): (49, 1, 0, 0, 0)}), pattern(3, 2, {}, packed_size=0)],
                                       standard_instruments()[:1], [0, 5, 1, 9, 3], song_length=3,
                                       name=b"\x00\x00\x00")
    seeds["song-length-zero"] = module(1, [pattern(2, 1, {(0, 0): (49, 1, 0, 0, 0)})], standard_instruments()[:1],
                                       [0, 1], song_length=0, restart=7)
    seeds["song-length-huge"] = module(1, [pattern(2, 1, {(0, 0): (49, 1, 0, 0, 0)})], standard_instruments()[:1],
                                       [0, 1], song_length=0xFFFF, restart=0x8000)
    raw_notes = b"".join(bytes([0x83, n, i]) for n, i in [(98, 1), (254, 129), (255, 128), (97, 200), (0x7F, 1)]) + \
        bytes([0x60, 1, 0x10, 0x24, 0xFF])
    seeds["odd-notes"] = module(2, [pattern(3, 2, {}, raw=raw_notes)], standard_instruments(), [0],
                                name=b"\x00\x00\x00")
    seeds["seventeen-samples"] = module(1, [pattern(1, 1, {})], [instrument([sample([1, 2])] * 17)], [0])
    seeds["sixteen-samples"] = module(1, [pattern(2, 1, {(0, 0): (49, 1, 0, 0, 0)})],
                                      [instrument([sample(wave(8), loop=1 + k % 2, loop_start=k % 5, loop_len=3)
                                                   for k in range(16)], note_map=list(range(16)) * 6)], [0])

    # Envelopes with indices beyond their points, and counts above 12.
    wild = instrument([sample(wave(40), loop=1, loop_start=0, loop_len=40)],
                      venv=([(0, 64), (0, 0), (65535, 64)] + [(k * 3, k * 5) for k in range(9)], 200, 19, 30, 2, 7),
                      penv=([(10, 64), (5, 0)], 2, 255, 1, 0, 7), vib=(7, 255, 255, 255), fadeout=0xFFFF)
    seeds["wild-envelopes"] = module(1, [pattern(8, 1, {(0, 0): (49, 1, 0, 0, 0), (3, 0): (97, 0, 0, fx("L"), 0xFF),
                                                         (5, 0): (49, 1, 0, fx("K"), 0x02)})],
                                     [wild], [0], speed=8, name=b"\x00\x00\x00")

    # Sample layouts: odd 16-bit byte lengths, loops past the end, empty samples.
    odd = instrument([sample(ramp16(9), bits=16, length=17, loop=1, loop_start=2, loop_len=50),
                      sample([], loop=2, loop_start=3, loop_len=3),
                      sample(wave(12), loop=2, loop_start=20, loop_len=5),
                      sample(ramp16(6), bits=16, loop=3, loop_start=0, loop_len=6)],
                     note_map=[k % 4 for k in range(96)])
    seeds["sample-layouts"] = module(2, [pattern(8, 2, {(r, r % 2): (30 + r * 7, 1, 0, fx("9"), r * 30) for r in range(8)})],
                                     [odd], [0], name=b"\x00\x00\x82")
    seeds["size-unknown"] = module(2, [pattern(8, 2, {(r, r % 2): (30 + r * 7, 1, 0, 0, 0) for r in range(8)})],
                                   [odd], [0], name=b"\x00\x00\x81")

    # Files that end early: inside the header, the patterns, an instrument, and the sample data.
    full = seeds["every-effect"]
    seeds["cut-in-header"] = full[:70]
    seeds["cut-in-patterns"] = full[:400]
    seeds["cut-in-samples"] = full[:len(full) - 40]
    seeds["cut-after-instrument-header"] = full[:len(full) - 120]
    seeds["header-size-huge"] = module(1, [pattern(1, 1, {})], [], [0], header_size=0xFFFFFFF0)
    seeds["instrument-header-odd"] = module(1, [pattern(2, 1, {(0, 0): (49, 1, 0, 0, 0)})],
                                            [instrument([], header_size=4),
                                             instrument([sample(wave(10))], header_size=0x7FFFFFFF)], [0])
    seeds["sample-length-huge"] = module(1, [pattern(2, 1, {(0, 0): (49, 1, 0, 0, 0)})],
                                         [instrument([sample([1, 2, 3], length=0xFFFFFFF0, loop=1, loop_start=1,
                                                             loop_len=0xFFFFFF00)])], [0])

    for name, data in seeds.items():
        with open(os.path.join(OUT, "crafted-" + name + ".xm"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
