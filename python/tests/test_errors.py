"""Failures: modules the library refuses raise tramuxm.Error with its codes;
bad arguments raise ValueError or TypeError naming what is wrong, and leave
the player as it was."""

import errno
import pickle

import numpy as np
import pytest

import tramuxm
from conftest import DEMO, two_channel_module, xm_module

GOOD = two_channel_module()


@pytest.mark.parametrize("source,code,reason", [
    (b"", tramuxm.ERROR_TRUNCATED, None),
    (b"Extended Modul", tramuxm.ERROR_TRUNCATED, None),
    (b"MThd" + bytes(400), tramuxm.ERROR_SIGNATURE, None),
    (GOOD[:200], tramuxm.ERROR_TRUNCATED, None),
    (xm_module(channels=2, channel_count_written=33), tramuxm.ERROR_CHANNELS, None),
    ("/nonexistent/song.xm", tramuxm.ERROR_OPEN, errno.ENOENT),
    (str(DEMO.parent), tramuxm.ERROR_OPEN, errno.EISDIR),
])
@pytest.mark.parametrize("load", [tramuxm.Player, tramuxm.Module])
def test_a_refused_module_raises_the_library_code(load, source, code, reason):
    with pytest.raises(tramuxm.Error) as raised:
        load(source)
    error = raised.value
    assert error.code == code
    assert str(error) == tramuxm.error_text(code) != "unknown error"
    assert error.filename == (source if isinstance(source, str) else None)
    assert error.errno == reason
    copy = pickle.loads(pickle.dumps(error))  # as from a worker process
    assert (type(copy), copy.code, str(copy), copy.filename, copy.errno) == (tramuxm.Error, code, str(error),
                                                                             error.filename, reason)


def test_a_failed_load_keeps_the_module_loaded_before():
    player = tramuxm.Player(GOOD, rate=8000)
    player.render(frames=100)
    with pytest.raises(tramuxm.Error):
        player.load(b"not a module at all" * 10)
    assert player.info.channels == 2 and player.position.frame == 100
    assert len(player.render()) == player.info.pass_frames - 100


def call(name, *args, **kwargs):
    return lambda player: getattr(player, name)(*args, **kwargs)


def assign(name, value):
    return lambda player: setattr(player, name, value)


