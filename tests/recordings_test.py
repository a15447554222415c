#!/usr/bin/env python3
"""Unit tests of how tools/record_runs.py reads stored recordings and compares them with fresh
ones: small recordings written out here, and the faults that must fail the check; and of the
environment each run is started with, which must not depend on who starts it. Needs no built
program.
Usage: tests/recordings_test.py [unittest args]
"""
import copy
import os
import sys
import tempfile
import unittest
from unittest import mock

# The recorder lives with the other tools.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools"))
import record_runs  # noqa: E402
from record_runs import compare, lost_bytes, parse_text, problems_of  # noqa: E402

DETERMINISTIC = {"changed": [], "why": "Two runs printed the same addresses.", "lines": []}
# Its second run's lines are made from the run's own addresses (see recording).
RANDOMISED = {"changed": [2, 3, 5, 6, 9, 12], "why": "Linux places a program's stack at a random address.", "lines": None}
SECOND_RUN_MOVE = 0x2a40  # how far a randomised run's second run found the stack moved


def report(number_at, tommy_at, potty, hotty, pointer_size, eol="\n"):
    """The report's 13 lines for the given addresses."""
    lines = ["The value of number is42", f"The value of &number is{number_at:#x}", f"{number_at + 4:#x}",
             "The value of *tommy is 42", f"The value of &tommy is {tommy_at:#x}",
             f"{tommy_at + pointer_size:#x}The value of tommy is {number_at:#x}", "",
             "The value of *potty is 42", f"The value of potty is {potty:#x}", "",
             "The value of *hotty is -7", f"The value of hotty is {hotty:#x}", "Hello world!"]
    return "".join(line + eol for line in lines)


def recording(platform, preset, addresses, pointer_size, byte_order, eol, next_run, ran):
    number_at = addresses[0]
    return {"platform": platform, "preset": preset, "build": "debug (-g, not optimised), g++ 12.2.0",
            "flags": "-Wall -g", "ran": ran, "recorded": "2026-12-15", "pointerSize": pointer_size,
            "byteOrder": byte_order, "stdout": report(*addresses, pointer_size, eol),
            "bytes": {"number": (42).to_bytes(4, byte_order).hex(" "),
                      "tommy": number_at.to_bytes(pointer_size, byte_order).hex(" "),
                      "potty-target": (42).to_bytes(4, byte_order).hex(" "),
                      "hotty-target": (-7).to_bytes(4, byte_order, signed=True).hex(" ")},
            "bytesNote": "gdb copied the bytes.", "nextRun": second_run(next_run, addresses, pointer_size)}


def second_run(next_run, addresses, pointer_size):
    """next_run, with the lines a second run printed, its stack moved, where it has none yet."""
    next_run = copy.deepcopy(next_run)
    if next_run["lines"] is None:
        second = report(*(address + SECOND_RUN_MOVE for address in addresses), pointer_size).split("\n")
        next_run["lines"] = [second[number - 1] for number in next_run["changed"]]
    return next_run


# (number, tommy, potty's int, hotty's int) of real runs. i386 and armhf have the same layout.
NATIVE = (0x7ffe10edcc90, 0x7ffe10edcca0, 0x7ffe10edcc94, 0x7ffe10edcc98)
I386 = (0x3ffff55c, 0x3ffff550, 0x3ffff558, 0x3ffff554)
ARMHF = (0x3ffff4ac, 0x3ffff4a0, 0x3ffff4a8, 0x3ffff4a4)
WINDOWS = (0x61f9dc, 0x61f9e8, 0x61f9e0, 0x61f9e4)
S390X = (0x4002808204, 0x40028081f0, 0x4002808200, 0x40028081fc)
X86_64, X86, WIN, ARM, S390 = range(5)  # their places in the list


def moved(addresses, by):
    return tuple(address + by for address in addresses)


