#!/usr/bin/env python3
"""Where the instructions go, per function, on AArch64 or armhf under qemu-user.

    bench/armcount/profile.py BUILD_DIR aarch64|armhf CASE [FUNCTION]

CASE is a factory program's number, "defaults" or "yard" (the yardstick), at
48 kHz with 512-frame blocks. Runs the same host as count.sh for N and 3N
frames with the counting plugin writing its per-block counts, finds where each
library was mapped in qemu's -strace log, names the blocks with the target's
nm and prints the difference over 2N frames per function: instructions per
stereo frame, as count.sh counts them. With FUNCTION (a part of a name) it also
lists that function's blocks by offset in the library, to read beside
`objdump -d`.
"""
import bisect
import collections
import os
import re
import subprocess
import sys
import tempfile

TARGETS = {
    "aarch64": ("qemu-aarch64", "/usr/aarch64-linux-gnu", "aarch64-linux-gnu-nm"),
    "armhf": ("qemu-arm", "/usr/arm-linux-gnueabihf", "arm-linux-gnueabihf-nm"),
}


def plugin(build, here):
    so = os.path.join(build, "bench/armcount/icount.so")
    src = os.path.join(here, "icount.c")
    if not os.path.exists(so) or os.path.getmtime(src) > os.path.getmtime(so):
        subprocess.run(["cc", "-O2", "-Wall", "-Wextra", "-Werror", "-shared", "-fPIC",
                        "-fvisibility=hidden", "-o", so, src], check=True)
    return so


def mappings(strace):
    """(base, end, path) of every file mapped after a successful open."""
    opened, spans = {}, {}
    for line in strace.splitlines():
        m = re.search(r'openat\(AT_FDCWD,"([^"]+)".*\) = (\d+)$', line)
        if m:
            opened[m.group(2)] = m.group(1)
            continue
        m = re.search(r"mmap2?\((\w+),(\d+),[^,]*,[^,]*,(-?\d+),(\w+)\) = (0x[0-9a-f]+)$", line)
        if m and m.group(3) in opened:
            path, at, size = opened[m.group(3)], int(m.group(5), 16), int(m.group(2))
            base, end = spans.get(path, (at, at))
            if int(m.group(4), 16) == 0 and path not in spans:
                base = at
            spans[path] = (base, max(end, at + size))
    return [(b, e, p) for p, (b, e) in spans.items()]


def run(qemu, sysroot, so, host, args, frames):
    with tempfile.TemporaryDirectory() as tmp:
        blocks = os.path.join(tmp, "blocks")
        err = subprocess.run([qemu, "-L", sysroot, "-E", f"LD_LIBRARY_PATH={sysroot}/lib",
                              "-strace", "-plugin", f"{so},blocks={blocks}", host, args[0],
                              str(frames), args[1], "48000", "512"],
                             capture_output=True, text=True, check=True).stderr
        counts = collections.Counter()
        with open(blocks) as f:
            for line in f:
                at, length, runs = line.split()
                counts[int(at, 16)] += int(length) * int(runs)
    return mappings(err), counts


class Symbols:
    def __init__(self, nm):
        self.nm, self.cache = nm, {}

    def lookup(self, path, offset):
        if path not in self.cache:
            found = []
            for extra in ([], ["-D"]):
                out = subprocess.run([self.nm, "-n", "-C", "--defined-only"] + extra + [path],
                                     capture_output=True, text=True).stdout
                for line in out.splitlines():
                    parts = line.split(" ", 2)
                    if len(parts) == 3 and parts[1] in "tTwWi":
                        found.append((int(parts[0], 16) & ~1, parts[2]))  # Thumb bit off
            found.sort()
            self.cache[path] = ([a for a, _ in found], [n for _, n in found])
        addrs, names = self.cache[path]
        i = bisect.bisect_right(addrs, offset) - 1
        return names[i] if i >= 0 else "?"


def attribute(maps, counts, symbols):
    """Instructions per function, and per block offset within each library."""
    per_function, per_block = collections.Counter(), collections.Counter()
    for at, n in counts.items():
        name = "? (the host or qemu's own)"
        for base, end, path in maps:
            if base <= at < end:
                lib = os.path.basename(path)
                name = f"{lib}: {symbols.lookup(path, at - base)}"
                per_block[(name, at - base)] += n
                break
        per_function[name] += n
    return per_function, per_block


def main():
    if len(sys.argv) not in (4, 5) or sys.argv[2] not in TARGETS:
        sys.exit(__doc__)
    build, arch, case = sys.argv[1], sys.argv[2], sys.argv[3]
    function = sys.argv[4] if len(sys.argv) == 5 else None
    qemu, sysroot, nm = TARGETS[arch]
    here = os.path.dirname(os.path.abspath(__file__))
    host = os.path.join(build, "bench/armcount/palekiln_armcount_host")
    if not os.access(host, os.X_OK):
        sys.exit(f"no {host}: build the {arch} preset first")
    so = plugin(build, here)
    args = ("yard", "-1") if case == "yard" else ("pk", "-1" if case == "defaults" else case)
    n = int(os.environ.get("FRAMES", "49152"))  # whole blocks, as count.sh
    symbols = Symbols(nm)
    fa, ba = attribute(*run(qemu, sysroot, so, host, args, n), symbols)
    fc, bc = attribute(*run(qemu, sysroot, so, host, args, 3 * n), symbols)
    rows = sorted(((fc[k] - fa[k]) / (2 * n), k) for k in set(fa) | set(fc))
    for per_frame, name in reversed(rows):
        if abs(per_frame) >= 0.05:
            print(f"{per_frame:8.1f}  {name[:160]}")
    print(f"{sum(r for r, _ in rows):8.1f}  total")
    if function:
        print(f"\nblocks of functions matching {function!r} (offset in the library):")
        for key in sorted(k for k in set(ba) | set(bc) if function in k[0]):
            per_frame = (bc[key] - ba[key]) / (2 * n)
            if abs(per_frame) >= 0.05:
                print(f"  {key[1]:8x} {per_frame:8.2f}  {key[0][:100]}")


if __name__ == "__main__":
    main()
