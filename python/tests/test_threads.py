"""Players in threads: a player each render side by side, exactly as one
after the other; threads sharing one player wait for each other."""

import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import tramuxm
from conftest import DEMO, two_channel_module

RATE = 22050


def sources():
    return [DEMO, two_channel_module(), two_channel_module(rows=7)]


def test_players_in_threads_render_what_one_thread_renders():
    def piece(task):
        source, start = task
        player = tramuxm.Player(source, rate=RATE)
        player.seek(start)
        mix, stems = player.render_stems(seconds=8)
        return player.render(seconds=8), mix, stems

    tasks = [(source, start) for source in sources() for start in (0.0, 0.7, 25.0)] * 3
    alone = [piece(task) for task in tasks[: len(tasks) // 3]] * 3
    with ThreadPoolExecutor(max_workers=8) as pool:
        together = list(pool.map(piece, tasks))
    for (frames, mix, stems), (frames0, mix0, stems0) in zip(together, alone):
        assert np.array_equal(frames, frames0) and np.array_equal(mix, mix0) and np.array_equal(stems, stems0)


def test_threads_sharing_a_player_take_turns():
    shared = tramuxm.Player(DEMO, rate=RATE)
    shared.repeat = -1
    taken = []
    errors = []
    lock = threading.Lock()

    def work(number):
        try:
            for step in range(40):
                frames = shared.render(frames=500 + number)
                with lock:
                    taken.append(len(frames))
                if step % 10 == number % 10:
                    shared.mute(number % 8, step % 20 == 0)
                shared.position
                shared.info
                shared.channel_level(number % 8)
        except Exception as error:  # pragma: no cover - reported below
            errors.append(error)

    threads = [threading.Thread(target=work, args=(n,)) for n in range(6)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not errors
    # Every render took its frames whole, one after another.
    assert shared.position.frame == sum(taken) == 40 * sum(500 + n for n in range(6))
    for channel in range(8):
        shared.mute(channel, False)
    shared.seek(0)
    assert np.array_equal(shared.render(seconds=2), tramuxm.Player(DEMO, rate=RATE).render(seconds=2))


def test_players_in_threads_share_one_module():
    module = tramuxm.Module(DEMO.read_bytes())
    reference = tramuxm.Player(DEMO, rate=RATE).render(seconds=40)

    def piece(start):
        player = tramuxm.Player(module, rate=RATE)
        player.seek(start)
        return player.render(seconds=5)

    starts = [0.0, 5.0, 10.0, 15.0, 20.0, 25.0, 30.0, 35.0] * 2
    with ThreadPoolExecutor(max_workers=8) as pool:
        pieces = list(pool.map(piece, starts))
    for start, frames in zip(starts, pieces):
        first = round(start * RATE)
        assert np.array_equal(frames, reference[first:first + len(frames)])
    # A player holds its module: it plays on after the last other reference goes.
    player = tramuxm.Player(module, rate=RATE)
    other = tramuxm.Player(two_channel_module(), rate=RATE)
    other.load(module)
    del module
    assert np.array_equal(player.render(seconds=5), reference[: 5 * RATE])
    assert np.array_equal(other.render(seconds=5), reference[: 5 * RATE])


def test_other_threads_run_while_a_render_runs():
    # Were the GIL held through a render, no other thread could run Python
    # code in the middle of it. The main thread notes the time as often as it
    # can while another thread renders; some of its notes fall in the middle
    # half of a render (tried a few times, for a busy machine).
    player = tramuxm.Player(DEMO, rate=RATE)
    player.repeat = -1
    player.block = 16  # slower, so that a render lasts a while
    out = np.empty((4_000_000, 2), np.float32)
    for _ in range(5):
        spans = []
        notes = []

        def render():
            start = time.perf_counter()
            player.render_into(out)
            spans.append((start, time.perf_counter()))

        thread = threading.Thread(target=render)
        thread.start()
        while thread.is_alive():
            notes.append(time.perf_counter())
        thread.join()
        start, end = spans[0]
        quarter = (end - start) / 4
        if any(start + quarter < note < end - quarter for note in notes):
            return
    pytest.fail("no other thread ran while a render ran")
