#!/usr/bin/env python3
"""Records one real run of each platform for the browser page, and checks that the stored
recordings (web/recordings.json) still tell the truth about today's builds.

A recording holds what the program wrote, and the bytes of `number`, of `tommy` and of the
two ints that `potty` and `hotty` point at, read from the running program's memory while it
writes its last line: gdb on Linux x86-64, gdb-multiarch through qemu's debugger connection on
the other Linux CPUs, and under wine the emulator's memory while the last line's write waits
on a full pipe. Where a platform's memory cannot be read, the recording says why and holds no
bytes. It also holds how the program was built and run and what the page says of its bytes,
all worked out here from the tools installed.

Every run starts the program from one path (a copy in RUN_FOLDER) with only a fixed
environment (RUN_ENVIRONMENT). What an emulator lays out before `main` then is the same on
every machine, and so are the addresses of an emulated run: the check compares them exactly.
A native run's stack starts at a random place each time, so there the check compares the
layout (distances from &number, and where within 16 bytes it lies) and the range the
addresses fall in. A different compiler, emulator or flag changes the recorded texts, which
fails the check until the recordings are renewed.

Usage (from anywhere; needs the builds below, made by their presets):
  tools/record_runs.py --write   record every platform again and store the recordings
  tools/record_runs.py --check   record every platform again and compare with the stored ones
"""
import argparse
import contextlib
import datetime
import fcntl
import glob
import json
import os
import re
import select
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The report's line patterns and each platform's emulator, as the black-box tests know them.
sys.path.insert(0, os.path.join(ROOT, "tests"))
from blackbox import INT_SIZE, LINE_PATTERNS, emulator_of, without_addresses  # noqa: E402
RECORDINGS = os.path.join(ROOT, "web", "recordings.json")
RENEW = "python3 tools/record_runs.py --write"
PLATFORMS = [  # (name, preset), in the page's order
    ("Linux x86-64", "release"), ("Linux x86", "i386"), ("Windows x86", "release-windows32"),
    ("Linux arm64", "arm64"), ("Linux armhf", "armhf"), ("Linux riscv64", "riscv64"),
    ("Linux s390x", "s390x"), ("Linux powerpc", "powerpc"), ("Linux x86-64", "dev"),
]
KEYS = ["platform", "preset", "build", "flags", "ran", "recorded", "pointerSize", "byteOrder", "stdout",
        "bytes", "bytesNote", "nextRun"]
OBJECTS = ["number", "tommy", "potty-target", "hotty-target"]
TIMEOUT = 600  # seconds for any one step, to catch a hang: wine's first start under qemu takes tens of them
RUN_FOLDER = "/tmp/pointer-report-runs"
# Wine's prefix, the same for every builder, never the caller's own (whose path would be as long
# as their home's): the recorder makes it where it is missing. Every run gets it, the Linux
# ones under qemu too, because qemu lays the environment out on the stack before `main`, and the
# stored recordings were made with a WINEPREFIX of 11 bytes: a value of 4 to 11 bytes keeps
# their addresses on every CPU; without it every one moves by 0x10, with a longer one some do.
WINE_PREFIX = "/tmp/prwine"
RUN_ENVIRONMENT = {"PATH": "/usr/bin:/bin", "LANG": "C", "WINEDEBUG": "-all", "WINEPREFIX": WINE_PREFIX}
# As in the wine emulator's command (cmake/i686-w64-mingw32.cmake): a short start under qemu.
WINE_SETUP_ENVIRONMENT = dict(RUN_ENVIRONMENT, QEMU_RESERVED_VA="0x80400000")

# Where each object lies (the line printing its address) and the line printing what it holds,
# as (line index, group index) into the parsed report.
ADDRESS_OF = {"number": (1, 0), "tommy": (4, 0), "potty-target": (8, 0), "hotty-target": (11, 0)}
VALUE_OF = {"number": (0, 0), "tommy": (5, 1), "potty-target": (7, 0), "hotty-target": (10, 0)}
# Every printed address but &number itself, measured from &number: these distances are the
# layout, the same in every run of a build wherever the stack happens to start.
DISTANCES = {"&number + 1 (line 3)": (2, 0), "&tommy (line 5)": (4, 0), "&tommy + 1 (line 6)": (5, 0),
             "tommy (line 6)": (5, 1), "potty (line 9)": (8, 0), "hotty (line 12)": (11, 0)}
ADDRESSES = {"&number (line 2)": (1, 0), **DISTANCES}
# Where a native run's stack may lie. Linux x86-64 places it just below 0x7ffffffff000, lower by
# a random amount of up to 16 GiB, in steps of 16 bytes; the range has room to spare.
STACK_RANGES = {"Linux x86-64": (0x7ff000000000, 0x7ffffffff000)}
STACK_STEP = 16
# The texts worked out from the tools installed, each with what the page calls it.
TEXTS = {"build": "the build", "flags": "the flags", "ran": "how it ran", "bytesNote": "the note on its bytes"}


class NotRecorded(Exception):
    """The bytes of a run could not be read; the message says why, for the recording."""


# ---------------------------------------------------------------------------------------------
# Reading a recording and comparing two sets of them: no programs needed.

