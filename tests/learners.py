#!/usr/bin/env python3
"""Checks what learners read against real runs: README's sample run and memory map against
the release build; its table of layouts against the builds it names (two of them made here,
with Clang and with -flto); its gdb recipe, its by-value example and its exit statuses; and
its small C program, built by the commands it gives.

Usage: learners.py --release DIR --debug DIR [-- unittest args]
DIR is the build directory of the release preset, or of the dev preset (a debug build, with
the examples).
"""
import glob
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import unittest

from blackbox import LINE_PATTERNS

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
config = {}


def readme():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        return f.read()


def block_after(text, heading_pattern):
    """The first fenced block after the text that heading_pattern matches."""
    return re.search(heading_pattern + r".*?\n```[a-z]*\n(.*?)```", text, re.S).group(1)


def addresses(report):
    """line number (1 to 13) -> the addresses that line prints."""
    found = {}
    for number, (line, pattern) in enumerate(zip(report.splitlines(), LINE_PATTERNS), start=1):
        match = re.fullmatch(pattern, line)
        assert match, f"line {number}: {line!r}"
        found[number] = [int(group, 16) for group in match.groups() if group.startswith("0x")]
    return found


def layout(report):
    """Each printed address's distance from &number (line 2), line by line."""
    lines = addresses(report)
    base = lines[2][0]
    return {line: [address - base for address in values] for line, values in lines.items() if values}


class Sample(unittest.TestCase):
    def setUp(self):
        program = os.path.join(config["release"], "pointer-report")
        self.run_output = subprocess.run([program], check=True, capture_output=True, text=True).stdout
        self.sample = block_after(readme(), r"A run of the release build")

    def test_sample_is_a_release_run_with_its_layout(self):
        without = lambda text: re.sub(r"0x[0-9a-f]+", "ADDRESS", text)  # noqa: E731
        self.assertEqual(without(self.sample), without(self.run_output))
        self.assertEqual(layout(self.sample), layout(self.run_output))

    def test_memory_map_follows_the_sample(self):
        memory_map = block_after(readme(), r"The same run as a map of memory")
        rows = re.findall(r"^  0x\.\.\.([0-9a-f]+)\s+(.*)$", memory_map, re.M)
        suffixes = [int(suffix, 16) for suffix, _ in rows]
        self.assertEqual(suffixes, sorted(suffixes), "lowest address first")
        modulus = 16 ** len(rows[0][0])
        shown = {int(suffix, 16): what for suffix, what in rows}
        lines = addresses(self.sample)
        for line, index, what in ((2, 0, "number <"), (9, 0, "potty points here"), (12, 0, "hotty points here"),
                                  (5, 0, "tommy"), (6, 0, "&tommy + 1")):
            with self.subTest(what):
                self.assertIn(what, shown.get(lines[line][index] % modulus, ""))
        # &number + 1 is said to be the address of the row it shares, on the line below it.
        past_number = lines[3][0] % modulus
        below = memory_map.split(f"0x...{past_number:x}", 1)[1].split("\n  0x", 1)[0]
        self.assertIn("&number + 1", below)


def compiler_of(build):
    """(compiler id, major version) of a CMake build directory, as CMake found them."""
    (found,) = glob.glob(os.path.join(build, "CMakeFiles", "*", "CMakeCXXCompiler.cmake"))
    with open(found) as f:
        text = f.read()
    version = re.search(r'CMAKE_CXX_COMPILER_VERSION "([0-9]+)', text).group(1)
    return re.search(r'CMAKE_CXX_COMPILER_ID "(\w+)"', text).group(1), version


def build_type_of(build):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        return re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", f.read(), re.M).group(1)


