"""Type hints of the compiled core (tramuxm._core)."""

import os
from typing import Iterator, List, Optional, Tuple, Union

import numpy
import numpy.typing

from ._records import Cell, ChannelState, Clipping, Details, Event, Info, Instrument, Position, Subsong

__version__: str
MIN_RATE: int
MAX_RATE: int
ERROR_ARGUMENT: int
ERROR_NO_MODULE: int
ERROR_OPEN: int
ERROR_SIGNATURE: int
ERROR_CHANNELS: int
ERROR_SAMPLES: int
ERROR_TRUNCATED: int
ERROR_SAMPLE_SIZE: int
ERROR_MEMORY: int
ERROR_POSITION: int

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, "numpy.typing.NDArray[numpy.uint8]"]
Float32Frames = numpy.typing.NDArray[numpy.float32]
Int16Frames = numpy.typing.NDArray[numpy.int16]

EVENT_ROW: int
EVENT_ORDER: int
EVENT_PASS_END: int
EVENT_SONG_END: int
FORMAT_S16: int
FORMAT_S24: int
FORMAT_F32: int
CODE_PAGE_437: int
CODE_PAGE_1252: int

def error_text(code: int) -> str:
    """The library's short English text for an error code."""

def decode_text(text: bytes, code_page: int = 437) -> str:
    """Module text bytes in code page 437 or 1252 as str, as the tool shows them."""

def convert_frames(frames: Union[Float32Frames, memoryview], format: int = 1, swap: bool = False) -> bytes:
    """Float32 frames as the little-endian bytes of FORMAT_S16, FORMAT_S24 or FORMAT_F32 samples."""

def effect_name(code: int) -> Optional[str]:
    """An effect code's name, as Player.effects gives codes; None for one that does nothing."""

def code_page_of_tracker(tracker: bytes) -> int:
    """The code page (437 or 1252) of the texts of a module whose header names this tracker."""

class BlockIterator(Iterator[Float32Frames]):
    """The song in float32 blocks of shape (<= frames, 2), until it ends."""

    def __iter__(self) -> "BlockIterator": ...
    def __next__(self) -> Float32Frames: ...

class Module:
    """A module loaded once, for any number of players in any threads (Player(module))."""

    def __init__(self, source: Source) -> None: ...

class Player:
    """A module and its playback, mixing at ``rate`` Hz.

    ``source`` is a path, or the module's bytes in bytes or any buffer.
    Raises tramuxm.Error for a module that cannot be read, ValueError for a
    rate outside MIN_RATE..MAX_RATE, TypeError for a source of another kind.
    """

    def __init__(self, source: Union[Source, Module], rate: int = 44100) -> None: ...
    def load(self, source: Union[Source, Module]) -> None:
        """Loads another module in place of this one; the settings stay."""
    @property
    def rate(self) -> int:
        """The mixing rate in Hz."""
    def render(self, seconds: Optional[float] = None, *, frames: Optional[int] = None) -> Float32Frames:
        """The next frames (the rest of the song without arguments), float32 of shape (n, 2)."""
    def render_s16(self, seconds: Optional[float] = None, *, frames: Optional[int] = None) -> Int16Frames:
        """The same frames as render(), as int16, rounded and clipped."""
    def render_s16_clipping(
        self, seconds: Optional[float] = None, *, frames: Optional[int] = None
    ) -> Tuple[Int16Frames, Clipping]:
        """The same frames as render_s16(), and what clipped."""
    def render_stems(
        self, seconds: Optional[float] = None, *, frames: Optional[int] = None
    ) -> Tuple[Float32Frames, Float32Frames]:
        """(mix of shape (n, 2), stems of shape (channels, n, 2)), each stem the channel's solo render."""
    def render_into(self, out: Union[Float32Frames, Int16Frames, memoryview, bytearray]) -> int:
        """Renders into a float32 or int16 buffer of frames; the frames written."""
    def blocks(self, frames: int = 1024) -> BlockIterator:
        """The rest of the song in float32 blocks of shape (<= frames, 2)."""
    def seek(self, seconds: float) -> None:
        """Goes to frame round(seconds * rate), frame-exact."""
    def seek_position(self, order: int, row: int = 0) -> None:
        """Goes to where one pass first plays row of order, frame-exact."""
    def mute(self, channel: int, muted: bool = True) -> None:
        """Mutes or unmutes channel 0..31."""
    def set_channel_volume(self, channel: int, volume: float) -> None:
        """Sets a factor 0..1 on everything channel 0..31 plays, from its next tick."""
    tempo: float
    """The tempo factor, 0.25..4."""
    pitch: float
    """The pitch factor, 0.25..4."""
    def events(self) -> List[Event]:
        """The events of the frames rendered so far, oldest first, each taken once."""
    repeat: int
    """Passes after the first: 0 none, -1 for ever."""
    volume: float
    """The output gain, 0 or more."""
    stereo: int
    """The stereo width, 0..200 percent."""
    fade: float
    """Seconds of fade-out after the passes."""
    block: int
    """The frames mixed at a time, 1..1048576."""
    @property
    def info(self) -> Info:
        """The module's facts."""
    @property
    def position(self) -> Position:
        """Where playback is."""
    def cell(self, order: int, row: int, channel: int) -> Cell:
        """The cell of channel in row of the pattern that order plays."""
    def pattern(self, order: int) -> numpy.typing.NDArray[numpy.int16]:
        """The pattern's cells, shape (rows, channels, 5)."""
    @property
    def details(self) -> Details:
        """How the module is made and how one pass plays, beyond info."""
    @property
    def effects(self) -> List[int]:
        """The effects the patterns use, as codes in rising order."""
    def step_tick(self) -> bool:
        """Tracing: plays on to the next tick and runs it; False at the end."""
    def channel_state(self, channel: int) -> ChannelState:
        """What channel 0..31 does now."""
    @property
    def orders(self) -> List[int]:
        """The order table: the pattern number each order plays."""
    def pattern_rows(self, order: int) -> int:
        """The rows of the pattern that order plays."""
    @property
    def subsongs(self) -> List[Subsong]:
        """The subsongs (start_order, pass_frames, pass_seconds)."""
    def passes_cut(self, passes: int) -> bool:
        """Whether one of the first passes passes is cut at 30 minutes."""
    def select_subsong(self, subsong: int) -> None:
        """Plays a subsong from its start."""
    @property
    def instruments(self) -> List[Instrument]:
        """The instruments with their samples."""
    def channel_level(self, channel: int) -> float:
        """How loud channel 0..31 sounds now, 0..1."""
