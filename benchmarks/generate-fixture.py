#!/usr/bin/env python3
"""Writes a deterministic configuration file of about the given size for benchmarks.

    generate-fixture.py BYTES OUTPUT [--long-lines COUNT:BYTES]

The content is what such files hold: sections about every twenty lines, a third of
them dotted children of the one before, "name = value" lines with spaces, comments,
blank lines and some quoted values. The same arguments always give the same bytes.
With --long-lines, COUNT properties whose values are BYTES long are spread through the
file (the bulk of it when they are large).
"""

import random
import sys

WORDS = ("alpha beta gamma delta cache proxy server client timeout retries enabled "
         "listen address port path user group level debug info warn error mode").split()


def value(rng):
    kind = rng.randrange(10)
    if kind < 4:
        return str(rng.randrange(10000000))
    if kind < 7:
        return " ".join(rng.choice(WORDS) for _ in range(rng.randrange(1, 4)))
    if kind < 9:
        return "/" + "/".join(rng.choice(WORDS) for _ in range(rng.randrange(2, 5)))
    return '"' + " ".join(rng.choice(WORDS) for _ in range(2)) + '"'


def lines(rng):
    section = 0
    parent = "global"
    while True:
        section += 1
        if section % 3 == 0:
            name = f"{parent}.{rng.choice(WORDS)}{section}"
        else:
            parent = f"{rng.choice(WORDS)}{section}"
            name = parent
        yield f"[{name}]\n"
        for _ in range(rng.randrange(14, 24)):
            roll = rng.randrange(20)
            if roll == 0:
                yield "\n"
            elif roll == 1:
                yield f"# {rng.choice(WORDS)} {rng.choice(WORDS)}\n"
            elif roll == 2:
                yield f"; {rng.choice(WORDS)}\n"
            else:
                yield f"{rng.choice(WORDS)}-{rng.choice(WORDS)}-{rng.randrange(1000)} = {value(rng)}\n"


def main():
    size = int(sys.argv[1])
    output = sys.argv[2]
    long_count, long_size = 0, 0
    if len(sys.argv) > 3 and sys.argv[3] == "--long-lines":
        long_count, long_size = (int(part) for part in sys.argv[4].split(":"))
    rng = random.Random(20261215)
    short_size = size - long_count * long_size
    written = 0
    placed = 0
    with open(output, "w", encoding="ascii", newline="\n") as out:
        out.write("# Generated configuration for benchmarks\nversion = 1\n")
        for line in lines(rng):
            if written >= short_size:
                break
            if long_count and line.startswith("[") and placed < long_count and \
                    written >= short_size * placed // long_count:
                out.write(line)
                out.write(f"blob-{placed} = " + "x" * long_size + "\n")
                placed += 1
                continue
            out.write(line)
            written += len(line)


if __name__ == "__main__":
    main()