def parse_text(text):
    """Returns (line end, each line's numbers) of a report, or raises ValueError saying what
    is wrong with its text."""
    if not isinstance(text, str):
        raise ValueError(f"it is {type(text).__name__}, not text")
    if not text:
        raise ValueError("it is empty")
    if not text.isascii():
        raise ValueError(f"it holds characters that are not ASCII: {sorted(set(c for c in text if ord(c) > 127))!r}")
    cr_lf = text.count("\r\n")
    lf_alone, cr_alone = text.count("\n") - cr_lf, text.count("\r") - cr_lf
    if cr_alone:
        raise ValueError(f"{cr_alone} CR with no LF after it")
    if cr_lf and lf_alone:
        raise ValueError(f"line ends are mixed: {cr_lf} CR LF and {lf_alone} LF alone")
    eol = "\r\n" if cr_lf else "\n"
    if not text.endswith(eol):
        raise ValueError(f"its last line has no line end: {text.split(eol)[-1]!r}")
    lines = text[: -len(eol)].split(eol)
    if len(lines) != len(LINE_PATTERNS):
        raise ValueError(f"{len(lines)} lines where the report has {len(LINE_PATTERNS)}")
    values = []
    for number, (line, pattern) in enumerate(zip(lines, LINE_PATTERNS), start=1):
        match = re.fullmatch(pattern, line)
        if not match:
            raise ValueError(f"line {number} is not the report's: {line!r}")
        values.append([int(group, 0) for group in match.groups()])
    return eol, values


def line_end_name(eol):
    return "CR LF" if eol == "\r\n" else "LF"


def line_end_of(platform):
    """The line end a platform's C library writes for "\\n" to a file or pipe."""
    return "\r\n" if platform.startswith("Windows") else "\n"


def expected_bytes(recording, values, name):
    """The bytes that the printed value of `name` has in the recording's byte order."""
    line, group = VALUE_OF[name]
    size = recording["pointerSize"] if name == "tommy" else INT_SIZE
    return values[line][group].to_bytes(size, recording["byteOrder"], signed=name != "tommy")


def problems_of(recording):
    """What is wrong within one recording: its text, and bytes that do not hold the values it
    printed. Returns a list of sentences."""
    return checked(recording)[0]


def checked(recording):
    """(what is wrong within one recording, its parsed text): the parsed text is None where
    the recording's shape is too wrong to compare it with another."""
    if not isinstance(recording, dict) or list(recording) != KEYS:
        return [f"its keys are {list(recording) if isinstance(recording, dict) else recording!r}, not {KEYS}"], None
    not_text = [key for key in ("platform", "preset", "recorded", *TEXTS) if not isinstance(recording[key], str)]
    if not_text:
        return [f"{', '.join(not_text)} must be text"], None
    if recording["pointerSize"] not in (4, 8):
        return [f"pointer size {recording['pointerSize']!r} is neither 4 nor 8"], None
    if recording["byteOrder"] not in ("little", "big"):
        return [f"byte order {recording['byteOrder']!r} is neither little nor big"], None
    next_run = recording["nextRun"]
    if not (isinstance(next_run, dict) and list(next_run) == ["changed", "why", "lines"] and isinstance(next_run["why"], str)
            and isinstance(next_run["changed"], list)
            and all(isinstance(line, int) and 1 <= line <= 13 for line in next_run["changed"])
            and isinstance(next_run["lines"], list) and len(next_run["lines"]) == len(next_run["changed"])
            and all(isinstance(line, str) for line in next_run["lines"])):
        return [f"nextRun {next_run!r} is not {{changed: line numbers, why: a sentence, lines: the changed lines' text}}"], None
    try:
        parsed = eol, values = parse_text(recording["stdout"])
    except ValueError as error:
        return [f"standard output: {error}"], None
    problems = second_run_problems(recording, eol, values)
    if eol != line_end_of(recording["platform"]):
        problems.append(f"standard output: its lines end in {line_end_name(eol)}, where {recording['platform']} "
                        f"writes {line_end_name(line_end_of(recording['platform']))}")
    found = recording["bytes"]
    if found is None:
        return problems + ([] if recording["bytesNote"] else ["no bytes and no note saying why"]), parsed
    if not isinstance(found, dict) or list(found) != OBJECTS:
        return problems + [f"bytes are given for {list(found) if isinstance(found, dict) else found!r}, "
                           f"not {OBJECTS}"], parsed
    for name in OBJECTS:
        if not (isinstance(found[name], str) and re.fullmatch(r"[0-9a-f]{2}( [0-9a-f]{2})*", found[name])):
            problems.append(f"{name}'s bytes {found[name]!r} are not two lowercase hex digits each, space separated")
            continue
        line, group = VALUE_OF[name]
        try:
            expected = expected_bytes(recording, values, name)
        except OverflowError:
            problems.append(f"{name}'s printed value {values[line][group]} does not fit its size")
            continue
        if bytes.fromhex(found[name]) != expected:
            printed = hex(values[line][group]) if name == "tommy" else values[line][group]
            problems.append(f"{name}'s bytes {found[name]} do not hold its printed value {printed}"
                            f" ({expected.hex(' ')} in {recording['byteOrder']}-endian order)")
    return problems, parsed