class Layouts(unittest.TestCase):
    # README's rows, by their first cell: the compiler and major version the row names, and
    # either the build given on the command line or the release preset's options with more.
    BUILDS = {
        "GCC 12, the release preset": ("GNU", "12", "release", None),
        "GCC 12, the dev preset (debug)": ("GNU", "12", "debug", None),
        "Clang 14, the release preset's options": ("Clang", "14", None, ["-DCMAKE_CXX_COMPILER=clang++"]),
        "GCC 12, the release preset's options and `-flto`":
            ("GNU", "12", None, ["-DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON"]),
    }
    # Which printed address is which variable's (line number, index on the line).
    VARIABLES = {"number": (2, 0), "copy_of_number": (9, 0), "hotty_target": (12, 0), "tommy": (5, 0)}
    ONE_PAST = {"&number + 1": (3, 0), "&tommy + 1": (6, 0)}

    def rows(self):
        text = readme().split("### The same run as a map of memory", 1)[1]
        table = re.search(r"^\| compiler and build \|.*?\n\|[-|]+\n((?:\|.*\n)+)", text, re.M).group(1)
        return [[cell.strip() for cell in line.strip().strip("|").split("|")] for line in table.splitlines()]

    def build(self, folder, options):
        subprocess.run(["cmake", "--preset", "release", "-B", folder] + options, cwd=ROOT, check=True,
                       capture_output=True)
        subprocess.run(["cmake", "--build", folder, "--target", "pointer-report"], check=True, capture_output=True)
        return folder

    def test_each_build_lays_the_variables_out_as_the_table_says(self):
        rows = self.rows()
        self.assertEqual({row[0] for row in rows}, set(self.BUILDS), "a row this test cannot build, or one gone")
        with tempfile.TemporaryDirectory() as scratch:
            for name, order, one_past in rows:
                with self.subTest(name):
                    compiler, major, given, options = self.BUILDS[name]
                    if given:
                        build = config[given]
                        self.assertEqual(build_type_of(build), {"release": "Release", "debug": "Debug"}[given])
                    else:
                        build = self.build(os.path.join(scratch, str(len(os.listdir(scratch)))), options)
                    self.assertEqual(compiler_of(build), (compiler, major))
                    report = subprocess.run([os.path.join(build, "pointer-report")], check=True,
                                            capture_output=True, text=True).stdout
                    lines = addresses(report)
                    at = {variable: lines[line][index] for variable, (line, index) in self.VARIABLES.items()}
                    self.assertEqual(sorted(at, key=at.get), re.findall(r"`([^`]+)`", order))
                    coinciding = [f"`{past}` is `&{variable}`" for past, (line, index) in self.ONE_PAST.items()
                                  for variable, address in at.items() if lines[line][index] == address]
                    self.assertEqual(coinciding or ["none"], [one_past])


class ByValue(unittest.TestCase):
    def test_a_copy_lies_in_the_callees_frame_and_a_reference_is_the_callers_variable(self):
        program = os.path.join(config["debug"], "examples", "by_value")
        self.assertEqual(compiler_of(config["debug"]), ("GNU", "12"))
        output = subprocess.run([program], check=True, capture_output=True, text=True).stdout
        shown = block_after(readme(), r"\*\*Why is `&x` different inside my function\?\*\*")
        without = lambda text: re.sub(r"0x[0-9a-f]+", "ADDRESS", text)  # noqa: E731
        self.assertEqual(without(shown), without(output))
        for name, text in (("a run", output), ("README", shown)):
            with self.subTest(name):
                (main, first, again, reference) = [int(address, 16) for address in
                                                   re.findall(r"&number is (0x[0-9a-f]+)$", text, re.M)]
                self.assertLess(first, main, "a function called from main lies at lower addresses")
                self.assertEqual(first, again, "a call after the first has returned reuses its addresses")
                self.assertEqual(reference, main, "a reference is main's own variable")


class SameAddressInC(unittest.TestCase):
    def test_the_commands_build_a_program_that_prints_one_address_twice_and_then_0(self):
        answer = readme().split("**What about C?**", 1)[1].split("\n**", 1)[0]
        source = block_after(answer, "")
        commands = re.findall(r"`((?:gcc|g\+\+) -O2 [^`]*)`", answer)
        self.assertEqual(len(commands), 2, answer)
        same_address_then_0 = r"(0x[0-9a-f]+) \1 0"
        self.assertRegex(answer, r"for example `" + same_address_then_0 + "`")
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "same_address.c"), "w") as f:
                f.write(source)
            for command in commands:
                with self.subTest(command):
                    words = shlex.split(command)
                    version = subprocess.run([words[0], "-dumpversion"], check=True, capture_output=True,
                                             text=True).stdout
                    self.assertEqual(version.strip().split(".")[0], "12", "README names GCC 12")
                    subprocess.run(words, cwd=folder, check=True, capture_output=True)
                    output = subprocess.run([os.path.join(folder, "same_address")], check=True, capture_output=True,
                                            text=True).stdout
                    self.assertRegex(output, "^" + same_address_then_0 + "\n$")


