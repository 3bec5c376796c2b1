"""Hostile bytes through the binding: the inputs the fuzzers found and their
seeds load or raise tramuxm.Error, and every call on what loads returns."""

import numpy as np
import pytest

import tramuxm
from conftest import REPOSITORY

CODES = {tramuxm.ERROR_SIGNATURE, tramuxm.ERROR_CHANNELS, tramuxm.ERROR_SAMPLES, tramuxm.ERROR_TRUNCATED,
         tramuxm.ERROR_SAMPLE_SIZE, tramuxm.ERROR_MEMORY}
# The API fuzzer's inputs start with 16 control bytes; the module follows.
API_CONTROL_BYTES = 16


def hostile_inputs():
    folders = [REPOSITORY / "tests" / "hardening" / "inputs", REPOSITORY / "fuzz" / "corpus"]
    found = []
    for folder in folders:
        for path in sorted(folder.rglob("*")):
            if path.is_file() and path.suffix != ".md":
                found.append(path)
    return found


def exercise(player: tramuxm.Player) -> None:
    info = player.info
    assert 0 <= info.channels <= 32 and info.pass_frames >= 0
    for order in range(info.orders):
        cells = player.pattern(order)
        assert cells.shape == (player.pattern_rows(order), info.channels, 5)
    for instrument in player.instruments:
        for sample in instrument.samples:
            assert sample.length >= 0 and sample.loop_mode in (0, 1, 2)
    subsongs = player.subsongs
    player.mute(1)
    player.volume = 3.0
    mix, stems = player.render_stems(frames=3000)
    assert stems.shape == (info.channels, len(mix), 2)
    assert np.isfinite(mix).all()
    player.render_s16(frames=2000)
    player.seek(info.pass_seconds / 2)
    player.render(frames=1000)
    if info.orders:
        try:
            player.seek_position(info.orders - 1, 0)
        except tramuxm.Error as error:
            assert error.code == tramuxm.ERROR_POSITION
    player.select_subsong(len(subsongs) - 1)
    player.repeat = 1
    player.fade = 0.1
    player.tempo = 3.7
    player.pitch = 0.3
    player.set_channel_volume(2, 0.5)
    for block in player.blocks(frames=4096):
        assert np.isfinite(block).all()
        if player.position.frame > 20000:
            break
    player.channel_level(0)
    player.position
    events = player.events()
    assert [e.frame for e in events] == sorted(e.frame for e in events)


@pytest.mark.parametrize("path", hostile_inputs(), ids=lambda p: f"{p.parent.name}/{p.name[:40]}")
def test_hostile_bytes_load_or_raise_and_play_safely(path):
    data = path.read_bytes()
    for source in (data, data[API_CONTROL_BYTES:]):
        try:
            player = tramuxm.Player(source, rate=8000)
        except tramuxm.Error as error:
            assert error.code in CODES, str(error)
            continue
        exercise(player)