def second_run_problems(recording, eol, values):
    """What is wrong with the second run's lines: each must differ from the first run's, and
    together with the lines that did not change they must be a report with the same layout
    (the same distances from &number): only where the stack lies may change."""
    lines = recording["stdout"].split(eol)
    for number, line in zip(recording["nextRun"]["changed"], recording["nextRun"]["lines"]):
        if line == lines[number - 1]:
            return [f"the second run's line {number} is the first run's, yet it is listed as changed"]
        lines[number - 1] = line
    try:
        _, again = parse_text(eol.join(lines))
    except ValueError as error:
        return [f"the second run's text: {error}"]
    return [f"the second run's {label} lay {again[line][group] - again[1][0]:+d} bytes from &number, "
            f"the first run's {values[line][group] - values[1][0]:+d}"
            for label, (line, group) in DISTANCES.items()
            if again[line][group] - again[1][0] != values[line][group] - values[1][0]]


def name_of(recording):
    return (recording.get("platform"), recording.get("preset")) if isinstance(recording, dict) else recording


def where_stack_lies(recording, values):
    """What is wrong with where a randomised run's addresses lie: outside the range its
    platform's stack takes."""
    stack = STACK_RANGES.get(recording["platform"])
    if stack is None:
        return [f"its addresses move from run to run, and no range is known for {recording['platform']}'s stack"]
    low, high = stack
    return [f"{label} {values[line][group]:#x} lies outside {low:#x} to {high:#x}, where "
            f"{recording['platform']} places a stack" for label, (line, group) in ADDRESSES.items()
            if not low <= values[line][group] < high]


# Whether wine itself ran under qemu-i386 depends on the machine that records (a kernel that runs
# 32-bit x86 code natively needs no emulator under wine), not on the build: each recording says
# truly how its own run was made, and the two are compared without it.
WINE_HOST = re.compile(r", which itself ran under [^,]* on this machine")


def compare(stored, fresh):
    """Compares stored recordings with fresh ones of the same builds: everything that must not
    change from run to run. Returns a list of sentences, each naming its platform."""
    problems = []
    if not isinstance(stored, list):
        return [f"the stored recordings are a {type(stored).__name__}, not a list"]
    stored_names, fresh_names = [name_of(r) for r in stored], [name_of(r) for r in fresh]
    if stored_names != fresh_names:
        return [f"the stored platforms {stored_names} are not the ones recorded now {fresh_names}"]
    for old, new in zip(stored, fresh):
        where = f"{old['platform']} ({old['preset']})"
        (old_problems, old_parsed), (new_problems, new_parsed) = checked(old), checked(new)
        problems += [f"{where}, stored recording: {p}" for p in old_problems]
        problems += [f"{where}, this run: {p}" for p in new_problems]
        if not (old_parsed and new_parsed):
            continue  # named above: there is nothing to compare
        (old_eol, old_values), (new_eol, new_values) = old_parsed, new_parsed
        old_next, new_next = old["nextRun"], new["nextRun"]
        for key, what in (("pointerSize", "pointer size"), ("byteOrder", "byte order")):
            if old[key] != new[key]:
                problems.append(f"{where}: {what} was {old[key]}, is now {new[key]}")
        for key, what in TEXTS.items():
            same = (lambda text: WINE_HOST.sub("", text)) if key == "ran" else (lambda text: text)
            if same(old[key]) != same(new[key]):
                problems.append(f"{where}: {what} changed: it was {old[key]!r}, it is now {new[key]!r}")
        if old_next["why"] != new_next["why"]:
            problems.append(f"{where}: why a second run changes what it changes: it was {old_next['why']!r}, "
                            f"it is now {new_next['why']!r}")
        if old["bytes"] is None and new["bytes"] is not None:
            problems.append(f"{where}: this run has bytes, the stored recording has none")
        if old_eol != new_eol:
            problems.append(f"{where}: line ends were {line_end_name(old_eol)}, are now {line_end_name(new_eol)}")
        if old_next["changed"] != new_next["changed"]:
            problems.append(f"{where}: a second run changed lines {old_next['changed']}, now {new_next['changed']}")
        # A run that prints the same addresses every time is compared whole; one whose stack
        # moves, by its layout and the range its addresses fall in.
        randomised = bool(new_next["changed"])
        old_text, new_text = old["stdout"].replace(old_eol, "\n"), new["stdout"].replace(new_eol, "\n")
        if randomised:
            old_text, new_text = without_addresses(old_text.encode()).decode(), without_addresses(new_text.encode()).decode()
        for number, (a, b) in enumerate(zip(old_text.split("\n"), new_text.split("\n")), start=1):
            if a != b:
                problems.append(f"{where}: line {number} was {a!r}, is now {b!r}"
                                + (" (addresses masked: they move from run to run)" if randomised else ""))
        if not randomised:
            continue
        for label, (line, group) in DISTANCES.items():
            was = old_values[line][group] - old_values[1][0]
            now = new_values[line][group] - new_values[1][0]
            if was != now:
                problems.append(f"{where}: {label} lay {was:+d} bytes from &number, now {now:+d}")
        was, now = old_values[1][0] % STACK_STEP, new_values[1][0] % STACK_STEP
        if was != now:
            problems.append(f"{where}: &number lay {was} bytes past a multiple of {STACK_STEP}, now {now}: "
                            f"the stack moves in steps of {STACK_STEP} bytes")
        problems += [f"{where}, stored recording: {p}" for p in where_stack_lies(old, old_values)]
        problems += [f"{where}, this run: {p}" for p in where_stack_lies(new, new_values)]
    return problems + [f"{where}: {p}" for where, p in lost_bytes(stored, fresh)]