def stored_recordings():
    return [
        recording("Linux x86-64", "release", NATIVE, 8, "little", "\n", RANDOMISED, "natively"),
        recording("Linux x86", "i386", I386, 4, "little", "\n", DETERMINISTIC, "under qemu-user"),
        recording("Windows x86", "release-windows32", WINDOWS, 4, "little", "\r\n", DETERMINISTIC, "under wine"),
        recording("Linux armhf", "armhf", ARMHF, 4, "little", "\n", DETERMINISTIC, "under qemu-user"),
        recording("Linux s390x", "s390x", S390X, 8, "big", "\n", DETERMINISTIC, "under qemu-user"),
    ]


def fresh_recordings():
    """The same builds recorded again another day: the native run's stack elsewhere."""
    fresh = stored_recordings()
    fresh[X86_64] = recording("Linux x86-64", "release", moved(NATIVE, -0x3a5f0), 8, "little", "\n", RANDOMISED,
                              "natively")
    for r in fresh:
        r["recorded"] = "2027-01-02"
    return fresh


def put(side, index, addresses):
    """The recording at `index` as if its run had printed these addresses (bytes to match)."""
    r = side[index]
    side[index] = dict(recording(r["platform"], r["preset"], addresses, r["pointerSize"], r["byteOrder"],
                                 "\r\n" if "\r\n" in r["stdout"] else "\n", r["nextRun"], r["ran"]),
                       recorded=r["recorded"])


def set_bytes(side, index, name, value):
    side[index]["bytes"][name] = value


def swap_runs(side, a, b):
    for key in ("stdout", "bytes"):
        side[a][key], side[b][key] = side[b][key], side[a][key]


