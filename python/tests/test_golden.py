"""The golden renders through the binding: each row's frames, as the array's
own bytes (little-endian float32, left then right), hash to the row."""

import hashlib
from concurrent.futures import ThreadPoolExecutor

import pytest

import tramuxm
from conftest import CORPUS, GOLDEN


def golden_rows():
    if not GOLDEN.is_file():
        return []
    rows = []
    for line in GOLDEN.read_text().splitlines():
        if line.startswith("#") or not line.strip():
            continue
        module, rate, block, volume, frames, digest = line.split("\t")
        rows.append((module, int(rate), int(block), float(volume), int(frames), digest))
    return rows


def render_row(row) -> str:
    module, rate, block, volume, frames, _ = row
    player = tramuxm.Player(CORPUS / module, rate=rate)
    player.block = block
    player.volume = volume
    player.repeat = -1  # a given length plays on past the song's end, as the tool renders it
    out = player.render(frames=frames)
    assert out.shape == (frames, 2)
    return hashlib.sha256(out.tobytes()).hexdigest()


def test_every_golden_row_matches(corpus):
    rows = golden_rows()
    if not rows:
        pytest.skip(f"no golden renders at {GOLDEN}")
    modules = {row[0] for row in rows}
    assert modules >= {path.name for path in corpus.glob("*.xm")}, "a corpus module without a golden row"
    # Players in threads, as programs use them; each row is one player's render.
    with ThreadPoolExecutor(max_workers=8) as pool:
        digests = list(pool.map(render_row, rows))
    bad = [f"{row[0]} rate {row[1]} block {row[2]} volume {row[3]}" for row, got in zip(rows, digests) if got != row[5]]
    assert not bad, "golden rows that differ:\n" + "\n".join(bad)