def lost_bytes(stored, fresh):
    """(platform, sentence) for each platform whose stored recording has bytes where its fresh
    one has none: a reader that stopped working, which neither --write nor --check lets by."""
    had = {name_of(r): r for r in stored if isinstance(r, dict) and r.get("bytes") is not None}
    return [(f"{r['platform']} ({r['preset']})",
             f"the stored recording has bytes, this run has none: {r['bytesNote']}")
            for r in fresh if name_of(r) in had and r["bytes"] is None]


def dump(recordings):
    """The file's text: the same recordings always give the same bytes."""
    return json.dumps(recordings, indent=2) + "\n"


# ---------------------------------------------------------------------------------------------
# Recording runs.

def first_line(command):
    result = subprocess.run(command, capture_output=True, text=True, timeout=TIMEOUT,
                            env=dict(os.environ, WINEDEBUG="-all"))
    return (result.stdout or result.stderr).splitlines()[0].strip()


def gdb_version(gdb):
    return f"{os.path.basename(gdb)} {first_line([gdb, '--version']).split()[-1]}"


def qemu_version(qemu):
    # "qemu-s390x version 7.2.22 (Debian ...)"
    return f"{os.path.basename(qemu)} {first_line([qemu, '--version']).split()[2]}"


def cache_entries(build):
    entries = {}
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            match = re.match(r"([A-Za-z_0-9]+):[A-Z]+=(.*)", line.rstrip("\n"))
            if match:
                entries[match.group(1)] = match.group(2)
    return entries


def compiler_version(compiler):
    """The compiler's own name for itself and its version; Debian's package version where
    the compiler gives only a major number."""
    compiler = os.path.realpath(compiler)
    line = first_line([compiler, "--version"])
    if not re.search(r"\d+\.\d+\.\d+", line):
        owner = subprocess.run(["dpkg", "-S", compiler], capture_output=True, text=True, timeout=TIMEOUT)
        if owner.returncode == 0:
            package = owner.stdout.split(":")[0]
            version = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package], capture_output=True,
                                     text=True, timeout=TIMEOUT).stdout
            line += f" (Debian package {package} {version})"
    return line


def configured_compiler(build):
    """The C++ compiler CMake found for the build (a toolchain file's is not in the cache)."""
    for found in glob.glob(os.path.join(build, "CMakeFiles", "*", "CMakeCXXCompiler.cmake")):
        with open(found) as f:
            match = re.search(r'^set\(CMAKE_CXX_COMPILER "(.*)"\)$', f.read(), re.M)
        if match:
            return match.group(1)
    raise FileNotFoundError(f"{build} names no C++ compiler: is it configured?")


def describe_build(build, build_type):
    cache = cache_entries(build)
    type_flags = cache.get(f"CMAKE_CXX_FLAGS_{build_type.upper()}", "")
    optimisation = type_flags if "-O" in type_flags else f"{type_flags}, not optimised".lstrip(", ")
    described = f"{build_type.lower()} ({optimisation}), {compiler_version(configured_compiler(build))}"
    flags = " ".join(part for part in (cache.get("CMAKE_CXX_FLAGS", ""), type_flags) if part)
    return described, flags


class Gdb:
    """gdb driven one command at a time: each answer is read up to a marker echoed after it."""

    def __init__(self, gdb, program, cwd):
        # A program gdb starts gets gdb's environment: the fixed one.
        self.process = subprocess.Popen([gdb, "-q", "-nx", "-nh", program], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=cwd,
                                        env=RUN_ENVIRONMENT)
        self.count = 0
        try:
            for setting in ("set pagination off", "set height 0", "set width 0", "set confirm off"):
                self.command(setting)
        except BaseException:
            self.close()
            raise

    def command(self, line):
        self.count += 1
        marker = f"@@answer {self.count} ends@@"
        self.process.stdin.write(f"{line}\necho {marker}\\n\n".encode())
        self.process.stdin.flush()
        answer, deadline = b"", time.monotonic() + TIMEOUT
        while marker.encode() not in answer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise NotRecorded(f"gdb gave no answer to `{line}` in {TIMEOUT} s")
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                raise NotRecorded(f"gdb ended during `{line}`: {answer.decode(errors='replace')[-300:]}")
            answer += chunk
        return answer.decode(errors="replace").split(marker)[0].replace("(gdb) ", "")

    def read(self, address, count):
        answer = self.command(f"x/{count}xb {address:#x}")
        found = []
        for line in answer.splitlines():
            match = re.match(r"\s*0x[0-9a-f]+(?: <.*>)?:(.*)", line)
            found += re.findall(r"\b0x([0-9a-f]{2})\b", match.group(1)) if match else []
        if len(found) != count:
            raise NotRecorded(f"gdb could not read {count} bytes at {address:#x}: {answer.strip()}")
        return " ".join(found)

    def word(self, address, size):
        """One pointer-sized word of the program's, as a number."""
        answer = self.command(f"x/1{'gx' if size == 8 else 'wx'} {address:#x}")
        match = re.search(r":\s*0x([0-9a-f]+)", answer)
        if not match:
            raise NotRecorded(f"gdb could not read a word at {address:#x}: {answer.strip()}")
        return int(match.group(1), 16)

    def close(self):
        """Ends gdb, and with it a program it still holds (which would run on if gdb just died)."""
        try:
            self.process.stdin.write(b"kill\nquit\n")
            self.process.stdin.flush()
            self.process.wait(10)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
        self.process.wait(TIMEOUT)
        self.process.stdin.close()
        self.process.stdout.close()


