#!/usr/bin/env python3
"""Start-up benchmark: the release binary against the same report written in plain C.

Builds the release preset and the C peer (dynamically and statically linked), then prints,
side by side, instructions (callgrind), median wall time of many runs (hyperfine) and peak
resident memory (/usr/bin/time -v), each as a ratio to the dynamic C peer.
Usage: bench/startup.py [--runs N]   (from anywhere; builds under build/)
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "bench")
GOALS = {"instructions": 0.8, "wall time": 1.0, "peak memory": 1.0}


def build():
    subprocess.run(["cmake", "--workflow", "--preset", "release"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    os.makedirs(BUILD, exist_ok=True)
    source = os.path.join(ROOT, "bench", "report.c")
    programs = {"pointer-report (release)": os.path.join(ROOT, "build", "release", "pointer-report")}
    for linkage, flags in (("dynamic", []), ("static", ["-static"])):
        output = os.path.join(BUILD, f"c-report-{linkage}")
        subprocess.run(["cc", "-O2", *flags, source, "-o", output], check=True)
        programs[f"C peer ({linkage})"] = output
    return programs


def instructions(program):
    with tempfile.TemporaryDirectory() as folder:
        result = subprocess.run(
            ["valgrind", "--tool=callgrind", f"--callgrind-out-file={folder}/out", program],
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=1000, help="hyperfine runs per program")
    runs = parser.parse_args().runs

    programs = build()
    measures = {name: {"instructions": instructions(path),
                       "wall time": median_seconds(path, runs),
                       "peak memory": peak_kib(path)} for name, path in programs.items()}
    dynamic, static = measures["C peer (dynamic)"], measures["C peer (static)"]

    print(f"| program | instructions | median wall time | peak RSS | ratio to dynamic C "
          f"(instr. / time / memory) | ratio to static C (instr. / time / memory) |")
    print("|---|---:|---:|---:|---|---|")
    for name, m in measures.items():
        to_dynamic = " / ".join(f"{m[k] / dynamic[k]:.2f}" for k in GOALS)
        to_static = " / ".join(f"{m[k] / static[k]:.2f}" for k in GOALS)
        print(f"| {name} | {m['instructions']:,} | {m['wall time'] * 1e6:.0f} µs | "
              f"{m['peak memory']:,} KiB | {to_dynamic} | {to_static} |")

    release = measures["pointer-report (release)"]
    print()
    for measure, goal in GOALS.items():
        ratio = release[measure] / dynamic[measure]
        verdict = "met" if ratio <= goal else "NOT met"
        print(f"goal {measure}: release / dynamic C = {ratio:.2f} (at most {goal}): {verdict}")


if __name__ == "__main__":
    sys.exit(main())
