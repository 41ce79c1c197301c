#!/usr/bin/env python3
"""Writes a sample image as Intel HEX (and optionally the same bytes as a
binary file): make_sample_hex.py OUT.hex SIZE_KB [--random SEED] [--bin OUT.bin]
[--record 16|32]. Used by the demo, the screenshots and the end-to-end tests."""
import argparse
import random

p = argparse.ArgumentParser()
p.add_argument("hex")
p.add_argument("size_kb", type=int)
p.add_argument("--random", type=int, default=None, help="seed: pseudo-random bytes instead of a pattern")
p.add_argument("--bin", default=None)
p.add_argument("--record", type=int, default=16)
a = p.parse_args()

n = a.size_kb * 1024
if a.random is None:
    data = bytes((i * 7 + (i >> 9)) & 0xFF for i in range(n))
else:
    rnd = random.Random(a.random)
    data = bytes(rnd.getrandbits(8) for _ in range(n))


def rec(t, addr, payload):
    b = [len(payload), (addr >> 8) & 0xFF, addr & 0xFF, t] + list(payload)
    return ":" + "".join("%02X" % x for x in b) + "%02X" % ((-sum(b)) & 0xFF)


out = []
for base in range(0, n, 0x10000):
    out.append(rec(4, 0, [(base >> 24) & 0xFF, (base >> 16) & 0xFF]))
    for off in range(0, min(0x10000, n - base), a.record):
        out.append(rec(0, off, data[base + off:base + off + a.record]))
out.append(":00000001FF")
with open(a.hex, "w") as f:
    f.write("\n".join(out) + "\n")
if a.bin:
    with open(a.bin, "wb") as f:
        f.write(data)