def read_objects(read, text, pointer_size):
    """The four objects' bytes, each read (by `read(address, count)`) at the address the
    report printed for it before its last line."""
    lines = text.split("\n")
    found = {}
    for name in OBJECTS:
        line, group = ADDRESS_OF[name]
        match = re.fullmatch(LINE_PATTERNS[line], lines[line].rstrip("\r"))
        if not match:
            raise NotRecorded(f"line {line + 1} is not the report's: {lines[line]!r}")
        address = int(match.group(group + 1), 0)
        found[name] = read(address, pointer_size if name == "tommy" else INT_SIZE)
    return found


def follow_writes(gdb, start, entry, other_stop, output, pointer_size):
    """Continues the program from write to write until it begins the write that follows its
    first 12 lines, each ended and nothing more: the last line's. Reads the objects there,
    then lets the program end. Returns the bytes read."""
    found, answer = None, gdb.command(start)
    while "exited normally" not in answer:
        if re.search(other_stop, answer):
            answer = gdb.command("continue")
            continue
        if not re.search(entry, answer):
            raise NotRecorded(f"the program stopped where no write was expected: {answer.strip()[-300:]}")
        with open(output, "rb") as f:
            written = f.read().decode("ascii", "replace")
        if found is None and written.count("\n") == len(LINE_PATTERNS) - 1 and written.endswith("\n"):
            found = read_objects(gdb.read, written, pointer_size)
        answer = gdb.command("continue")
    if found is None:
        raise NotRecorded("the program never began a write with exactly its first 12 lines written")
    return found


def record_native(program, pointer_size, folder):
    output = os.path.join(folder, "stdout")
    gdb = Gdb(shutil.which("gdb"), program, folder)
    try:
        gdb.command("set disable-randomization off")
        for variable in ("LINES", "COLUMNS"):  # gdb's own additions
            gdb.command(f"unset environment {variable}")
        gdb.command("catch syscall write")
        found = follow_writes(gdb, f"run < /dev/null > {shlex.quote(output)}",
                              r"Catchpoint \d+ \(call to syscall write\)",
                              r"Catchpoint \d+ \(returned from syscall write\)", output, pointer_size)
    finally:
        gdb.close()
    with open(output, "rb") as f:
        return f.read(), found


def elf_addresses(program):
    """The addresses in a program's own file of its program headers and of its dynamic section."""
    with open(program, "rb") as f:
        data = f.read(65536)
    wide, order = data[4] == 2, "little" if data[5] == 1 else "big"
    field = lambda at, size: int.from_bytes(data[at:at + size], order)  # noqa: E731
    offset, entry_size, count = (field(32, 8), field(54, 2), field(56, 2)) if wide else \
        (field(28, 4), field(42, 2), field(44, 2))
    found = {}
    for header in range(offset, offset + entry_size * count, entry_size):
        kind = field(header, 4)
        found[kind] = field(header + 16, 8) if wide else field(header + 8, 4)  # p_vaddr
    return found.get(6), found.get(2)  # PT_PHDR, PT_DYNAMIC


def add_libraries_by_hand(gdb, program, sysroot, pointer_size):
    """Tells gdb where the C library lies when it cannot find out itself (it finds no shared
    libraries of a 32-bit x86 program under qemu), from the dynamic linker's list of loaded
    libraries: the program's DT_DEBUG entry points to it."""
    phdr_address, dynamic_address = elf_addresses(program)
    answer = gdb.command("info auxv")
    match = re.search(r"AT_PHDR\s.*?(0x[0-9a-f]+)", answer)
    if not (match and phdr_address is not None and dynamic_address is not None):
        raise NotRecorded("the program's headers or its dynamic section could not be found")
    dynamic = int(match.group(1), 16) - phdr_address + dynamic_address
    debug = None
    for entry in range(dynamic, dynamic + 100 * 2 * pointer_size, 2 * pointer_size):
        tag = gdb.word(entry, pointer_size)
        if tag == 0:
            break
        if tag == 21:  # DT_DEBUG: the dynamic linker's struct r_debug
            debug = gdb.word(entry + pointer_size, pointer_size)
    if not debug:
        raise NotRecorded("the program's DT_DEBUG entry was not filled in")
    library = gdb.word(debug + pointer_size, pointer_size)  # r_map, after the int r_version
    while library:
        load_bias = gdb.word(library, pointer_size)
        name = re.search(r'"(.*)"', gdb.command(f"x/s {gdb.word(library + pointer_size, pointer_size):#x}"))
        if name and os.path.basename(name.group(1)).startswith("libc.so"):
            # qemu looks for a file under its -L folder first, then in the host's own folders
            # (where the host's ld.so.cache can send the dynamic linker for 32-bit x86).
            path = sysroot + name.group(1) if os.path.exists(sysroot + name.group(1)) else name.group(1)
            answer = gdb.command(f"add-symbol-file {path} -o {load_bias:#x}")
            if "No such file" in answer:
                raise NotRecorded(f"gdb could not read the C library's symbols: {answer.strip()}")
            return
        library = gdb.word(library + 3 * pointer_size, pointer_size)  # l_next
    raise NotRecorded("the C library is not in the dynamic linker's list")


