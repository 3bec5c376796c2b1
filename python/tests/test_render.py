"""Renders through the binding against each other: pieces against the whole,
seeks and stems against full renders, settings, and the ways to give a module."""

import pathlib

import numpy as np
import pytest

import tramuxm
from conftest import DEMO, two_channel_module, xm_module, xm_sample, square_wave

RATE = 22050
SECONDS = 20  # of the demo module: its first four orders


@pytest.fixture(scope="module")
def demo_frames() -> np.ndarray:
    """The first SECONDS of the demo module."""
    return tramuxm.Player(DEMO, rate=RATE).render(seconds=SECONDS)


def test_rest_of_the_song_is_one_pass_then_nothing():
    player = tramuxm.Player(two_channel_module(), rate=RATE)
    frames = player.render()
    assert frames.dtype == np.float32 and frames.shape == (player.info.pass_frames, 2)
    assert frames.flags.c_contiguous and frames.flags.owndata
    assert np.abs(frames).max() > 0.1
    assert player.position.frame == player.info.pass_frames
    for after in (player.render(), player.render(frames=100), player.render_s16(seconds=1.0)):
        assert after.shape == (0, 2)
    mix, stems = player.render_stems()
    assert mix.shape == (0, 2) and stems.shape == (2, 0, 2)


def test_a_render_near_the_end_gives_what_is_left():
    player = tramuxm.Player(two_channel_module(), rate=RATE)
    whole = player.render()
    player.seek(0)
    player.render(frames=len(whole) - 10)
    assert np.array_equal(player.render(frames=1000), whole[-10:])