class Compare(unittest.TestCase):
    def test_runs_of_the_same_builds_agree(self):
        self.assertEqual(compare(stored_recordings(), fresh_recordings()), [])

    def test_a_platform_without_bytes_agrees_with_one_without_bytes(self):
        stored, fresh = stored_recordings(), fresh_recordings()
        for side in (stored, fresh):
            side[WIN]["bytes"], side[WIN]["bytesNote"] = None, "Bytes were not recorded: no debugger."
        self.assertEqual(compare(stored, fresh), [])

    def test_wine_under_an_emulator_or_not_agrees(self):
        # Where the kernel runs 32-bit x86 code itself, wine needs no qemu-i386 beneath it.
        stored, fresh = stored_recordings(), fresh_recordings()
        wine = "under wine (wine-8.0 (Debian 8.0~repack-4))"
        rest = ", started from a fixed path with a fixed environment; bytes read from the emulator's memory (/proc/PID/mem)"
        stored[WIN]["ran"] = f"{wine}, which itself ran under qemu-i386-static 7.2.22 on this machine{rest}"
        fresh[WIN]["ran"] = f"{wine}{rest}"
        self.assertEqual(compare(stored, fresh), [])
        fresh[WIN]["ran"] = f"under wine (wine-9.0){rest}"
        self.assertTrue(any("how it ran changed" in p for p in compare(stored, fresh)))

    # (case, which side is changed, the change, words the one message must hold)
    FAULTS = [
        # Runs that print the same addresses each time are compared whole.
        ("whole runs swapped between two platforms of the same layout", "stored",
         lambda r: swap_runs(r, X86, ARM), ["Linux x86 (i386): line 2 was 'The value of &number is0x3ffff4ac'"]),
        ("every address of an emulated run moved together", "fresh",
         lambda r: put(r, S390, moved(S390X, 0x10)), ["Linux s390x", "line 9 was", "0x4002808210"]),
        ("every address of a wine run moved together", "stored",
         lambda r: put(r, WIN, moved(WINDOWS, -0x20)), ["Windows x86", "line 2 was", "0x61f9bc"]),
        # Native runs: by their layout and the range their addresses fall in.
        ("an arm64 run of the same layout stored as the native one", "stored",
         lambda r: put(r, X86_64, (0x5502821390, 0x55028213a0, 0x5502821394, 0x5502821398)),
         ["Linux x86-64", "stored recording", "&number (line 2) 0x5502821390 lies outside"]),
        ("a native run moved by less than the stack's step", "fresh",
         lambda r: put(r, X86_64, moved(NATIVE, 8)), ["Linux x86-64", "past a multiple of 16, now 8"]),
        ("a native run with a distance changed", "fresh",
         lambda r: put(r, X86_64, NATIVE[:2] + (NATIVE[2] + 16, NATIVE[3])),
         ["Linux x86-64", "potty (line 9) lay +4 bytes from &number, now +20"]),
        ("a native run's value changed", "fresh",
         lambda r: r[X86_64].update(stdout=r[X86_64]["stdout"].replace("*tommy is 42", "*tommy is 41")),
         ["Linux x86-64", "line 4 was 'The value of *tommy is 42', is now 'The value of *tommy is 41'",
          "addresses masked"]),
        # What the recorder writes from the tools it finds.
        ("the build's compiler renewed", "fresh",
         lambda r: r[X86].update(build="debug (-g, not optimised), g++ 12.3.0"),
         ["Linux x86 (i386): the build changed", "12.2.0", "12.3.0"]),
        ("a flag added", "fresh", lambda r: r[S390].update(flags="-Wall -g -O1"), ["Linux s390x", "the flags changed"]),
        ("the emulator renewed", "fresh", lambda r: r[ARM].update(ran="under qemu-user (qemu-arm-static 8.0)"),
         ["Linux armhf", "how it ran changed"]),
        ("the note on the bytes edited", "stored", lambda r: r[WIN].update(bytesNote="Read by hand."),
         ["Windows x86", "the note on its bytes changed"]),
        ("why a second run changes edited", "stored", lambda r: r[X86_64]["nextRun"].update(why="It moves."),
         ["Linux x86-64", "why a second run changes what it changes"]),
        ("a second run no longer moves the stack", "fresh",
         lambda r: r[S390].update(nextRun=second_run(dict(RANDOMISED, why=DETERMINISTIC["why"]), S390X, 8)),
         ["Linux s390x", "a second run changed lines []"]),
        # Bytes.
        ("byte order flipped in the stored file", "stored",
         lambda r: r[S390].update(byteOrder="little"), ["Linux s390x", "stored", "number's bytes"]),
        ("bytes stored lowest address last", "stored",
         lambda r: set_bytes(r, WIN, "number", "00 00 00 2a"), ["Windows x86", "stored", "number's bytes"]),
        ("byte order changed in the build", "fresh",
         lambda r: r[WIN].update(byteOrder="big", bytes={"number": "00 00 00 2a", "tommy": "00 61 f9 dc",
                                                          "potty-target": "00 00 00 2a",
                                                          "hotty-target": "ff ff ff f9"}),
         ["Windows x86", "byte order was little, is now big"]),
        ("a byte changed", "fresh",
         lambda r: set_bytes(r, WIN, "hotty-target", "f8 ff ff ff"), ["Windows x86", "this run", "hotty-target"]),
        ("tommy's bytes not the address it printed", "stored",
         lambda r: set_bytes(r, S390, "tommy", "00 00 00 40 02 80 82 00"), ["Linux s390x", "tommy's bytes"]),
        ("a byte too few", "stored",
         lambda r: set_bytes(r, WIN, "potty-target", "2a 00 00"), ["Windows x86", "potty-target's bytes"]),
        ("bytes in capitals", "stored",
         lambda r: set_bytes(r, WIN, "number", "2A 00 00 00"), ["Windows x86", "lowercase"]),
        ("bytes read before, none now", "fresh",
         lambda r: r[S390].update(bytes=None, bytesNote="Bytes were not recorded: gdb ended."),
         ["Linux s390x", "has none: Bytes were not recorded: gdb ended."]),
        ("no bytes before, bytes now", "stored",
         lambda r: r[S390].update(bytes=None, bytesNote="gdb copied the bytes."),
         ["Linux s390x", "the stored recording has none"]),
        ("no bytes and no reason", "stored", lambda r: r[S390].update(bytes=None, bytesNote=""), ["no note"]),
        ("pointer size changed", "fresh", lambda r: r[S390].update(pointerSize=4), ["pointer size was 8, is now 4"]),
        # The text and the file's shape.
        ("CR LF lost", "fresh",
         lambda r: r[WIN].update(stdout=r[WIN]["stdout"].replace("\r\n", "\n")),
         ["Windows x86", "line ends were CR LF, are now LF"]),
        ("CR LF lost on one line", "fresh",
         lambda r: r[WIN].update(stdout=r[WIN]["stdout"].replace("42\r\n", "42\n", 1)),
         ["Windows x86", "line ends are mixed: 12 CR LF and 1 LF alone"]),
        ("a printed value changed", "fresh",
         lambda r: r[WIN].update(stdout=r[WIN]["stdout"].replace("*hotty is -7", "*hotty is -8"),
                                 bytes=dict(r[WIN]["bytes"], **{"hotty-target": "f8 ff ff ff"})),
         ["Windows x86", "line 11 was 'The value of *hotty is -7', is now 'The value of *hotty is -8'"]),
        ("a line missing", "fresh",
         lambda r: r[S390].update(stdout=r[S390]["stdout"].replace("Hello world!\n", "")), ["12 lines"]),
        ("a platform missing", "fresh", lambda r: r.pop(), ["are not the ones recorded now"]),
        ("lines that change given as words", "stored",
         lambda r: r[S390].update(nextRun={"changed": ["line 2"], "why": "It moved."}), ["nextRun"]),
        ("a key renamed", "stored", lambda r: r[S390].update(note=r[S390].pop("bytesNote")), ["keys"]),
    ]

    def test_each_fault_fails_naming_what_differs(self):
        for case, side, change, words in self.FAULTS:
            with self.subTest(case):
                stored, fresh = stored_recordings(), fresh_recordings()
                change(stored if side == "stored" else fresh)
                problems = compare(stored, fresh)
                self.assertTrue(problems, "no difference found")
                self.assertTrue(any(all(word in problem for word in words) for problem in problems),
                                f"no message holds {words}: {problems}")

    def test_writing_is_refused_where_a_platform_loses_its_bytes(self):
        stored, fresh = stored_recordings(), fresh_recordings()
        self.assertEqual(lost_bytes(stored, fresh), [])
        fresh[ARM].update(bytes=None, bytesNote="Bytes were not recorded: gdb ended.")
        stored[WIN].update(bytes=None, bytesNote="Bytes were not recorded: no pipe.")  # none before: not lost
        self.assertEqual(lost_bytes(stored, fresh), [
            ("Linux armhf (armhf)", "the stored recording has bytes, this run has none: "
                                    "Bytes were not recorded: gdb ended.")])