def record_under_qemu(command, pointer_size, folder):
    program = command[-1]
    sysroot = command[command.index("-L") + 1]
    output, socket = os.path.join(folder, "stdout"), os.path.join(folder, "gdb.socket")
    # A Unix socket, not a port: qemu would listen for the debugger on every network address.
    with open(output, "wb") as out, open(os.path.join(folder, "stderr"), "wb") as err:
        emulator = subprocess.Popen(command[:-1] + ["-g", socket, program], stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=err)
    gdb = None
    try:
        deadline = time.monotonic() + TIMEOUT
        while not os.path.exists(socket):
            if emulator.poll() is not None or time.monotonic() > deadline:
                raise NotRecorded("qemu did not wait for a debugger")
            time.sleep(0.05)
        gdb = Gdb(shutil.which("gdb-multiarch"), program, folder)
        gdb.command(f"set sysroot {sysroot}")
        gdb.command("set breakpoint pending on")
        answer = gdb.command(f"target remote {socket}")
        if "Remote debugging using" not in answer:
            raise NotRecorded(f"gdb-multiarch could not connect to qemu: {answer.strip()}")
        if "No shared libraries" in gdb.command("info sharedlibrary"):
            gdb.command("tbreak main")
            gdb.command("continue")
            add_libraries_by_hand(gdb, program, sysroot, pointer_size)
        gdb.command("break write")
        found = follow_writes(gdb, "continue", r"Breakpoint [\d.]+, .*write \(", r"(?!)", output, pointer_size)
        emulator.wait(TIMEOUT)
    finally:
        if gdb:
            gdb.close()
        if emulator.poll() is None:
            emulator.kill()
        emulator.wait(TIMEOUT)
    with open(output, "rb") as f:
        return f.read(), found


F_SETPIPE_SZ, F_GETPIPE_SZ = 1031, 1032


def pe_image(exe):
    """The .exe's image base and its headers as they lie in memory there."""
    with open(exe, "rb") as f:
        data = f.read(4096)
    pe = int.from_bytes(data[0x3C:0x40], "little")
    if data[:2] != b"MZ" or data[pe:pe + 4] != b"PE\0\0":
        raise NotRecorded(f"{exe} has no PE headers")
    optional = pe + 24
    base = int.from_bytes(data[optional + 28:optional + 32], "little")
    size_of_headers = int.from_bytes(data[optional + 60:optional + 64], "little")
    return base, data[:min(size_of_headers, len(data))]


def wine_process(launched, exe):
    """The process of ours that runs the .exe (the emulator's, where wine runs under qemu)."""
    for pid in [launched.pid] + sorted(int(p) for p in os.listdir("/proc") if p.isdigit()):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                arguments = f.read().split(b"\0")
            with open(f"/proc/{pid}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        if exe.encode() in arguments and (pid == launched.pid or parent == launched.pid):
            return pid, [a.decode() for a in arguments if a]
    return None, None


def blocked_in_write(pid, pipe_inode):
    """The host address and size of the write that `pid` is blocked in on our pipe, or None."""
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/wchan") as f:
                waits_in = f.read()
            with open(f"/proc/{pid}/task/{task}/syscall") as f:
                call = f.read().split()
            if "pipe_write" not in waits_in or len(call) < 4:
                continue
            if os.readlink(f"/proc/{pid}/fd/{int(call[1], 0)}") == f"pipe:[{pipe_inode}]":
                return int(call[2], 0), int(call[3], 0)
        except (OSError, ValueError):
            continue
    return None


def guest_offset(memory, pid, base, headers):
    """Where guest address 0 lies in the process: the one offset at which the .exe's headers
    appear at its image base."""
    offsets = set()
    with open(f"/proc/{pid}/maps") as f:
        starts = [int(line.split("-")[0], 16) for line in f]
    for start in starts:
        for offset in (start - base, start):
            if 0 <= offset and offset + base < 1 << 63:
                try:
                    if os.pread(memory, len(headers), offset + base) == headers:
                        offsets.add(offset)
                except OSError:
                    pass
    if len(offsets) != 1:
        raise NotRecorded(f"the .exe's headers were found at {len(offsets)} places in the emulator's memory, not one")
    return offsets.pop()


def record_under_wine(command, pointer_size, folder):
    """A first run gives the text; a second, whose standard output is a pipe kept full but
    for the first 12 lines, blocks in the write of its 13th line while its memory is read at
    the addresses the first run printed. The two texts must be the same."""
    exe = command[-1]
    first = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT).stdout
    try:
        eol, _ = parse_text(first.decode("ascii", "backslashreplace"))
    except ValueError as error:
        raise NotRecorded(f"the first run's standard output is not the report: {error}") from None
    if eol != "\r\n":
        raise NotRecorded(f"the first run's lines end in {line_end_name(eol)}, not CR LF")
    lines = first.split(b"\r\n")
    before_last, last = sum(len(line) + 2 for line in lines[:12]), len(lines[12]) + 2
    base, headers = pe_image(exe)
    reader, writer = os.pipe()
    launched, memory = None, None
    try:
        capacity = fcntl.fcntl(writer, F_SETPIPE_SZ, 4096)
        # Room for the first 12 lines and half of the last: its write waits, whole, for room.
        filler = capacity - before_last - last // 2
        os.write(writer, b"\0" * filler)
        with open(os.path.join(folder, "stderr"), "wb") as err:
            launched = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=writer, stderr=err)
        os.close(writer)
        writer = None
        deadline, blocked, pid = time.monotonic() + TIMEOUT, None, None
        while blocked is None:
            if launched.poll() is not None or time.monotonic() > deadline:
                raise NotRecorded("the program never waited in a write to its full standard output")
            pid, arguments = wine_process(launched, exe)
            blocked = pid and blocked_in_write(pid, os.fstat(reader).st_ino)
            time.sleep(0.1)
        memory = os.open(f"/proc/{pid}/mem", os.O_RDONLY)
        host_buffer, size = blocked
        if os.pread(memory, size, host_buffer) != lines[12] + b"\r\n":
            raise NotRecorded("the write that waited was not the last line's")
        offset = guest_offset(memory, pid, base, headers)
        found = read_objects(lambda address, count: os.pread(memory, count, offset + address).hex(" "),
                             first.decode("ascii"), pointer_size)
        text = b""
        while chunk := os.read(reader, 65536):
            text += chunk
        launched.wait(TIMEOUT)
        if text[:filler] != b"\0" * filler or text[filler:] != first:
            raise NotRecorded("the run whose memory was read printed other text than the first run")
        emulator = arguments[0] if os.path.basename(arguments[0]).startswith("qemu-") else None
        return text[filler:], found, emulator
    finally:
        for fd in (writer, memory, reader):
            if fd is not None:
                os.close(fd)
        if launched and launched.poll() is None:
            launched.kill()
            launched.wait(TIMEOUT)