BAD_ARGUMENTS = [
    (call("render", -1.0), ValueError, "seconds must be a finite number of seconds, 0 or more, not -1.0"),
    (call("render", float("nan")), ValueError, "not nan"),
    (call("render", float("inf")), ValueError, "not inf"),
    (call("render", "10"), TypeError, "seconds must be a number, not str"),
    (call("render", frames=-5), ValueError, "frames must be 0 or more, not -5"),
    (call("render", frames=2.5), TypeError, "frames must be an int, not float"),
    (call("render", frames=2**70), ValueError, "frames is out of range"),
    (call("render", frames=2**60), ValueError, "too many"),
    (call("render", 1.0, frames=10), TypeError, "give seconds or frames, not both"),
    (call("render_s16", -0.5), ValueError, "0 or more"),
    (call("render_stems", frames=-1), ValueError, "0 or more"),
    (call("render_into", np.zeros((4, 2), np.float64)), TypeError, "float32 or int16"),
    (call("render_into", np.zeros((4, 3), np.float32)), TypeError, "two values a frame"),
    (call("render_into", b"abcd"), TypeError, "writable"),
    (call("render_into", np.zeros((4, 2), np.float32)[:, :1]), TypeError, "C-contiguous"),
    (call("blocks", frames=0), ValueError, "1 or more"),
    (call("seek", -1), ValueError, "0 or more"),
    (call("seek", float("nan")), ValueError, "not nan"),
    (call("seek", None), TypeError, "must be a number"),
    (call("seek_position", 1, 0), ValueError, "order 1 is outside the song's 1 orders"),
    (call("seek_position", -1, 0), ValueError, "order -1 is outside"),
    (call("seek_position", 0, 16), ValueError, "row 16 is outside the pattern's 16 rows"),
    (call("mute", 32), ValueError, "channel must be 0..31, not 32"),
    (call("mute", -1), ValueError, "channel must be 0..31, not -1"),
    (call("mute", "2"), TypeError, "channel must be an int, not str"),
    (call("channel_level", 99), ValueError, "channel must be 0..31"),
    (call("set_channel_volume", 32, 0.5), ValueError, "channel must be 0..31, not 32"),
    (call("set_channel_volume", 0, 1.5), ValueError, "a channel volume must be 0..1, not 1.5"),
    (call("set_channel_volume", 0, -0.1), ValueError, "a channel volume must be 0..1"),
    (call("cell", 0, 0, 2), ValueError, "channel 2 is outside the module's 2 channels"),
    (call("cell", 0, -1, 0), ValueError, "row -1 is outside"),
    (call("cell", 5, 0, 0), ValueError, "order 5 is outside"),
    (call("pattern", 1), ValueError, "order 1 is outside"),
    (call("select_subsong", 1), ValueError, "subsong 1 is outside the module's 1 subsongs"),
    (call("load", 42), TypeError, "a module source is a path (str or os.PathLike), bytes, a buffer or a tramuxm.Module, not int"),
    (call("load", "bad\0path"), ValueError, "NUL"),
    (assign("repeat", -2), ValueError, "repeat must be -1 (for ever) or 0 or more, not -2"),
    (assign("repeat", 1.5), TypeError, "repeat must be an int"),
    (assign("volume", -0.1), ValueError, "volume must be a finite gain"),
    (assign("volume", 1e39), ValueError, "volume must be a finite gain"),
    (assign("volume", "loud"), TypeError, "volume must be a number"),
    (assign("stereo", 201), ValueError, "stereo must be 0..200 percent, not 201"),
    (assign("fade", -1.0), ValueError, "fade must be"),
    (assign("fade", 86401.0), ValueError, "at most 86400"),
    (assign("block", 0), ValueError, "block must be 1..1048576 frames, not 0"),
    (assign("block", 2**20 + 1), ValueError, "block must be 1..1048576"),
    (assign("tempo", 0.2), ValueError, "tempo must be a factor 0.25..4, not 0.2"),
    (assign("tempo", 4.5), ValueError, "tempo must be a factor 0.25..4"),
    (assign("pitch", float("nan")), ValueError, "pitch must be a factor 0.25..4, not nan"),
    (assign("pitch", "up"), TypeError, "pitch must be a number, not str"),
]


@pytest.mark.parametrize("action,kind,text", BAD_ARGUMENTS, ids=[str(i) for i in range(len(BAD_ARGUMENTS))])
def test_a_bad_argument_raises_a_clear_error_and_changes_nothing(action, kind, text):
    player = tramuxm.Player(GOOD, rate=8000)
    reference = tramuxm.Player(GOOD, rate=8000)
    player.render(frames=300)
    reference.render(frames=300)
    with pytest.raises(kind) as raised:
        action(player)
    assert text in str(raised.value)
    settings = (player.repeat, player.volume, player.stereo, player.fade, player.block, player.tempo, player.pitch)
    assert settings == (0, 1.0, 100, 0.0, 1024, 1.0, 1.0)
    assert np.array_equal(player.render(), reference.render())


@pytest.mark.parametrize("rate", [0, 344, 400001, -44100])
def test_a_rate_out_of_range_is_refused(rate):
    with pytest.raises(ValueError, match=f"rate must be 345..400000 Hz, not {rate}"):
        tramuxm.Player(GOOD, rate=rate)


def test_a_row_a_pass_never_plays_raises_the_position_code():
    # Order 0 jumps to order 2 at once (B02): order 1 is never played.
    module = xm_module(orders=[0, 1, 2], patterns=[(4, {(0, 0): (0, 0, 0, 0xB, 2)}), (4, {}), (4, {})])
    player = tramuxm.Player(module, rate=8000)
    with pytest.raises(tramuxm.Error) as raised:
        player.seek_position(1, 0)
    assert raised.value.code == tramuxm.ERROR_POSITION


@pytest.mark.parametrize("source", [42, None, tramuxm.Module(GOOD)])
def test_a_module_is_read_from_a_path_or_bytes_only(source):
    with pytest.raises(TypeError, match=f"a module is read from a path .*, not {type(source).__name__}"):
        tramuxm.Module(source)
