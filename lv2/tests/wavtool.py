#!/usr/bin/env python3
"""Float WAV files for the LV2 tool checks, without third-party modules.

  wavtool.py make OUT.wav FRAMES RATE     a stereo test signal, 32-bit float
  wavtool.py same A.wav B.wav             exit 0 when the samples are the same bits
  wavtool.py presets PRESETS.nt           preset name, then symbol=value pairs, from N-Triples
"""
import math
import random
import re
import struct
import sys


def write_float_wav(path, rate, frames):
    data = b"".join(struct.pack("<ff", l, r) for l, r in frames)
    fmt = struct.pack("<HHIIHH", 3, 2, rate, rate * 8, 8, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read_float_wav(path):
    raw = open(path, "rb").read()
    if raw[:4] != b"RIFF" or raw[8:12] != b"WAVE":
        sys.exit(f"{path}: not a WAV file")
    at, fmt, data = 12, None, None
    while at + 8 <= len(raw):
        kind, size = raw[at:at + 4], struct.unpack("<I", raw[at + 4:at + 8])[0]
        body = raw[at + 8:at + 8 + size]
        if kind == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif kind == b"data":
            data = body
        at += 8 + size + (size & 1)
    if not fmt or data is None:
        sys.exit(f"{path}: no fmt or data chunk")
    tag, channels, rate, _, _, bits = fmt
    if bits != 32 or tag not in (3, 0xFFFE):
        sys.exit(f"{path}: samples are not 32-bit float")
    return channels, rate, data


def make(path, frames, rate):
    # Noise bursts, a swept sine and a held tone with silence between them:
    # every stage has something to do, and the reverb a tail to ring out.
    rng = random.Random(14)
    out = []
    for i in range(frames):
        t = i / rate
        phase = 2 * math.pi * (60 * t + 1500 * t * t)
        l = 0.45 * math.sin(phase)
        r = 0.35 * math.sin(1.3 * phase + 0.5)
        if (i // 4000) % 3 == 0:
            l += 0.3 * rng.uniform(-1, 1)
            r += 0.3 * rng.uniform(-1, 1)
        if (i // 9000) % 4 == 3:
            l, r = 0.0, 0.0
        out.append((l, r))
    write_float_wav(path, rate, out)


def same(a, b):
    ca, ra, da = read_float_wav(a)
    cb, rb, db = read_float_wav(b)
    if (ca, ra) != (cb, rb):
        sys.exit(f"{a}: {ca} channels at {ra} Hz, {b}: {cb} at {rb}")
    if len(da) != len(db):
        sys.exit(f"{a} has {len(da) // 4 // ca} frames, {b} {len(db) // 4 // cb}")
    if da != db:
        for i in range(0, len(da), 4):
            if da[i:i + 4] != db[i:i + 4]:
                x, y = struct.unpack("<f", da[i:i + 4])[0], struct.unpack("<f", db[i:i + 4])[0]
                sys.exit(f"first difference at frame {i // 4 // ca}, channel {i // 4 % ca}: "
                         f"{x!r} against {y!r}")
    print(f"same bits: {len(da) // 4 // ca} frames")


def presets(path):
    triple = re.compile(r'^(\S+) <([^>]+)> (.+) \.$')
    label, port, symbol, value = {}, {}, {}, {}
    for line in open(path):
        m = triple.match(line.strip())
        if not m:
            continue
        s, p, o = m.groups()
        lit = re.match(r'^"((?:[^"\\]|\\.)*)"', o)
        if p.endswith("rdf-schema#label") and lit:
            label[s] = lit.group(1).encode().decode("unicode_escape")
        elif p.endswith("lv2core#port"):
            port.setdefault(s, []).append(o)
        elif p.endswith("lv2core#symbol") and lit:
            symbol[s] = lit.group(1)
        elif p.endswith("presets#value") and lit:
            value[s] = lit.group(1)
    for s in port:
        pairs = " ".join(f"{symbol[b]}={value[b]}" for b in port[s])
        print(f"{label[s]}\t{pairs}")


if __name__ == "__main__":
    cmd = sys.argv[1] if len(sys.argv) > 1 else ""
    if cmd == "make" and len(sys.argv) == 5:
        make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif cmd == "same" and len(sys.argv) == 4:
        same(sys.argv[2], sys.argv[3])
    elif cmd == "presets" and len(sys.argv) == 3:
        presets(sys.argv[2])
    else:
        sys.exit(__doc__)