def plain_run(command):
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, check=True, timeout=TIMEOUT).stdout


def next_run(command, emulator):
    """Which lines a second run of the same build, started the same way, prints differently
    from the first: learners are asked to predict them."""
    first, second = plain_run(command).split(b"\n"), plain_run(command).split(b"\n")
    changed = [number for number, (a, b) in enumerate(zip(first, second), start=1) if a != b]
    # What the second run printed on each changed line (without a CR), to set beside the first.
    lines = [second[number - 1].rstrip(b"\r").decode("ascii", "backslashreplace") for number in changed]
    how = {None: "run natively", "qemu": "under qemu", "wine": "under wine"}.get(emulator, f"run by {emulator}")
    if not changed:
        why = (f"Two runs of this build, {how} from the same path with the same environment, printed the same "
               "addresses: nothing moved the stack.")
    elif emulator is None:
        why = ("Linux places a program's stack at a random address each time it starts, so a second run printed "
               "other addresses; the values and the distances between the addresses stayed.")
    else:
        why = (f"A second run of this build, {how}, printed other addresses; the values and the distances "
               "between the addresses stayed.")
    return {"changed": changed, "why": why, "lines": lines}


def prepare_wine_prefix(wine):
    """Makes the fixed wine prefix where it is missing, before any run needs it: a program's
    first start would make it too, but slowly, and one at a time would not be ensured."""
    if os.path.exists(os.path.join(WINE_PREFIX, "system.reg")):
        return
    # Debian's 64-bit loader makes the prefix without qemu, as .ci/run does.
    wine64 = "/usr/lib/wine/wine64"
    loader = wine64 if os.access(wine64, os.X_OK) else wine
    server = os.path.join(os.path.dirname(wine64), "wineserver")
    if not os.access(server, os.X_OK):
        server = shutil.which("wineserver") or "wineserver"
    for step in ([loader, "wineboot", "--init"], [server, "-w"]):
        subprocess.run(step, stdin=subprocess.DEVNULL, capture_output=True, check=True, timeout=TIMEOUT,
                       env=WINE_SETUP_ENVIRONMENT)