class Malformed(unittest.TestCase):
    """Every malformed output or recording gets a sentence saying what is wrong, never an
    exception of the reader's own."""
    GOOD = report(*I386, 4)

    # (case, standard output, words of the message)
    TEXTS = [
        ("empty", "", "it is empty"),
        ("not text", None, "it is NoneType, not text"),
        ("no line end after the last line", GOOD[:-1], "its last line has no line end: 'Hello world!'"),
        ("one CR LF among LF", GOOD.replace("\n", "\r\n", 1), "line ends are mixed: 1 CR LF and 12 LF alone"),
        ("CR alone", GOOD.replace("\n", "\r"), "13 CR with no LF after it"),
        ("CR LF with the last line's CR lost", report(*I386, 4, "\r\n")[:-2] + "\n",
         "line ends are mixed: 12 CR LF and 1 LF alone"),
        ("not ASCII", GOOD.replace("Hello", "Héllo"), "characters that are not ASCII: ['é']"),
        ("a line too many", GOOD + "\n", "14 lines where the report has 13"),
        ("a line not the report's", GOOD.replace("0x3ffff560", "0x3FFFF560"), "line 3 is not the report's"),
    ]

    def test_each_malformed_text_is_named(self):
        for case, text, words in self.TEXTS:
            with self.subTest(case):
                with self.assertRaises(ValueError) as caught:
                    parse_text(text)
                self.assertIn(words, str(caught.exception))

    def test_a_good_text_is_read(self):
        eol, values = parse_text(report(*S390X, 8, "\r\n"))
        self.assertEqual((eol, values[1], values[5]), ("\r\n", [0x4002808204], [0x40028081f8, 0x4002808204]))

    # (case, the change to a good recording, words of the one message)
    RECORDINGS = [
        ("Windows output in LF", lambda r: r.update(platform="Windows x86"), "its lines end in LF, where Windows x86"),
        ("Linux output in CR LF", lambda r: r.update(stdout=report(*I386, 4, "\r\n")), "where Linux x86 writes LF"),
        ("output not text", lambda r: r.update(stdout=["The value"]), "it is list, not text"),
        ("bytes a list", lambda r: r.update(bytes=["2a"]), "bytes are given for ['2a']"),
        ("a byte a number", lambda r: r["bytes"].update(number=42), "number's bytes 42 are not"),
        ("nextRun missing", lambda r: r.update(nextRun=None), "nextRun None is not"),
        ("why not text", lambda r: r["nextRun"].update(why=None), "nextRun"),
        ("pointer size as text", lambda r: r.update(pointerSize="4"), "pointer size '4' is neither 4 nor 8"),
        ("flags not text", lambda r: r.update(flags=None), "flags must be text"),
        ("not an object", lambda r: r.clear(), "its keys are []"),
    ]

    # A native run's second run: (case, the change to its lines, words of the one message)
    SECOND_RUNS = [
        ("a line listed as changed that did not", lambda lines, first: lines.__setitem__(0, first[1]),
         "the second run's line 2 is the first run's"),
        ("the second run's layout not the first's", lambda lines, first: lines.__setitem__(1, f"{0x7ffe10edcc90 + 8:#x}"),
         "the second run's &number + 1 (line 3) lay"),
        ("a line no report prints", lambda lines, first: lines.__setitem__(3, "The value of tommy is"),
         "the second run's text: line 6"),
        ("fewer lines than changed", lambda lines, first: lines.pop(), "lines: the changed lines' text"),
    ]

    def test_each_wrong_second_run_is_named(self):
        good = stored_recordings()[X86_64]
        self.assertEqual(problems_of(good), [])
        for case, change, words in self.SECOND_RUNS:
            with self.subTest(case):
                bad = copy.deepcopy(good)
                change(bad["nextRun"]["lines"], bad["stdout"].split("\n"))
                problems = problems_of(bad)
                self.assertTrue(any(words in problem for problem in problems), f"{words} not in {problems}")

    def test_each_malformed_recording_is_named(self):
        for case, change, words in self.RECORDINGS:
            with self.subTest(case):
                bad = stored_recordings()[X86]
                change(bad)
                problems = problems_of(bad)
                self.assertTrue(any(words in problem for problem in problems), f"{words} not in {problems}")
                stored = stored_recordings()
                stored[X86] = bad
                self.assertTrue(compare(stored, fresh_recordings()))  # and comparing raises nothing


