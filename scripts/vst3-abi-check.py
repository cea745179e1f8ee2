#!/usr/bin/env python3
"""Compares vst3/vst3.h with the reference SDK's interface headers, as a test
tool: every interface's id, every method's vtable slot and the classes of its
parameters and result, the length of every vtable, and the size, alignment
and offsets of every record and field. Nothing of the SDK goes into the
product; the comparison program is built in build/vst3-abi-check/ and run
there (under qemu for the ARM targets).

Usage: scripts/vst3-abi-check.py [TARGET ...]   (x86_64, aarch64, armhf; all by default)
The SDK sources come from scripts/vst3-validator.sh, which this runs first.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEADER = os.path.join(ROOT, "vst3", "vst3.h")
SDK = os.path.join(ROOT, "build", "vst3sdk", "src")
OUT = os.path.join(ROOT, "build", "vst3-abi-check")

TARGETS = {
    "x86_64": (["g++"], []),
    "aarch64": (["aarch64-linux-gnu-g++"],
                ["qemu-aarch64", "-L", "/usr/aarch64-linux-gnu",
                 "-E", "LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib"]),
    "armhf": (["arm-linux-gnueabihf-g++", "-march=armv7-a", "-mfpu=neon", "-mfloat-abi=hard"],
              ["qemu-arm", "-L", "/usr/arm-linux-gnueabihf",
               "-E", "LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib"]),
}

SDK_HEADERS = [
    "pluginterfaces/base/ipluginbase.h",
    "pluginterfaces/base/ibstream.h",
    "pluginterfaces/vst/ivstcomponent.h",
    "pluginterfaces/vst/ivstaudioprocessor.h",
    "pluginterfaces/vst/ivsteditcontroller.h",
    "pluginterfaces/vst/ivstparameterchanges.h",
    "pluginterfaces/vst/ivstevents.h",
    "pluginterfaces/vst/ivstunits.h",
    "pluginterfaces/vst/ivsthostapplication.h",
    "pluginterfaces/vst/ivstmessage.h",
    "pluginterfaces/vst/ivstattributes.h",
    "pluginterfaces/vst/ivstprocesscontext.h",
]
# What lives in the SDK's outer namespace; everything else is in its inner one.
OUTER = {"FUnknown", "IBStream", "IPluginBase", "IPluginFactory", "IPluginFactory2",
         "IPluginFactory3", "PFactoryInfo", "PClassInfo", "PClassInfo2", "PClassInfoW"}
# Our field names where the reference spells them otherwise.
FIELD_NAMES = {"continuousTimeSamples": "continousTimeSamples"}

PRELUDE = r"""
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

// The vtable slot of a virtual member function, decoded from the Itanium
// pointer-to-member representation; ARM keeps the "virtual" bit in the
// adjustment, the others in the pointer.
template <class P> long slotOf(P p)
{
    struct { std::uintptr_t ptr; std::ptrdiff_t adj; } r;
    static_assert(sizeof p == sizeof r, "Itanium member function pointer");
    std::memcpy(&r, &p, sizeof r);
#if defined(__arm__) || defined(__aarch64__)
    return (r.adj & 1) ? long(r.ptr / sizeof(void*)) : -1;
#else
    return (r.ptr & 1) ? long((r.ptr - 1) / sizeof(void*)) : -1;
#endif
}

// How a parameter or result is passed: reference, pointer, array, or a value
// of a kind and size.
template <class T> std::string kind()
{
    using U = std::remove_reference_t<T>;
    std::string s = std::is_reference_v<T> ? "&" : "";
    if constexpr (std::is_reference_v<T> && std::is_class_v<U>) return s + "record";
    else if constexpr (std::is_array_v<U>) return s + "array" + std::to_string(sizeof(std::remove_extent_t<U>));
    else if constexpr (std::is_pointer_v<U>) return s + "pointer";
    else if constexpr (std::is_void_v<U>) return s + "void";
    else {
        s += std::is_floating_point_v<U> ? "float" : std::is_integral_v<U> ? (std::is_signed_v<U> ? "int" : "uint") : "record";
        return s + std::to_string(sizeof(U));
    }
}
template <class C, class R, class... A> std::string signature(R (C::*)(A...))
{
    std::string s = kind<R>() + "(";
    ((s += kind<A>() + ","), ...);
    return s + ")";
}

