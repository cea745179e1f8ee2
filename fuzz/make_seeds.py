#!/usr/bin/env python3
"""Writes the hand-made seeds of fuzz/corpus/. The corpus also holds inputs the
fuzzers found themselves (merged in with -merge=1); this script only rewrites
its own files, named seed-*."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Parameter ids with the plain and normalised values of a fresh instance.
DEFAULTS = [
    (b"vol", 3.5762787e-07, 0.8), (b"model", 0.0, 0.0), (b"tone", -25.0, 0.375),
    (b"verb", 30.000002, 0.3), (b"drive", 30.000002, 0.3), (b"size", 1.0, 0.2),
    (b"mix", 100.0, 1.0), (b"swirl", 65.0, 0.65), (b"bits", 16.0, 1.0), (b"rate", 44.1, 1.0),
]


def chunk(entries, version=2, count=None, extra=b""):
    out = b"MPCP" + struct.pack("<I", version) + struct.pack("<I", len(entries) if count is None else count)
    for ident, plain, normalised in entries:
        out += bytes([len(ident)]) + ident + struct.pack("<f", plain)
        if version >= 2:
            out += struct.pack("<f", normalised)
    return out + struct.pack("<I", len(extra)) + extra


def write(name, files):
    folder = os.path.join(HERE, "corpus", name)
    os.makedirs(folder, exist_ok=True)
    for stem, data in files.items():
        with open(os.path.join(folder, "seed-" + stem), "wb") as f:
            f.write(data)


def chunks():
    fresh = chunk(DEFAULTS)
    model7 = [(b"model", 7.0, 1.0), (b"bits", 10.0, 0.5), (b"rate", 20.0, 0.4)]
    return {
        "fresh": fresh,
        "empty": chunk([]),
        "version1": chunk([(i, p, 0.0) for i, p, _ in DEFAULTS], version=1),
        "version3-extra": chunk(DEFAULTS, version=3, extra=b"\x01\x02\x03"),
        "disagreeing": chunk([(b"vol", -12.0, 0.8), (b"size", 2.0, 0.4), (b"mix", 50.0, float("nan"))]),
        "unknown-id": chunk([(b"nosuch", 1.0, 0.5), (b"v" * 255, 0.0, 0.0)] + DEFAULTS[:2]),
        "model-then-bits": chunk(model7),
        "count-short": chunk(DEFAULTS, count=3),
        "count-long": chunk(DEFAULTS, count=11),
        "cut": fresh[:60],
        "extreme-plain": chunk([(b"vol", 1e30, 2.0), (b"tone", float("-inf"), -1.0), (b"rate", float("nan"), 0.5)]),
    }


def texts():
    def case(index, normalised, text):
        return bytes([index + 2]) + struct.pack("<f", normalised) + text
    return {
        "volume": case(0, 0.8, b"-6 dB"),
        "volume-spaces": case(0, 0.0, b"  -6"),
        "model": case(1, 0.5, b"MPC60"),
        "tone": case(2, 0.375, b"-25"),
        "verb-exponent": case(3, 0.3, b"1e1"),
        "drive-hex": case(4, 1.0, b"0x1p5"),
        "room": case(5, 0.2, b"Hall"),
        "room-number": case(5, 0.6, b"3"),
        "mix-nan": case(6, 1.0, b"nan"),
        "swirl-inf": case(7, 0.65, b"-inf"),
        "bits": case(8, 1.0, b"12.4999"),
        "rate": case(9, 0.159601, b"44.1 kHz"),
        "bad-index": case(-2, 0.5, b"1"),
    }


def blobs(seed, sizes):
    state = seed
    out = {}
    for n in sizes:
        data = bytearray()
        for _ in range(n):
            state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
            data.append(state >> 56)
        out["random-%d" % n] = bytes(data)
    return out


if __name__ == "__main__":
    write("chunk", chunks())
    write("text", texts())
    write("dispatcher", blobs(1, [16, 64, 256, 1024]))
    write("audio", blobs(2, [16, 64, 256, 1024]))
    # A state, then the preset choice and the stream's piece size at the end,
    # where the fuzzer takes its numbers from.
    write("clap_state", {stem: data + bytes([7, 1, 5]) for stem, data in chunks().items()})
    write("clap_events", blobs(3, [16, 64, 256, 1024, 4096]))
    # A state, then the program choice at the end, where the fuzzer takes its numbers from.
    write("vst3_state", {stem: data + bytes([7, 1]) for stem, data in chunks().items()})
    write("vst3_queues", blobs(4, [16, 64, 256, 1024, 4096]))
