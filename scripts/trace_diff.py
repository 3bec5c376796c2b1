#!/usr/bin/python3
"""Compares two traces of `tramuxm trace --json` and names the first tick and
field where they part.

    scripts/trace_diff.py OLD.jsonl NEW.jsonl

Exit status: 0 when the traces agree, 1 at the first difference (printed),
2 when a trace cannot be read.
"""
import json
import sys

TICK_FIELDS = ("frame", "order", "pattern", "row", "tick", "speed", "bpm", "global_volume")


def where(tick):
    return "order %s row %s tick %s (frame %s)" % (tick.get("order"), tick.get("row"), tick.get("tick"),
                                                  tick.get("frame"))


def first_difference(old, new):
    """The first field in which two ticks differ, as a text, or None."""
    for field in TICK_FIELDS:
        if old.get(field) != new.get(field):
            return "%s: %s -> %s" % (field, old.get(field), new.get(field))
    old_channels = {c["channel"]: c for c in old.get("channels", [])}
    new_channels = {c["channel"]: c for c in new.get("channels", [])}
    for number in sorted(set(old_channels) | set(new_channels)):
        a = old_channels.get(number)
        b = new_channels.get(number)
        if a is None:
            return "channel %d: only in the new trace (sounding %s)" % (number, b.get("sounding"))
        if b is None:
            return "channel %d: only in the old trace (sounding %s)" % (number, a.get("sounding"))
        fields = list(a)
        for place, field in enumerate(b):
            if field not in fields:
                fields.insert(place, field)  # where the new trace has it (a cell, say)
        for field in fields:
            if a.get(field) != b.get(field):
                return "channel %d %s: %s -> %s" % (number, field, json.dumps(a.get(field)),
                                                     json.dumps(b.get(field)))
    return None


def read_ticks(path):
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            if line.strip():
                try:
                    yield json.loads(line)
                except ValueError as error:
                    raise ValueError("%s:%d: %s" % (path, number, error))


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    old_path, new_path = argv[1], argv[2]
    try:
        old_ticks = read_ticks(old_path)
        new_ticks = read_ticks(new_path)
        count = 0
        while True:
            old = next(old_ticks, None)
            new = next(new_ticks, None)
            if old is None and new is None:
                print("the traces agree: %d ticks" % count)
                return 0
            if old is None or new is None:
                longer, going_on = ("old", old) if new is None else ("new", new)
                print("trace tick %d: the %s trace goes on at %s, the other ends" % (count, longer,
                                                                                      where(going_on)))
                return 1
            difference = first_difference(old, new)
            if difference is not None:
                print("trace tick %d, %s: %s" % (count, where(old), difference))
                return 1
            count += 1
    except (OSError, ValueError) as error:
        print("trace_diff: %s" % error, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
