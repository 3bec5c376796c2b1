"""The records a Player hands out, and the library's error."""

from typing import NamedTuple, Optional, Tuple


class Error(Exception):
    """A failure the C library reports.

    ``code`` is the library's negative error code (one of the ``ERROR_``
    constants); ``str(error)`` is the library's text for it, such as
    "wrong signature". ``filename`` is the path a load failed on, or None;
    ``errno`` the system's reason when a file cannot be read (ERROR_OPEN, such
    as errno.ENOENT), or None.
    """

    def __init__(self, code: int, text: str, filename: Optional[str] = None, errno: Optional[int] = None) -> None:
        super().__init__(code, text)
        self.code = code
        self.text = text
        self.filename = filename
        self.errno = errno

    def __str__(self) -> str:
        return self.text

    def __reduce__(self):  # type: ignore[no-untyped-def]
        # Errors raised in worker processes travel back whole.
        return (type(self), (self.code, self.text, self.filename, self.errno))


class Info(NamedTuple):
    """What a module is. Texts are decoded from the module's code page, as the tool decodes them."""

    name: str
    tracker: str
    channels: int
    orders: int
    restart: int
    patterns: int
    instruments: int
    samples: int
    linear: bool
    """True: linear frequency table; False: Amiga table."""
    speed: int
    """Initial ticks per row."""
    bpm: int
    """Initial tempo."""
    pass_frames: int
    """Frames of one pass of the subsong that plays, at the player's rate."""
    pass_seconds: float
    message: str
    """The module's message: its instrument names, a line each, the empty lines at the end left out."""
    pass_cut: bool
    """True: the song does not end within 30 minutes, and a pass is cut there."""
    code_page: int
    """The code page of the module's texts, which its tracker tells: 437 (DOS) or 1252 (Windows)."""


class Position(NamedTuple):
    """Where playback is. ``order``, ``row`` and ``tick`` tell where the last
    block mixed ends, at most one mixer block ahead of ``frame``."""

    order: int
    row: int
    tick: int
    frame: int
    """Frames rendered (or skipped by a seek) since the start."""
    seconds: float
    end_frame: int
    """Where rendering ends (the pass, its repeats and the fade); -1: never."""
    speed: int
    bpm: int


class Cell(NamedTuple):
    """One cell of a pattern, as a tracker shows it."""

    note: int
    """0 none, 1..96 C-0..B-7, 97 key off."""
    instrument: int
    """0 none, 1..128."""
    volume: int
    """The volume column's byte, 0 none."""
    effect: int
    """As stored: 0..35 are 0-9, A-Z."""
    parameter: int


class Subsong(NamedTuple):
    """One subsong: the first plays from order 0; each order no earlier
    subsong plays starts the next."""

    start_order: int
    pass_frames: int
    pass_seconds: float


class Sample(NamedTuple):
    """One sample of an instrument, as stored in the module."""

    name: str
    length: int
    """Points."""
    loop_start: int
    """Points; 0 without a loop."""
    loop_length: int
    """Points; 0 without a loop."""
    loop_mode: int
    """0 none, 1 forward, 2 ping-pong."""
    bits: int
    """8 or 16, as stored in the file."""
    volume: int
    """64 is full."""
    finetune: int
    panning: int
    relative_note: int


class Instrument(NamedTuple):
    """One instrument: its name and its samples."""

    name: str
    samples: Tuple[Sample, ...]


class Event(NamedTuple):
    """Something that happens in the frames rendered, at an output frame."""

    kind: int
    """EVENT_ROW, EVENT_ORDER, EVENT_PASS_END or EVENT_SONG_END."""
    order: int
    row: int
    frame: int
    """The output frame at which it happens, counted as Position.frame."""
