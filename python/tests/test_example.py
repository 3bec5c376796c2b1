"""The example in python/examples runs and writes what it says."""

import os
import subprocess
import sys
import wave

import numpy as np

import tramuxm
from conftest import DEMO, REPOSITORY


def read_wav(path):
    with wave.open(str(path), "rb") as wav:
        assert (wav.getnchannels(), wav.getsampwidth(), wav.getframerate()) == (2, 2, 22050)
        return np.frombuffer(wav.readframes(wav.getnframes()), "<i2").reshape(-1, 2)


def test_stems_to_wav_writes_the_mix_and_a_file_a_channel(tmp_path):
    script = REPOSITORY / "python" / "examples" / "stems_to_wav.py"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in [os.path.dirname(os.path.dirname(tramuxm.__file__)),
                                                                 os.environ.get("PYTHONPATH", "")] if p))
    run = subprocess.run([sys.executable, str(script), str(DEMO), str(tmp_path), "--seconds", "50", "--rate", "22050"],
                         capture_output=True, text=True, env=env)
    assert run.returncode == 0, run.stderr
    assert len(run.stdout.splitlines()) == 1 + 8 + 1  # heading, eight channels, the mix
    names = sorted(p.name for p in tmp_path.iterdir())
    assert names == sorted(["finalman-quickie.mix.wav"] + [f"finalman-quickie.{c:02d}.wav" for c in range(1, 9)])
    player = tramuxm.Player(DEMO, rate=22050)
    assert np.array_equal(read_wav(tmp_path / "finalman-quickie.mix.wav"), player.render_s16(seconds=50))
    for channel in (1, 5):
        solo = tramuxm.Player(DEMO, rate=22050)
        for other in range(8):
            solo.mute(other, other != channel - 1)
        assert np.array_equal(read_wav(tmp_path / f"finalman-quickie.{channel:02d}.wav"), solo.render_s16(seconds=50))
