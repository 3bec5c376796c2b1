#!/usr/bin/python3
"""Rendering in threads: eight modules rendered one after the other in one
thread, then by eight threads with a player each, at the same time.

    python3 python/bench/threads.py [--seconds 3600] [--chunk 10] [--rounds 3] [--threads 8] [modules...]

Each module renders `seconds` of music (repeating if it is shorter) as
arrays of `chunk` seconds. Without modules it takes the eight modules of
../shared/corpus that cost the most alike to render (the demo module eight
times without the corpus): the threads then have the same work, and the
time of eight at once is not that of the slowest alone. Prints the best wall
time of the rounds for both, the CPU time the process used, and the speed-up.
"""

import argparse
import os
import resource
import threading
import time
from pathlib import Path

import tramuxm

REPOSITORY = Path(__file__).resolve().parents[2]


def render_one(path: Path, seconds: float, rate: int, chunk: float = 10.0) -> int:
    player = tramuxm.Player(path, rate=rate)
    player.repeat = -1
    frames = 0
    while frames < round(seconds * rate):
        frames += len(player.render(frames=min(round(chunk * rate), round(seconds * rate) - frames)))
    return frames


def default_modules(count: int, rate: int):
    corpus = REPOSITORY.parent / "shared" / "corpus"
    found = sorted(corpus.glob("*.xm")) if corpus.is_dir() else []
    if len(found) < count:
        return [REPOSITORY / "examples" / "finalman-quickie.xm"] * count
    costs = []
    for path in found:
        start = time.perf_counter()
        render_one(path, 600.0, rate)
        costs.append((time.perf_counter() - start, path))
    costs.sort()
    # The run of `count` neighbours in cost whose dearest costs the least over their cheapest.
    first = min(range(len(costs) - count + 1), key=lambda i: costs[i + count - 1][0] / costs[i][0])
    return [path for _, path in costs[first:first + count]]


def cpu_seconds() -> float:
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def serial(modules, seconds, rate, chunk):
    alone = []
    for path in modules:
        start = time.perf_counter()
        render_one(path, seconds, rate, chunk)
        alone.append(time.perf_counter() - start)
    return alone


def threaded(modules, seconds, rate, chunk):
    threads = [threading.Thread(target=render_one, args=(path, seconds, rate, chunk)) for path in modules]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


def measure(run, rounds, *args):
    best, cpu, result = float("inf"), 0.0, None
    for _ in range(rounds):
        cpu0, wall0 = cpu_seconds(), time.perf_counter()
        got = run(*args)
        wall = time.perf_counter() - wall0
        if wall < best:
            best, cpu, result = wall, cpu_seconds() - cpu0, got
    return best, cpu, result


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("modules", nargs="*", type=Path)
    parser.add_argument("--seconds", type=float, default=3600.0)
    parser.add_argument("--chunk", type=float, default=10.0)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--rate", type=int, default=44100)
    args = parser.parse_args()
    modules = args.modules or default_modules(args.threads, args.rate)
    frames = len(modules) * round(args.seconds * args.rate)
    print(f"{len(modules)} modules, {args.seconds:g} s each at {args.rate} Hz in arrays of {args.chunk:g} s, "
          f"best of {args.rounds} rounds")
    one, one_cpu, alone = measure(serial, args.rounds, modules, args.seconds, args.rate, args.chunk)
    many, many_cpu, _ = measure(threaded, args.rounds, modules, args.seconds, args.rate, args.chunk)
    for path, seconds in zip(modules, alone):
        print(f"  {seconds:6.3f} s  {path.name}")
    print(f"one thread:    {one:7.3f} s wall, {one_cpu:7.3f} s CPU, {frames / one / 1e6:7.2f} M frames/s")
    print(f"{len(modules)} threads:     {many:7.3f} s wall, {many_cpu:7.3f} s CPU, {frames / many / 1e6:7.2f} M frames/s")
    print(f"speed-up:      {one / many:.2f}x (at most {sum(alone) / max(alone):.2f}x: the dearest module alone)")
    print(f"load average:  {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors (other work takes processors too)")


if __name__ == "__main__":
    main()
