#!/usr/bin/env python3
"""Prints the table of what changes from platform to platform, from real runs.

Runs the program of each platform's build (build/PRESET, made by that preset's workflow)
under its emulator, and reads off the report what it shows. It starts the program as the page's
recorder does (tools/record_runs.py: from a fixed path, with a fixed environment), so that an
emulated run's addresses are the ones the page's recordings show. Where a platform has a release
build (Linux x86-64, Windows x86) or the page's build (WebAssembly), the row comes from that,
what learners run; the other CPUs' rows come from their debug builds, and the row says so.
A platform whose build is missing is named on standard error and left out.
Usage: tests/platforms.py   (from anywhere)
"""
import json
import os
import re
import subprocess
import sys

from blackbox import INT_SIZE, LINE_PATTERNS, emulator_of
# The recorder lives with the other tools.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools"))
from record_runs import fixed_run  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PLATFORMS = [  # (name, preset)
    ("Linux x86-64", "release"), ("Linux x86", "i386"), ("Windows x86", "release-windows32"),
    ("Linux arm64", "arm64"), ("Linux armhf", "armhf"), ("Linux riscv64", "riscv64"), ("Linux s390x", "s390x"),
    ("Linux powerpc", "powerpc"), ("WebAssembly (wasm32)", "web"),
]
BUILDS = {"Release": "release", "Debug": "debug", "MinSizeRel": "the page's (size-optimised)"}
RUNNERS = {None: "run natively", "qemu": "under qemu", "wine": "under wine", "node": "run by node"}


def report_values(command):
    with fixed_run(command) as fixed:
        output = subprocess.run(fixed, check=True, capture_output=True, timeout=600).stdout
    lines = output.decode("ascii").replace("\r\n", "\n").split("\n")[:13]
    values = []
    for line, pattern in zip(lines, LINE_PATTERNS):
        values.append([int(group, 0) for group in re.fullmatch(pattern, line).groups()])
    return values


def row(name, build):
    with open(os.path.join(build, "platform.json")) as f:
        platform = json.load(f)
    lines = report_values(platform["command"])
    number, past_number = lines[1][0], lines[2][0]
    tommy, past_tommy = lines[4][0], lines[5][0]
    potty, hotty = lines[8][0], lines[11][0]
    assert past_number - number == INT_SIZE, name
    variables = {number, tommy, potty, hotty}
    coinciding = [label for label, past in (("&number + 1", past_number), ("&tommy + 1", past_tommy))
                  if past in variables]
    emulator = emulator_of(platform["command"])
    where = "the module's linear memory" if emulator == "node" else "the stack"
    return (f"| {name} | {BUILDS.get(platform['build_type'], 'plain')}, {RUNNERS[emulator]} | "
            f"{platform['pointer_size']} bytes | {past_tommy - tommy} bytes | "
            f"{platform['byte_order'].split('_')[0].lower()}-endian | {where}, `{hex(number)}` | "
            f"{', '.join(coinciding) or 'no'} |")


def main():
    print("| platform | build, and how it ran | pointer size | line 6's first address minus line 5's | byte order "
          "| where `&number` fell (one run) | a \"one past\" address equal to another object's |")
    print("|---|---|---|---|---|---|---|")
    for name, preset in PLATFORMS:
        build = os.path.join(ROOT, "build", preset)
        if not os.path.exists(os.path.join(build, "platform.json")):
            print(f"{name}: no build in {build} (run: cmake --workflow --preset {preset})", file=sys.stderr)
            continue
        print(row(name, build))


if __name__ == "__main__":
    sys.exit(main())