static int checks = 0, failures = 0;
static void expect(bool ok, const char* what, const std::string& detail = {})
{
    ++checks;
    if (!ok) {
        ++failures;
        std::printf("MISMATCH %s %s\n", what, detail.c_str());
    }
}
"""


def sdk_name(name):
    return ("Steinberg::" if name in OUTER else "Steinberg::Vst::") + name


def parse_header():
    text = open(HEADER).read()
    interfaces = []
    for m in re.finditer(r"\nclass (\w+) (?:: public \w+ )?\{(.*?)\n\};", text, re.S):
        methods = re.findall(r"virtual [^;]*?(\w+)\(", m.group(2))
        interfaces.append((m.group(1), methods))
    records = []
    for m in re.finditer(r"\nstruct (\w+) \{(.*?)\n\};", text, re.S):
        if m.group(1) == "Tuid":
            continue
        fields = re.findall(r"^\s+[\w:]+\**\s+\**(\w+)(?:\[[^\]]*\])?;", m.group(2), re.M)
        records.append((m.group(1), fields))
    return interfaces, records


def generate(interfaces, records):
    out = ['#include "%s"' % h for h in SDK_HEADERS]
    out += ['#include "vst3/vst3.h"', PRELUDE, "int main()", "{"]
    for name, methods in interfaces:
        theirs = sdk_name(name)
        out.append(f'    expect(std::memcmp(vst3::{name}::iid.bytes, {theirs}_iid, 16) == 0, "iid {name}");')
        for m in methods:
            ours, ref = f"&vst3::{name}::{m}", f"&{theirs}::{m}"
            out.append(f'    expect(slotOf({ours}) >= 0 && slotOf({ours}) == slotOf({ref}), "slot {name}::{m}",'
                       f' std::to_string(slotOf({ours})) + " vs " + std::to_string(slotOf({ref})));')
            out.append(f'    expect(signature({ours}) == signature({ref}), "signature {name}::{m}",'
                       f' signature({ours}) + " vs " + signature({ref}));')
    for name, fields in records:
        theirs = sdk_name(name)
        out.append(f'    expect(sizeof(vst3::{name}) == sizeof({theirs}) && '
                   f'alignof(vst3::{name}) == alignof({theirs}), "size {name}");')
        for f in fields:
            g = FIELD_NAMES.get(f, f)
            out.append(f'    expect(offsetof(vst3::{name}, {f}) == offsetof({theirs}, {g}) && '
                       f'sizeof(vst3::{name}::{f}) == sizeof({theirs}::{g}), "field {name}::{f}");')
    out += ['    std::printf("%d checks, %d mismatches\\n", checks, failures);',
            "    return failures != 0;", "}"]
    return "\n".join(out) + "\n"


def vtable_lengths(compiler, source, flags):
    """Entries of every vtable, by mangled class name, from GCC's class dump."""
    subprocess.run(compiler + flags + ["-fdump-lang-class", "-fsyntax-only", source,
                                       "-dumpbase", "dump", "-dumpdir", OUT + "/"], check=True)
    dumps = [f for f in os.listdir(OUT) if f.startswith("dump") and f.endswith(".class")]
    text = open(os.path.join(OUT, dumps[0])).read()
    for f in dumps:
        os.remove(os.path.join(OUT, f))
    return {m.group(1): int(m.group(2))
            for m in re.finditer(r"::_ZTV(\w+): (\d+) entries", text)}


def main():
    targets = sys.argv[1:] or list(TARGETS)
    for t in targets:
        if t not in TARGETS:
            sys.exit(f"unknown target {t}; one of {', '.join(TARGETS)}")
    if not os.path.isdir(SDK):
        subprocess.run([os.path.join(ROOT, "scripts", "vst3-validator.sh"), "x86_64"], check=True,
                       stdout=subprocess.DEVNULL)
    os.makedirs(OUT, exist_ok=True)
    interfaces, records = parse_header()
    source = os.path.join(OUT, "compare.cpp")
    with open(source, "w") as f:
        f.write(generate(interfaces, records))
    flags = ["-std=c++17", "-w", "-I" + SDK, "-I" + ROOT]

    # A method the reference has and we lack would not move any slot of ours,
    # so the vtables' lengths are compared too (they are the same on every
    # target, in slots).
    lengths = vtable_lengths(TARGETS["x86_64"][0], source, flags)
    short = 0
    for name, _ in interfaces:
        ours = lengths.get(f"N4vst3{len(name)}{name}E")
        theirs = lengths.get(("N9Steinberg" if name in OUTER else "N9Steinberg3Vst")
                             + f"{len(name)}{name}E")
        if ours is None or ours != theirs:
            print(f"MISMATCH vtable length {name}: {ours} vs {theirs}")
            short += 1

    failed = short != 0
    for t in targets:
        compiler, runner = TARGETS[t]
        program = os.path.join(OUT, "compare-" + t)
        subprocess.run(compiler + flags + [source, "-o", program], check=True)
        result = subprocess.run(runner + [program], stdout=subprocess.PIPE, text=True)
        print(f"{t}: {result.stdout.strip()}")
        failed |= result.returncode != 0
    print(f"vtable lengths: {len(interfaces) - short} of {len(interfaces)} interfaces agree")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