class FixedRuns(unittest.TestCase):
    """qemu lays a run's environment out on the stack before main, so one byte more of it can
    move every address: the check gives one verdict only if every builder starts each run with
    the same bytes, whatever their home and wine prefix."""

    # (who starts the recorder, the variables of theirs that could leak into a run)
    CALLERS = [
        ("root, no WINEPREFIX", {"HOME": "/root"}),
        ("root, WINEPREFIX set", {"HOME": "/root", "WINEPREFIX": "/root/.wine"}),
        ("a student", {"HOME": "/home/student"}),
        ("a longer prefix", {"HOME": "/tmp/otherhome", "WINEPREFIX": "/tmp/some/much/longer/prefix/.wine"}),
    ]

    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.builds, self.runs = os.path.join(scratch.name, "builds"), os.path.join(scratch.name, "runs")
        os.mkdir(self.builds)
        for program in ("pointer-report", "pointer-report.exe"):
            with open(os.path.join(self.builds, program), "w"):
                pass
        for patch in (mock.patch.object(record_runs, "RUN_FOLDER", self.runs),
                      mock.patch.object(record_runs, "prepare_wine_prefix")):
            patch.start()
            self.addCleanup(patch.stop)

    def as_caller(self, variables):
        environment = {k: v for k, v in os.environ.items() if k not in ("HOME", "WINEPREFIX")}
        return mock.patch.dict(os.environ, dict(environment, **variables), clear=True)

    def commands(self):
        """Each platform's command as its platform.json gives it."""
        return {
            "native": [os.path.join(self.builds, "pointer-report")],
            "qemu": ["/usr/bin/qemu-arm-static", "-L", "/usr/arm-linux-gnueabihf",
                     os.path.join(self.builds, "pointer-report")],
            "wine": ["env", "WINEDEBUG=-all", "QEMU_RESERVED_VA=0x80400000", "/usr/bin/wine",
                     os.path.join(self.builds, "pointer-report.exe")],
        }

    def test_each_platforms_run_is_started_alike_by_every_caller(self):
        for platform, command in self.commands().items():
            started = {}
            for caller, variables in self.CALLERS:
                with self.as_caller(variables), record_runs.fixed_run(command) as fixed:
                    started[caller] = fixed
            with self.subTest(platform):
                self.assertEqual(len({tuple(fixed) for fixed in started.values()}), 1, started)
                fixed = started["a longer prefix"]
                self.assertEqual(fixed[:2], ["env", "-i"])
                self.assertFalse([word for word in fixed if "otherhome" in word or "longer" in word], fixed)

    def test_gdb_starts_the_native_run_with_the_same_environment(self):
        given = []

        def popen(*args, **kwargs):
            given.append(kwargs.get("env"))
            raise OSError("not started: the environment is all this test wants")

        with mock.patch.object(record_runs.subprocess, "Popen", popen):
            for caller, variables in self.CALLERS:
                with self.as_caller(variables), self.assertRaises(OSError):
                    record_runs.Gdb("gdb", "pointer-report", self.runs)
        self.assertEqual(len(given), len(self.CALLERS))
        self.assertTrue(all(environment == given[0] for environment in given), given)
        self.assertEqual(given[0]["WINEPREFIX"], record_runs.WINE_PREFIX)

    def test_the_environment_keeps_the_stored_addresses(self):
        # Measured: the stored recordings hold for a WINEPREFIX value of 4 to 11 bytes (i386 and
        # arm64 move by 0x10 above 11, riscv64, s390x and powerpc below 4).
        self.assertTrue(4 <= len(record_runs.WINE_PREFIX) <= 11, record_runs.WINE_PREFIX)
        self.assertTrue(os.path.isabs(record_runs.WINE_PREFIX), "wine wants an absolute prefix")

    def test_the_fixed_prefix_is_made_only_where_missing_and_with_the_fixed_environment(self):
        mock.patch.stopall()  # the real prepare_wine_prefix, with the programs it runs caught
        prefix = os.path.join(self.runs, "wine")
        ran = []
        with mock.patch.object(record_runs, "WINE_PREFIX", prefix), \
                mock.patch.object(record_runs.subprocess, "run", lambda step, **kwargs: ran.append((step, kwargs))), \
                self.as_caller(dict(self.CALLERS[-1][1])):
            record_runs.prepare_wine_prefix("/usr/bin/wine")
            self.assertEqual([step[1:] for step, _ in ran], [["wineboot", "--init"], ["-w"]])
            self.assertTrue(all(kwargs["env"]["WINEPREFIX"] == record_runs.RUN_ENVIRONMENT["WINEPREFIX"]
                                and "HOME" not in kwargs["env"] for _, kwargs in ran), ran)
            os.makedirs(prefix)
            with open(os.path.join(prefix, "system.reg"), "w"):
                pass
            ran.clear()
            record_runs.prepare_wine_prefix("/usr/bin/wine")
            self.assertEqual(ran, [])


if __name__ == "__main__":
    unittest.main()
