"""What a player tells about its module and where it is: facts, texts, cells,
instruments, position and levels, on modules built for the purpose."""

import numpy as np
import pytest

import tramuxm
from conftest import DEMO, square_wave, xm_module, xm_sample

CELLS = {(0, 0): (49, 1, 0x40, 0xF, 0x04), (2, 1): (97, 0, 0, 0, 0), (3, 2): (13, 2, 0x10, 0xE, 0xC3)}


@pytest.fixture
def crafted() -> tramuxm.Player:
    module = xm_module(
        name=b"Caf\x82 \x01\x03  ",  # code page 437: e acute, a smiling face, a heart, trailing spaces
        tracker=b"FastTracker v2.00",
        channels=3, orders=[1, 0, 1], restart=1, speed=4, bpm=140,
        patterns=[(6, {}), (8, CELLS)],
        instruments=[(b"first line", [xm_sample(square_wave(), name=b"sq\x9b", loop_start=16, loop_length=32,
                                               loop_mode=2, volume=48, panning=40, relative_note=-12)]),
                     (b"", [xm_sample(square_wave(16))]),
                     (b"\xc9\xcd\xbb box", []),
                     (b"", []), (b"", [])],
    )
    return tramuxm.Player(module, rate=11025)


def test_info_gives_the_module_facts_and_decoded_texts(crafted):
    info = crafted.info
    assert isinstance(info, tramuxm.Info)
    assert info.name == "Café ☺♥"
    assert info.tracker == "FastTracker v2.00"
    assert (info.channels, info.orders, info.restart, info.patterns) == (3, 3, 1, 2)
    assert (info.instruments, info.samples, info.speed, info.bpm) == (5, 2, 4, 140)
    assert info.linear is True and info.pass_cut is False and info.code_page == 437
    # Three orders of 8, 6 and 8 rows at speed 4 and 140 BPM (11025 * 2.5 / 140 frames a tick).
    assert info.pass_frames == crafted.position.end_frame == (8 + 6 + 8) * 4 * (11025 * 5 // 280)
    assert info.pass_seconds == info.pass_frames / 11025
    # The instrument names a line each, the empty ones at the end left out.
    assert info.message == "first line\n\n╔═╗ box"


@pytest.mark.parametrize("tracker,code_page,text", [
    (b"FastTracker v2.00", 437, "Θ£π ü"),
    (b"OpenMPT 1.28.02.00", 1252, "éœã \ufffd"),  # 0x81 has no character in Windows-1252
])
def test_texts_are_decoded_in_the_code_page_of_their_tracker(tracker, code_page, text):
    name = b"\xe9\x9c\xe3 \x81"
    module = xm_module(name=name, tracker=tracker, instruments=[(name, [xm_sample([1, 2], name=name)])])
    player = tramuxm.Player(module)
    assert (player.info.code_page, player.info.name, player.info.message) == (code_page, text, text)
    assert player.instruments[0].name == player.instruments[0].samples[0].name == text
    assert tramuxm.code_page_of_tracker(tracker) == code_page
    assert tramuxm.decode_text(name + b"\0more", code_page) == text


def test_decode_text_takes_only_the_two_code_pages():
    assert tramuxm.decode_text(b"\x01\x7f") == "☺⌂"
    with pytest.raises(ValueError, match="code_page must be 437 or 1252, not 850"):
        tramuxm.decode_text(b"x", 850)


def test_cells_and_patterns_are_as_stored(crafted):
    for (row, channel), values in CELLS.items():
        cell = crafted.cell(0, row, channel)
        assert cell == tramuxm.Cell(*values)
        assert tuple(crafted.pattern(2)[row, channel]) == values
    assert crafted.cell(1, 5, 2) == (0, 0, 0, 0, 0)
    cells = crafted.pattern(0)
    assert cells.shape == (8, 3, 5) and cells.dtype == np.int16
    assert np.count_nonzero(cells.any(axis=2)) == len(CELLS)
    assert [crafted.pattern_rows(order) for order in range(3)] == [8, 6, 8]
    assert crafted.orders == [1, 0, 1]


def test_instruments_and_their_samples(crafted):
    instruments = crafted.instruments
    assert [i.name for i in instruments] == ["first line", "", "╔═╗ box", "", ""]
    assert [len(i.samples) for i in instruments] == [1, 1, 0, 0, 0]
    sample = instruments[0].samples[0]
    assert sample == tramuxm.Sample(name="sq¢", length=64, loop_start=16, loop_length=32, loop_mode=2, bits=8,
                                    volume=48, finetune=0, panning=40, relative_note=-12)


def test_the_position_follows_renders_and_seeks(crafted):
    start = crafted.position
    assert (start.order, start.row, start.tick, start.frame, start.seconds) == (0, 0, 0, 0, 0.0)
    assert (start.speed, start.bpm) == (4, 140)
    tick = 11025 * 5 // 280
    crafted.seek_position(1, 3)
    at = crafted.position
    assert (at.order, at.row) == (1, 3)  # the tick is where the mixed block ends
    assert at.frame == (8 + 3) * 4 * tick
    crafted.render(frames=2 * tick)
    assert crafted.position.frame == at.frame + 2 * tick
    assert crafted.position.seconds == crafted.position.frame / 11025
    crafted.seek(1e9)  # beyond the end: to the end
    assert crafted.position.frame == crafted.position.end_frame


def test_a_channel_level_is_heard_only_where_a_note_plays():
    module = xm_module(channels=2, patterns=[(8, {(0, 1): (49, 1, 0, 0, 0)})],
                       instruments=[(b"x", [xm_sample(square_wave(level=120), loop_length=64, loop_mode=1)])])
    player = tramuxm.Player(module, rate=8000)
    player.render(frames=500)
    assert player.channel_level(0) == 0.0
    assert 0.1 < player.channel_level(1) <= 1.0


def test_the_demo_module(tmp_path):
    player = tramuxm.Player(DEMO)
    info = player.info
    assert (info.channels, info.orders, info.tracker) == (8, 25, "MilkyTracker")
    assert info.message.splitlines()[-1] == "B.A.L.L.Z."
    assert len(player.subsongs) == 1 and player.subsongs[0] == (0, info.pass_frames, info.pass_seconds)
    assert repr(player) == "<tramuxm.Player '' at 44100 Hz>"


def test_details_and_effects(crafted):
    details = crafted.details
    assert isinstance(details, tramuxm.Details)
    assert (details.version, details.pass_rows, details.end_order, details.end_row) == (0x0104, 22, 1, 0)
    assert details.endless_loop is False
    assert details.exact_tempo_seconds == pytest.approx(22 * 4 * 2.5 / 140)
    # F04, EC3 and the volume column's set volume (0x40, 0x10).
    assert crafted.effects == [0xEC, 0xF0, 0x1001]
    assert tramuxm.effect_name(0x1001) == "set volume"
    assert all(tramuxm.effect_name(code) for code in crafted.effects)
    assert tramuxm.effect_name(40 * 16) is None


def test_stepping_ticks_tells_what_each_channel_does(crafted):
    seen = []
    while crafted.step_tick():
        at = crafted.position
        seen.append((at.order, at.row, at.tick))
        if (at.order, at.row, at.tick) == (0, 0, 0):
            first = crafted.channel_state(0)
            assert (first.sounding, first.note, first.instrument, first.sample) == (True, 49, 1, 0)
            assert first.volume == 0x40 - 0x10 and first.global_volume == 64
            assert crafted.channel_state(2).sounding is False
        if (at.order, at.row, at.tick) == (0, 3, 0):
            third = crafted.channel_state(2)
            assert (third.sounding, third.note, third.instrument) == (True, 13, 2)
    assert seen == [(o, r, t) for o, rows in ((0, 8), (1, 6), (2, 8)) for r in range(rows) for t in range(4)]
    assert crafted.step_tick() is False
    with pytest.raises(ValueError, match="channel must be 0..31"):
        crafted.channel_state(32)


def test_s16_frames_with_what_clipped():
    loud = tramuxm.Player(DEMO, rate=11025)
    loud.volume = 5.0
    floats = loud.render(seconds=20)
    loud.seek(0)
    shorts, clipping = loud.render_s16_clipping(seconds=20)
    loud.seek(0)
    assert np.array_equal(shorts, loud.render_s16(seconds=20))
    beyond = np.abs(floats)[np.abs(floats) >= 1.0]
    assert clipping == tramuxm.Clipping(len(beyond), float(beyond.max()))
    quiet = tramuxm.Player(DEMO, rate=11025)
    assert quiet.render_s16_clipping(seconds=1)[1] == (0, 0.0)


def test_a_pass_longer_than_half_an_hour_is_cut(crafted):
    # Three orders of 256 rows at speed 31 and 32 BPM: 31 minutes.
    slow = xm_module(orders=[0, 1, 2], speed=31, bpm=32, patterns=[(256, {})] * 3)
    player = tramuxm.Player(slow, rate=1000)
    assert player.info.pass_cut is True and player.passes_cut(1) is True and player.passes_cut(3) is True
    assert player.info.pass_seconds == pytest.approx(30 * 60)
    assert crafted.passes_cut(1) is crafted.info.pass_cut is False
    assert crafted.passes_cut(100) is False
    with pytest.raises(ValueError, match="passes must be 1 or more, not 0"):
        crafted.passes_cut(0)