@pytest.mark.parametrize("way", ["frames", "seconds", "blocks", "render_into", "s16 pieces", "block size 1"])
def test_pieces_join_to_the_whole(demo_frames, way):
    player = tramuxm.Player(DEMO, rate=RATE)
    wanted = len(demo_frames)
    pieces = []
    if way == "frames":
        sizes = [1, 2, 1023, 1024, 1025, 4999]
        while sum(len(p) for p in pieces) < wanted:
            pieces.append(player.render(frames=min(sizes[len(pieces) % len(sizes)], wanted - sum(map(len, pieces)))))
    elif way == "seconds":
        pieces = [player.render(seconds=0.37) for _ in range(int(SECONDS / 0.37))]
        pieces.append(player.render(frames=wanted - sum(map(len, pieces))))
    elif way == "blocks":
        for block in player.blocks(frames=777):
            assert block.shape[0] <= 777
            pieces.append(block)
            if sum(map(len, pieces)) >= wanted:
                break
    elif way == "render_into":
        out = np.empty((wanted, 2), np.float32)
        assert player.render_into(out[: wanted // 2]) == wanted // 2
        assert player.render_into(memoryview(out[wanted // 2:]).cast("B").cast("f")) == wanted - wanted // 2
        pieces = [out]
    elif way == "s16 pieces":
        whole = tramuxm.Player(DEMO, rate=RATE).render_s16(frames=wanted)
        pieces = [player.render_s16(frames=5000) for _ in range(wanted // 5000 + 1)]
        assert np.array_equal(np.concatenate(pieces)[:wanted], whole)
        return
    elif way == "block size 1":
        # Another mixer block size rounds ramps elsewhere: near the standard render, and
        # the same whatever counts frames are taken in.
        player.block = 1
        other = tramuxm.Player(DEMO, rate=RATE)
        other.block = 1
        small = player.render(frames=wanted)
        pieces = [other.render(frames=333) for _ in range(wanted // 333 + 1)]
        assert np.array_equal(np.concatenate(pieces)[:wanted], small)
        assert np.abs(small - demo_frames).max() < 1e-3
        return
    joined = np.concatenate(pieces)[:wanted]
    assert np.array_equal(joined, demo_frames)


def pcm16(floats: np.ndarray) -> np.ndarray:
    """Full-scale floats as 16-bit samples: times 2^31, rounded to even, clipped, top 16 bits."""
    wide = np.clip(np.rint(floats.astype(np.float64) * 2.0**31), -2.0**31, 2.0**31 - 1).astype(np.int64)
    return (wide >> 16).astype(np.int16)


def test_s16_frames_are_the_float_frames_rounded_and_clipped():
    loud = tramuxm.Player(DEMO, rate=RATE)
    loud.volume = 6.0
    floats = loud.render(seconds=5)
    assert (np.abs(floats) > 1).any()  # clipping is tried
    loud.seek(0)
    shorts = loud.render_s16(seconds=5)
    assert shorts.dtype == np.int16 and shorts.shape == floats.shape
    assert np.array_equal(shorts, pcm16(floats))


@pytest.mark.parametrize("seconds", [0.0, 0.5, 1.0 / RATE, 3.3333, 7.0, 11.0])
def test_a_seek_renders_what_a_full_render_gives_from_there(demo_frames, seconds):
    player = tramuxm.Player(DEMO, rate=RATE)
    player.render(frames=12345)  # a seek goes from anywhere
    player.seek(seconds)
    start = round(seconds * RATE)
    assert player.position.frame == start
    got = player.render(frames=min(20000, len(demo_frames) - start))
    assert np.array_equal(got, demo_frames[start:start + len(got)])


@pytest.mark.parametrize("order,row", [(0, 0), (1, 0), (2, 17), (3, 63)])
def test_a_seek_to_a_row_lands_where_a_full_render_plays_it(demo_frames, order, row):
    player = tramuxm.Player(DEMO, rate=RATE)
    player.seek_position(order, row)
    at = player.position
    assert 0 < at.frame < len(demo_frames) or (order, row) == (0, 0)
    got = player.render(frames=4000)
    assert np.array_equal(got, demo_frames[at.frame:at.frame + 4000])


def test_stems_are_the_solo_renders_and_the_mix_the_render():
    frames = RATE * 6
    start = 44.0  # where all eight channels play
    player = tramuxm.Player(DEMO, rate=RATE)
    player.mute(3)
    player.seek(start)
    player.render(frames=1500)  # stems from the middle of a block: that block is mixed again
    mix, stems = player.render_stems(frames=frames)
    channels = player.info.channels
    assert mix.dtype == stems.dtype == np.float32
    assert mix.shape == (frames, 2) and stems.shape == (channels, frames, 2)
    plain = tramuxm.Player(DEMO, rate=RATE)
    plain.mute(3)
    plain.seek(start)
    assert np.array_equal(mix, plain.render(frames=1500 + frames)[1500:])
    assert not stems[3].any()
    heard = 0
    for channel in range(channels):
        solo = tramuxm.Player(DEMO, rate=RATE)
        for other in range(32):
            solo.mute(other, other != channel or other == 3)
        solo.seek(start)
        assert np.array_equal(stems[channel], solo.render(frames=1500 + frames)[1500:]), f"channel {channel}"
        heard += bool(stems[channel].any())
    assert heard == channels - 1


def test_repeats_and_the_fade_set_the_end():
    player = tramuxm.Player(two_channel_module(), rate=RATE)
    one_pass = player.info.pass_frames
    player.repeat = 2
    player.fade = 0.5
    assert player.position.end_frame == 3 * one_pass + round(0.5 * RATE)
    frames = player.render()
    assert len(frames) == 3 * one_pass + round(0.5 * RATE)
    endless = tramuxm.Player(two_channel_module(), rate=RATE)
    endless.repeat = -1
    played_on = endless.render(frames=len(frames))
    assert np.array_equal(frames[:3 * one_pass], played_on[:3 * one_pass])  # the passes play on
    tail, unfaded = frames[3 * one_pass:], played_on[3 * one_pass:]
    assert np.array_equal(tail[0], unfaded[0])
    assert np.abs(tail[-50:]).max() < np.abs(unfaded[-50:]).max() / 100
    player.repeat = -1
    assert player.position.end_frame == -1
    with pytest.raises(ValueError, match="for ever"):
        player.render()
    assert len(player.render(frames=5000)) == 5000


def test_stereo_zero_gives_both_sides_the_same():
    player = tramuxm.Player(two_channel_module(), rate=RATE)
    player.stereo = 0
    frames = player.render()
    assert np.array_equal(frames[:, 0], frames[:, 1]) and frames.any()
    assert player.stereo == 0


def test_the_left_side_is_first():
    # Channel 1 pans hard left (808, pan 8), channel 0 hard right (8FF).
    module = xm_module(patterns=[(8, {(0, 0): (49, 1, 0, 8, 0xFF), (0, 1): (49, 1, 0, 8, 0x00)})],
                       instruments=[(b"x", [xm_sample(square_wave(), loop_length=64, loop_mode=1)])])
    player = tramuxm.Player(module, rate=RATE)
    player.mute(0)
    left_only = player.render()
    assert np.abs(left_only[:, 0]).max() > 0.1 and not left_only[:, 1].any()


def source_kinds(path: pathlib.Path):
    data = path.read_bytes()
    doubled = np.frombuffer(bytes(b for pair in zip(data, data) for b in pair), np.uint8)
    return {
        "str": str(path),
        "Path": path,
        "bytes": data,
        "bytearray": bytearray(data),
        "memoryview": memoryview(data),
        "numpy uint8": np.frombuffer(data, np.uint8),
        "strided view": memoryview(doubled)[::2],
    }


@pytest.mark.parametrize("kind", list(source_kinds(DEMO)))
def test_every_kind_of_source_gives_the_same_frames(demo_frames, kind):
    source = source_kinds(DEMO)[kind]
    assert np.array_equal(tramuxm.Player(source, rate=RATE).render(seconds=SECONDS), demo_frames)


def test_the_render_function_gives_one_pass():
    frames = tramuxm.render(str(DEMO), rate=RATE)
    player = tramuxm.Player(DEMO, rate=RATE)
    assert len(frames) == player.info.pass_frames
    assert np.array_equal(frames[: len(frames) // 20], player.render(frames=len(frames) // 20))


def test_a_load_replaces_the_module_and_keeps_the_settings():
    player = tramuxm.Player(DEMO, rate=RATE)
    player.volume = 0.25
    player.render(seconds=1)
    player.load(two_channel_module())
    assert player.info.channels == 2 and player.position.frame == 0
    reference = tramuxm.Player(two_channel_module(), rate=RATE)
    reference.volume = 0.25
    assert np.array_equal(player.render(), reference.render())


def test_subsongs_and_their_selection():
    # Order 0 jumps back to itself (B00), so order 1 is a subsong of its own.
    module = xm_module(orders=[0, 1], patterns=[(4, {(3, 0): (0, 0, 0, 0xB, 0)}), (8, {(0, 0): (49, 1, 0, 0, 0)})],
                       instruments=[(b"x", [xm_sample(square_wave(), loop_length=64, loop_mode=1)])])
    player = tramuxm.Player(module, rate=RATE)
    subsongs = player.subsongs
    assert [s.start_order for s in subsongs] == [0, 1]
    start_order, pass_frames, pass_seconds = subsongs[1]
    assert pass_seconds == pass_frames / RATE
    player.select_subsong(1)
    frames = player.render()
    assert len(frames) == pass_frames and frames.any()
    player.select_subsong(0)
    assert not player.render().any()  # order 0 plays no note


def test_converted_frames_are_the_library_samples():
    loud = tramuxm.Player(DEMO, rate=RATE)
    loud.volume = 4.0
    floats = loud.render(seconds=5)
    loud.seek(0)
    assert tramuxm.convert_frames(floats) == loud.render_s16(seconds=5).tobytes()
    assert tramuxm.convert_frames(floats, tramuxm.FORMAT_F32) == floats.tobytes()
    assert tramuxm.convert_frames(floats, tramuxm.FORMAT_F32, swap=True) == floats[:, ::-1].copy().tobytes()
    wide = np.clip(np.rint(floats.astype(np.float64) * 2.0**31), -2.0**31, 2.0**31 - 1).astype(np.int64) >> 8
    s24 = np.frombuffer(tramuxm.convert_frames(floats.reshape(-1), tramuxm.FORMAT_S24), np.uint8).reshape(-1, 3)
    assert np.array_equal(s24.astype(np.int64) @ [1, 256, 65536], wide.reshape(-1) & 0xFFFFFF)
    with pytest.raises(TypeError, match="float32 frames"):
        tramuxm.convert_frames(floats.astype(np.float64))
    with pytest.raises(ValueError, match="format must be FORMAT_S16, FORMAT_S24 or FORMAT_F32, not 7"):
        tramuxm.convert_frames(floats, 7)
