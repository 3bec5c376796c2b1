"""Channel volume, tempo and pitch factors, the events of the frames rendered,
and controls from another thread while one renders."""

import threading

import numpy as np
import pytest

import tramuxm
from conftest import DEMO, xm_module, xm_sample

RATE = 22050


def sine_module(note: int = 49) -> bytes:
    """One channel playing a looped sine (32 points a period) for three orders of 8 rows."""
    sine = [round(100 * np.sin(2 * np.pi * i / 32)) for i in range(256)]
    return xm_module(channels=1, orders=[0, 1, 0], patterns=[(8, {(0, 0): (note, 1, 0, 0, 0)}), (8, {})],
                     instruments=[(b"sine", [xm_sample(sine, loop_length=256, loop_mode=1)])])


def demo(seconds: float, **settings) -> np.ndarray:
    player = tramuxm.Player(DEMO, rate=RATE)
    for name, value in settings.items():
        if name == "channel_volumes":
            for channel, volume in value.items():
                player.set_channel_volume(channel, volume)
        elif name == "muted":
            for channel in value:
                player.mute(channel)
        else:
            setattr(player, name, value)
    return player.render(seconds=seconds)


def test_factors_of_one_change_no_bit():
    plain = demo(30)
    assert np.array_equal(demo(30, tempo=1.0, pitch=1.0, channel_volumes={c: 1.0 for c in range(32)}), plain)


def test_a_channel_volume_of_zero_is_a_mute_and_volumes_between_scale():
    assert np.array_equal(demo(30, channel_volumes={1: 0.0, 4: 0.0}), demo(30, muted=[1, 4]))
    assert np.array_equal(demo(30, channel_volumes={2: 0.5}, muted=[2]), demo(30, muted=[2]))
    half = demo(30, channel_volumes={c: 0.5 for c in range(8)})
    full = demo(30)
    assert 0.3 < np.abs(half).max() / np.abs(full).max() < 0.7


def dominant_frequency(frames: np.ndarray) -> float:
    spectrum = np.abs(np.fft.rfft(frames[:, 0].astype(np.float64)))
    return float(np.argmax(spectrum[1:]) + 1) * RATE / len(frames)


@pytest.mark.parametrize("factor", [0.25, 0.5, 2.0, 4.0])
def test_the_tempo_factor_changes_the_length_and_the_pitch_factor_the_pitch(factor):
    plain = tramuxm.Player(sine_module(), rate=RATE)
    faster = tramuxm.Player(sine_module(), rate=RATE)
    faster.tempo = factor
    higher = tramuxm.Player(sine_module(), rate=RATE)
    higher.pitch = factor
    assert faster.tempo == factor and higher.pitch == factor
    assert abs(faster.info.pass_frames * factor / plain.info.pass_frames - 1) < 0.01
    assert len(faster.render()) == faster.info.pass_frames
    assert higher.info.pass_frames == plain.info.pass_frames
    base, raised = plain.render(frames=RATE // 2), higher.render(frames=RATE // 2)
    assert abs(dominant_frequency(raised) / dominant_frequency(base) / factor - 1) < 0.02
    # The tempo keeps the pitch.
    faster.seek(0)
    assert abs(dominant_frequency(faster.render(frames=RATE // 8)) / dominant_frequency(base[: RATE // 8]) - 1) < 0.05


def test_events_come_with_their_frames_and_agree_with_seeks():
    player = tramuxm.Player(sine_module(), rate=RATE)
    player.repeat = 1
    frames = player.render(frames=player.info.pass_frames // 2)
    early = player.events()
    assert early and all(e.frame <= len(frames) for e in early)
    assert player.events() == []  # each is taken once
    player.render()
    events = early + player.events()
    assert all(isinstance(e, tramuxm.Event) for e in events)
    assert [e.frame for e in events] == sorted(e.frame for e in events)
    kinds = [e.kind for e in events]
    assert kinds.count(tramuxm.EVENT_ROW) == 2 * 24
    assert kinds.count(tramuxm.EVENT_PASS_END) == 2 and kinds[-1] == tramuxm.EVENT_SONG_END
    assert events[-1].frame == player.position.end_frame
    one_pass = player.info.pass_frames
    assert [e.frame for e in events if e.kind == tramuxm.EVENT_PASS_END] == [one_pass, 2 * one_pass]
    orders = [e for e in events if e.kind == tramuxm.EVENT_ORDER and e.frame < one_pass]
    assert [e.order for e in orders] == [0, 1, 2]
    for event in orders:
        seeker = tramuxm.Player(sine_module(), rate=RATE)
        seeker.seek_position(event.order, 0)
        assert seeker.position.frame == event.frame
    player.seek(0)
    assert player.events() == []  # a seek empties the queue


def test_controls_from_another_thread_while_one_renders():
    player = tramuxm.Player(DEMO, rate=RATE)
    player.repeat = -1
    rendered = []
    done = threading.Event()

    def render():
        while not done.is_set():
            rendered.append(len(player.render(seconds=20)))

    thread = threading.Thread(target=render)
    thread.start()
    try:
        taken = 0
        step = 0
        seeks = set()
        while step < 300 or len(rendered) < 10:
            step += 1
            player.mute(step % 8, step % 3 == 0)
            player.set_channel_volume(step % 8, (step % 5) / 4)
            player.volume = 0.5 + step % 2
            player.stereo = step % 201
            player.tempo = 0.5 + (step % 7) / 2
            player.pitch = 0.25 + (step % 4)
            taken += len(player.events())
            # A few seeks (each empties the events), while renders go on.
            if len(rendered) in (2, 5) and len(rendered) not in seeks:
                seeks.add(len(rendered))
                player.seek(step / 1000)
                player.seek_position(step % 5, 0)
    finally:
        done.set()
        thread.join()
    assert rendered and all(n == 20 * RATE for n in rendered)
    assert taken + len(player.events()) > 0
