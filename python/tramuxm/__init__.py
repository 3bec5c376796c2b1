"""tramuxm: bit-exact XM (FastTracker 2) module playback into NumPy arrays.

    import tramuxm
    p = tramuxm.Player("song.xm", rate=44100)
    a = p.render()                      # the rest of the song: float32, shape (n, 2), left then right
    mix, stems = p.render_stems(seconds=30.0)
    p.seek(12.5)
    print(p.info.name, p.position.order)

Renders are exactly those of the tramuxm library and tool, float for float.
"""

import os
from typing import Union

import numpy

from ._records import (
    Cell, ChannelState, Clipping, Details, Error, Event, Info, Instrument, Position, Sample, Subsong,
)
from ._core import (  # noqa: F401  (the constants are part of the package)
    CODE_PAGE_437,
    CODE_PAGE_1252,
    ERROR_ARGUMENT,
    ERROR_CHANNELS,
    ERROR_MEMORY,
    ERROR_NO_MODULE,
    ERROR_OPEN,
    ERROR_POSITION,
    ERROR_SAMPLE_SIZE,
    ERROR_SAMPLES,
    ERROR_SIGNATURE,
    ERROR_TRUNCATED,
    EVENT_ORDER,
    EVENT_PASS_END,
    EVENT_ROW,
    EVENT_SONG_END,
    FORMAT_F32,
    FORMAT_S16,
    FORMAT_S24,
    MAX_RATE,
    MIN_RATE,
    BlockIterator,
    Module,
    Player,
    __version__,
    code_page_of_tracker,
    convert_frames,
    decode_text,
    effect_name,
    error_text,
)

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, Module]


def render(source: Source, rate: int = 44100) -> "numpy.ndarray":
    """One pass of a module, as float32 frames of shape (n, 2), left then right."""
    return Player(source, rate=rate).render()


__all__ = [
    "Player", "Module", "BlockIterator", "Error", "Info", "Position", "Cell", "Subsong", "Sample", "Instrument", "Event",
    "Details", "Clipping", "ChannelState", "effect_name", "convert_frames", "FORMAT_S16", "FORMAT_S24", "FORMAT_F32",
    "render", "error_text", "decode_text", "code_page_of_tracker", "__version__", "MIN_RATE", "MAX_RATE",
    "CODE_PAGE_437", "CODE_PAGE_1252", "EVENT_ROW", "EVENT_ORDER", "EVENT_PASS_END", "EVENT_SONG_END",
    "ERROR_ARGUMENT", "ERROR_NO_MODULE", "ERROR_OPEN", "ERROR_SIGNATURE", "ERROR_CHANNELS",
    "ERROR_SAMPLES", "ERROR_TRUNCATED", "ERROR_SAMPLE_SIZE", "ERROR_MEMORY", "ERROR_POSITION",
]
