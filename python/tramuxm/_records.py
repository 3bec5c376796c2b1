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


class Details(NamedTuple):
    """How a module is made and how one pass of it plays, beyond Info."""

    version: int
    """The format version word of the header: 0x0104 as FastTracker 2 writes it."""
    pass_rows: int
    """Rows that one pass (of the subsong playing) plays."""
    exact_tempo_seconds: float
    """That pass with ticks of exactly 2.5 / BPM seconds, not whole frames."""
    end_order: int
    """Where the pass ends: the order and row it would play again."""
    end_row: int
    endless_loop: bool
    """True: pattern loops restart each other for ever; the pass ends where all repeats."""


class Clipping(NamedTuple):
    """What 16-bit samples lost: the samples at or beyond full scale, and the largest magnitude among them."""

    samples: int
    peak: float
    """0.0 when nothing clipped."""


class ChannelState(NamedTuple):
    """What a channel does at a tick (after Player.step_tick)."""

    sounding: bool
    """True: the channel's voice plays a sample; False: silent (the rest tells its last note)."""
    note: int
    """1..96 (C-0..B-7), before the sample's relative note."""
    instrument: int
    """The instrument of the sample that sounds, 1..128; 0 none."""
    sample: int
    """That sample's number in the instrument, 0..15; -1 none."""
    key_off: bool
    period: int
    period_offset: int
    """This tick's vibrato, arpeggio and auto-vibrato offset."""
    frequency: int
    """Hz, as the voice plays it."""
    volume: int
    """0..64, slides included."""
    volume_offset: int
    """This tick's tremolo and tremor offset."""
    panning: int
    volume_envelope_tick: int
    volume_envelope: int
    panning_envelope_tick: int
    panning_envelope: int
    fadeout: int
    """65536 until a key off starts the fade-out, down to 0."""
    final_volume: int
    """What all of the above gives the voice: 0..255."""
    final_panning: int
    gain_left: int
    """The voice's target gains in the mixer's units (255 full)."""
    gain_right: int
    sample_point: int
    """Where the voice stands in its sample, in points."""
    sample_fraction: int
    """And the fraction of a point beyond, in 1/2^32."""
    direction: int
    """1 forward, -1 backward (in a ping-pong loop)."""
    global_volume: int
    """The song's global volume, 0..64."""