class ExitStatus(unittest.TestCase):
    def run_into_gone_reader(self, sigpipe):
        """The release program's exit status as sh reports it, and its standard error, writing
        into a pipe whose reader has gone."""
        reader, writer = os.pipe()
        os.close(reader)

        def with_sigpipe():
            signal.signal(signal.SIGPIPE, sigpipe)

        try:
            result = subprocess.run(["sh", "-c", f'"$0" >&{writer}; echo $?',
                                     os.path.join(config["release"], "pointer-report")],
                                    pass_fds=[writer], capture_output=True, text=True, preexec_fn=with_sigpipe)
        finally:
            os.close(writer)
        return int(result.stdout), result.stderr

    def test_each_case_ends_as_readme_says(self):
        text = readme()
        full_disk_line = block_after(text, r"## Exit status and errors")
        self.assertIn("status 141", text.split("## Exit status and errors", 1)[1].split("\n## ", 1)[0])
        broken_pipe_line = re.search(r"`(pointer-report: write error: Broken pipe)`", text).group(1) + "\n"
        with open("/dev/full", "w") as full:
            result = subprocess.run([os.path.join(config["release"], "pointer-report")], stdout=full,
                                    stderr=subprocess.PIPE, text=True)
        cases = {  # what README says: exit status, standard error
            "a full disk": ((1, full_disk_line), (result.returncode, result.stderr)),
            "a pipe whose reader has gone, SIGPIPE at its default": ((141, ""),
                                                                    self.run_into_gone_reader(signal.SIG_DFL)),
            "the same with SIGPIPE ignored": ((1, broken_pipe_line), self.run_into_gone_reader(signal.SIG_IGN)),
        }
        self.assertEqual(128 + signal.SIGPIPE, 141)
        for name, (said, seen) in cases.items():
            with self.subTest(name):
                self.assertEqual(seen, said)


class GdbRecipe(unittest.TestCase):
    def test_recipe_shows_the_bytes_of_number_and_tommy(self):
        command = block_after(readme(), r"## See the bytes yourself").replace("\\\n", " ")
        words = shlex.split(command)
        self.assertEqual(words[0], "gdb")
        self.assertEqual(words[-1], "./build/dev/pointer-report")
        words[-1] = os.path.join(config["debug"], "pointer-report")
        output = subprocess.run(words, check=True, capture_output=True, text=True, timeout=600).stdout
        shown = block_after(readme(), r"then the address `tommy` holds and `tommy`'s own eight bytes")
        for name, text in (("a run", output), ("README", shown)):
            with self.subTest(name):
                values = re.findall(r"^\$\d+ = \(int \*\) (0x[0-9a-f]+)$", text, re.M)
                dumps = re.findall(r"^(0x[0-9a-f]+):((?:\s+0x[0-9a-f]{2})+)$", text, re.M)
                self.assertEqual(len(values), 2, text)
                self.assertEqual(values[0], values[1], "tommy holds &number")
                (number_at, number_bytes), (_, tommy_bytes) = dumps
                self.assertEqual(number_at, values[0])
                self.assertEqual(number_bytes.split(), ["0x2a", "0x00", "0x00", "0x00"], "42, lowest byte first")
                address = int(values[0], 16).to_bytes(8, "little")
                self.assertEqual([int(byte, 16) for byte in tommy_bytes.split()], list(address), "tommy's bytes")


def main():
    argv = sys.argv[1:]
    split = argv.index("--") if "--" in argv else len(argv)
    options, unittest_args = argv[:split], argv[split + 1:]
    for name, value in zip(options[::2], options[1::2]):
        config[name.lstrip("-")] = os.path.abspath(value)
    unittest.main(argv=[sys.argv[0], "-v"] + unittest_args)


if __name__ == "__main__":
    main()