@contextlib.contextmanager
def fixed_run(command):
    """The command, changed to start a copy of its program in RUN_FOLDER with only the fixed
    environment, whoever starts it. One recorder at a time uses the folder."""
    os.makedirs(RUN_FOLDER, exist_ok=True)
    with open(os.path.join(RUN_FOLDER, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if emulator_of(command) == "wine":
            prepare_wine_prefix(command[-2])
        program = os.path.join(RUN_FOLDER, os.path.basename(command[-1]))
        shutil.copy2(command[-1], program)
        try:
            yield ["env", "-i"] + [f"{key}={value}" for key, value in sorted(RUN_ENVIRONMENT.items())] \
                + command[:-1] + [program]
        finally:
            os.remove(program)


def emulator_version(command):
    """The emulator's name and version, for qemu-user."""
    return qemu_version(next(word for word in command if os.path.basename(word).startswith("qemu-")))


STARTED = "started from a fixed path with a fixed environment"


def read_run(command, pointer_size):
    """One run of a command made by fixed_run, with the bytes read from its memory: returns
    (its output, the bytes, how it ran, the note on the bytes). Where the bytes cannot be read,
    a run without them, and a note saying why."""
    emulator = emulator_of(command)
    with tempfile.TemporaryDirectory() as folder:
        try:
            if emulator is None:
                text, found = record_native(command[-1], pointer_size, folder)
                ran = f"natively, started by {gdb_version('gdb')} with address randomisation left on as in a " \
                      "normal run; bytes read by gdb"
                note = ("gdb stopped the program just as it began to write its last line and copied the four "
                        "objects' bytes out of its memory, at the addresses it had printed.")
            elif emulator == "qemu":
                text, found = record_under_qemu(command, pointer_size, folder)
                ran = f"under qemu-user ({emulator_version(command)}), {STARTED}; bytes read by " \
                      f"{gdb_version('gdb-multiarch')} through qemu's gdb stub"
                note = ("gdb, connected to the emulator, stopped the program just as it began to write its last "
                        "line and copied the four objects' bytes out of its memory, at the addresses it had "
                        "printed.")
            elif emulator == "wine":
                text, found, wine_emulator = record_under_wine(command, pointer_size, folder)
                ran = f"under wine ({first_line([command[-2], '--version'])})"
                if wine_emulator:
                    ran += f", which itself ran under {qemu_version(wine_emulator)} on this machine"
                ran += f", {STARTED}; bytes read from the emulator's memory (/proc/PID/mem)"
                note = ("The program's output went into a pipe kept nearly full, so the program waited inside "
                        "the write of its last line while the four objects' bytes were copied out of its "
                        "memory, at the addresses it had printed.")
            else:
                raise NotRecorded(f"nothing here reads the memory of a program run by {emulator}")
        except NotRecorded as reason:
            text, found = plain_run(command), None
            if emulator == "qemu":
                ran = f"under qemu-user ({emulator_version(command)}), {STARTED}"
            elif emulator == "wine":
                ran = f"under wine ({first_line([command[-2], '--version'])}), {STARTED}"
            else:
                ran = "natively" if emulator is None else f"by {emulator}"
            note = f"Bytes were not recorded: {reason}."
    return text.decode("ascii", "backslashreplace"), found, ran, note


def record(name, preset):
    build = os.path.join(ROOT, "build", preset)
    with open(os.path.join(build, "platform.json")) as f:
        platform = json.load(f)
    pointer_size = platform["pointer_size"]
    described, flags = describe_build(build, platform["build_type"])
    with fixed_run(platform["command"]) as command:
        text, found, ran, note = read_run(command, pointer_size)
        again = next_run(command, emulator_of(command))
    return dict(zip(KEYS, [
        name, preset, described, flags, ran, datetime.datetime.now(datetime.timezone.utc).date().isoformat(),
        pointer_size, platform["byte_order"].split("_")[0].lower(), text, found, note, again]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--write", action="store_true", help=f"store fresh recordings in {RECORDINGS}")
    mode.add_argument("--check", action="store_true", help="compare fresh recordings with the stored ones")
    options = parser.parse_args()

    missing = [preset for _, preset in PLATFORMS
               if not os.path.exists(os.path.join(ROOT, "build", preset, "platform.json"))]
    if missing:
        print(f"missing builds: {', '.join('build/' + preset for preset in missing)}. Make each with "
              "`cmake --preset PRESET && cmake --build build/PRESET --target pointer-report`", file=sys.stderr)
        return 2
    fresh, failed = [], []
    for name, preset in PLATFORMS:
        try:
            fresh.append(record(name, preset))
        except subprocess.CalledProcessError as error:
            failed.append(f"{name} ({preset}): `{shlex.join(error.cmd)}` ended with status {error.returncode}: "
                          f"{error.stderr.decode(errors='replace').strip()[-300:]}")
            continue
        except (subprocess.TimeoutExpired, OSError) as error:
            failed.append(f"{name} ({preset}): {error}")
            continue
        print(f"recorded {name} ({preset}): " + ("bytes read" if fresh[-1]["bytes"] else fresh[-1]["bytesNote"]))
    if failed:
        print("\n".join(["these platforms could not be recorded:"] + failed), file=sys.stderr)
        return 1
    own = [f"{r['platform']} ({r['preset']}): {p}" for r in fresh for p in problems_of(r)]
    if own:
        print("\n".join(["this run's recordings are wrong:"] + own), file=sys.stderr)
        return 1
    try:
        with open(RECORDINGS) as f:
            stored = json.load(f)
    except FileNotFoundError:
        stored = []
    except ValueError as error:
        if options.check:
            print(f"{RECORDINGS} is not JSON: {error}", file=sys.stderr)
            return 1
        stored = []
    if options.write:
        lost = lost_bytes(stored, fresh)
        if lost:
            print("\n".join([f"not written: {where}: {p}" for where, p in lost]
                            + ["Make the bytes readable here again (see the note), or record where they are."]),
                  file=sys.stderr)
            return 1
        with open(RECORDINGS, "w") as f:
            f.write(dump(fresh))
        print(f"wrote {RECORDINGS}")
        return 0
    problems = compare(stored, fresh)
    if problems:
        print("\n".join([f"{RECORDINGS} no longer matches the builds:"] + problems
                        + [f"If the change is meant, renew the recordings: {RENEW}"]), file=sys.stderr)
        return 1
    print("the stored recordings still hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
