#!/usr/bin/env python3
"""Start-up benchmark: the release binary against the same report written in plain C.

Builds the release preset and the C peer twice: linked the same way as the release binary
(static-pie, with the release preset's own hardening flags) and linked dynamically. Prints,
side by side, instructions (callgrind, under an empty environment, whose size would move the
count), median wall time of many runs (hyperfine), peak resident memory (/usr/bin/time -v) and
the size of the stripped binary, each as a ratio to both peers.
Usage: bench/startup.py [--runs N]   (from anywhere; builds under build/)
"""
import argparse
import json
import os
import re
import shlex
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "bench")
RELEASE = "pointer-report (release)"
SAME_LINKED, DYNAMIC = "C peer (static-pie)", "C peer (dynamic)"
# measure: {peer: the largest ratio of the release binary to that peer that meets the goal}
GOALS = {"instructions": {SAME_LINKED: 1.00, DYNAMIC: 0.60}, "stripped size": {SAME_LINKED: 1.10}}
MEASURES = ("instructions", "wall time", "peak memory", "stripped size")


def release_flags():
    """The compile and link flags of the release preset, so that the C peer is built alike."""
    with open(os.path.join(ROOT, "CMakePresets.json")) as f:
        presets = {p["name"]: p for p in json.load(f)["configurePresets"]}
    variables = presets["release"]["cacheVariables"]
    return shlex.split(variables["CMAKE_CXX_FLAGS"]), shlex.split(variables["CMAKE_EXE_LINKER_FLAGS"])


def build():
    subprocess.run(["cmake", "--workflow", "--preset", "release"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    os.makedirs(BUILD, exist_ok=True)
    source = os.path.join(ROOT, "bench", "report.c")
    compile_flags, link_flags = release_flags()
    programs = {RELEASE: os.path.join(ROOT, "build", "release", "pointer-report")}
    for name, file_name, flags in ((SAME_LINKED, "static-pie", compile_flags + [source] + link_flags),
                                   (DYNAMIC, "dynamic", [source])):
        output = os.path.join(BUILD, file_name)
        subprocess.run(["cc", "-O2", *flags, "-o", output], check=True)
        programs[name] = output
    return programs


def instructions(program):
    with tempfile.TemporaryDirectory() as folder:
        result = subprocess.run(
            ["env", "-i", "valgrind", "--tool=callgrind", f"--callgrind-out-file={folder}/out", program],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    return int(re.search(r"Collected : (\d+)", result.stderr).group(1))


def median_seconds(program, runs):
    with tempfile.TemporaryDirectory() as folder:
        report = os.path.join(folder, "hyperfine.json")
        subprocess.run(["hyperfine", "-N", "--warmup", "50", "--runs", str(runs), "--style", "none",
                        "--export-json", report, program],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        with open(report) as f:
            return statistics.median(json.load(f)["results"][0]["times"])


def peak_kib(program, samples=5):
    peaks = []
    for _ in range(samples):
        result = subprocess.run(["/usr/bin/time", "-v", program], stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True, check=True)
        peaks.append(int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr).group(1)))
    return statistics.median(peaks)


def stripped_bytes(program):
    """Stripped as the packages strip the installed binary."""
    with tempfile.TemporaryDirectory() as folder:
        stripped = os.path.join(folder, "stripped")
        subprocess.run(["strip", "--remove-section=.comment", "--remove-section=.note",
                        program, "-o", stripped], check=True)
        return os.path.getsize(stripped)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=1000, help="hyperfine runs per program")
    runs = parser.parse_args().runs

    programs = build()
    measures = {name: {"instructions": instructions(path),
                       "wall time": median_seconds(path, runs),
                       "peak memory": peak_kib(path),
                       "stripped size": stripped_bytes(path)} for name, path in programs.items()}

    def ratios(m, peer):
        return " / ".join(f"{m[k] / measures[peer][k]:.2f}" for k in MEASURES)

    print("| program | instructions | median wall time | peak RSS | stripped size "
          "| ratio to static-pie C (instr. / time / memory / size) | ratio to dynamic C |")
    print("|---|---:|---:|---:|---:|---|---|")
    for name, m in measures.items():
        print(f"| {name} | {m['instructions']:,} | {m['wall time'] * 1e6:.0f} µs | "
              f"{m['peak memory']:,} KiB | {m['stripped size']:,} B | {ratios(m, SAME_LINKED)} "
              f"| {ratios(m, DYNAMIC)} |")

    print()
    for measure, goals in GOALS.items():
        for peer, goal in goals.items():
            ratio = measures[RELEASE][measure] / measures[peer][measure]
            verdict = "met" if ratio <= goal else "NOT met"
            print(f"goal {measure}: release / {peer} = {ratio:.2f} (at most {goal:.2f}): {verdict}")


if __name__ == "__main__":
    sys.exit(main())
