"""Shared fixtures: where the modules are, and XM files built byte by byte."""

import os
import struct
from pathlib import Path
from typing import Dict, List, Optional, Sequence, Tuple

import pytest

REPOSITORY = Path(__file__).resolve().parents[2]
DEMO = REPOSITORY / "examples" / "finalman-quickie.xm"
SHARED = REPOSITORY.parent / "shared"
# The real modules: ../shared/corpus beside the repository, or $TRAMUXM_CORPUS, as the other tests find them.
CORPUS = Path(os.environ.get("TRAMUXM_CORPUS") or SHARED / "corpus")
GOLDEN = SHARED / "golden" / "renders.tsv"


@pytest.fixture
def corpus() -> Path:
    if not CORPUS.is_dir():
        pytest.skip(f"no module corpus at {CORPUS}")
    return CORPUS


def xm_sample(points: Sequence[int], *, name: bytes = b"", loop_start: int = 0, loop_length: int = 0,
              loop_mode: int = 0, volume: int = 64, panning: int = 128, relative_note: int = 0) -> dict:
    """An 8-bit sample of the given points (-128..127)."""
    return dict(points=list(points), name=name, loop_start=loop_start, loop_length=loop_length,
                loop_mode=loop_mode, volume=volume, panning=panning, relative_note=relative_note)


Cell = Tuple[int, int, int, int, int]


def xm_module(*, name: bytes = b"test", tracker: bytes = b"tests", channels: int = 2,
              orders: Sequence[int] = (0,), restart: int = 0, speed: int = 6, bpm: int = 125,
              patterns: Sequence[Tuple[int, Dict[Tuple[int, int], Cell]]] = ((4, {}),),
              instruments: Sequence[Tuple[bytes, List[dict]]] = (),
              channel_count_written: Optional[int] = None) -> bytes:
    """The bytes of an XM module: patterns are (rows, {(row, channel): cell}),
    instruments (name, [xm_sample(...)]), cells unpacked (five bytes each)."""
    out = bytearray()
    out += b"Extended Module: " + name.ljust(20, b"\0")[:20] + b"\x1a" + tracker.ljust(20, b"\0")[:20]
    out += struct.pack("<HI", 0x0104, 276)
    out += struct.pack("<8H", len(orders), restart,
                       channels if channel_count_written is None else channel_count_written,
                       len(patterns), len(instruments), 1, speed, bpm)
    out += bytes(orders).ljust(256, b"\0")
    for rows, cells in patterns:
        data = bytearray()
        for row in range(rows):
            for channel in range(channels):
                data += bytes(cells.get((row, channel), (0, 0, 0, 0, 0)))
        out += struct.pack("<IBHH", 9, 0, rows, len(data)) + data
    for instrument_name, samples in instruments:
        head = instrument_name.ljust(22, b"\0")[:22]
        if not samples:
            out += struct.pack("<I", 29) + head + struct.pack("<BH", 0, 0)
            continue
        out += struct.pack("<I", 263) + head + struct.pack("<BHI", 0, len(samples), 40)
        out += bytes(96)                      # every note plays sample 0
        out += bytes(96)                      # volume and panning envelopes
        out += bytes(10)                      # point counts, sustain and loop points, types
        out += bytes(4)                       # auto-vibrato
        out += struct.pack("<H", 0) + bytes(22)  # fade-out, reserved
        for s in samples:
            out += struct.pack("<IIIBbBBbB", len(s["points"]), s["loop_start"], s["loop_length"], s["volume"], 0,
                               s["loop_mode"], s["panning"], s["relative_note"], 0)
            out += s["name"].ljust(22, b"\0")[:22]
        for s in samples:
            previous = 0
            for point in s["points"]:
                out.append((point - previous) & 0xFF)
                previous = point
    return bytes(out)


def square_wave(length: int = 64, level: int = 100) -> List[int]:
    return [level if (i // 8) % 2 else -level for i in range(length)]


def two_channel_module(rows: int = 16) -> bytes:
    """Two channels, each playing its own looped instrument on row 0, panned apart."""
    return xm_module(
        channels=2,
        patterns=[(rows, {(0, 0): (49, 1, 0, 0, 0), (0, 1): (56, 2, 0, 0x8, 0x20)})],
        instruments=[(b"left", [xm_sample(square_wave(), loop_length=64, loop_mode=1)]),
                     (b"right", [xm_sample(square_wave(32, 60), loop_length=32, loop_mode=1)])],
    )
