#!/usr/bin/env python3
"""Checks what learners read against real runs: README's sample run and memory map against
the release build; docs/going-further.md's table of layouts against the builds it names (two
of them made here, with Clang and with -flto); the recorded runs of its gdb recipe and of the
examples against fresh ones; the exit statuses it and the manual page give; and its small C
program, built by the commands it gives.

Usage: learners.py --release DIR --debug DIR [-- unittest args]
DIR is the build directory of the release preset, or of the dev preset (a debug build, with
the examples).
"""
import glob
import json
import os
import re
import resource
import shlex
import signal
import subprocess
import sys
import tempfile
import unittest

from blackbox import LINE_PATTERNS

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
config = {}


def document(name):
    with open(os.path.join(ROOT, name), encoding="utf-8") as f:
        return f.read()


def readme():
    return document("README.md")


def further():
    return document("docs/going-further.md")


def example_runs():
    with open(os.path.join(ROOT, "tools", "example-runs.json"), encoding="utf-8") as f:
        return json.load(f)


def clang_o2(example, folder):
    """examples/EXAMPLE.cpp built with clang++ -O2, as the recorded run was."""
    program = os.path.join(folder, example)
    subprocess.run(["clang++", "-std=c++17", "-O2", os.path.join(ROOT, "examples", example + ".cpp"), "-o", program],
                   check=True, capture_output=True)
    return program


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

    def test_memory_map_is_the_sample_laid_out_as_a_fresh_run(self):
        memory_map = block_after(readme(), r"## The map of memory")
        rows = [(int(address, 16), what) for address, what in re.findall(r"^(0x[0-9a-f]+)  (.*)$", memory_map, re.M)]
        self.assertEqual([address for address, _ in rows], sorted(address for address, _ in rows), "lowest first")
        lines = addresses(self.sample)
        fresh = layout(self.run_output)
        for line, what in ((2, "number,"), (3, "&number + 1"), (5, "tommy,"), (6, "&tommy + 1"),
                           (9, "the int potty points at"), (12, "the int hotty points at")):
            with self.subTest(what):
                self.assertTrue([text for address, text in rows if address == lines[line][0] and what in text],
                                f"no row at line {line}'s address naming {what}")
                self.assertEqual(lines[line][0] - lines[2][0], fresh[line][0], "where a fresh run puts it")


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
        text = further().split("## Each compiler lays the variables out its own way", 1)[1]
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


class Examples(unittest.TestCase):
    """The recorded runs docs/going-further.md shows, against fresh runs of the same builds."""

    def test_by_value_copies_and_references(self):
        recorded = example_runs()["by_value"]
        self.assertEqual(compiler_of(config["debug"]), ("GNU", "12"))
        with tempfile.TemporaryDirectory() as folder:
            programs = {"dev": os.path.join(config["debug"], "examples", "by_value"),
                        "clang-O2": clang_o2("by_value", folder)}
            for build, program in programs.items():
                fresh = subprocess.run([program], check=True, capture_output=True, text=True).stdout
                for name, text in (("recorded", recorded[build]["stdout"]), ("fresh", fresh)):
                    with self.subTest(build=build, run=name):
                        main, first, again, reference = [int(address, 16) for address in
                                                         re.findall(r"&number is (0x[0-9a-f]+)$", text, re.M)]
                        self.assertEqual(reference, main, "a reference is main's own variable")
                        if build == "dev":
                            self.assertLess(first, main, "the copy lies lower than main's number")
                            self.assertEqual(first, again, "a second call reuses the first call's addresses")
                        else:
                            self.assertGreater(first, main, "the text says Clang's copies lie higher")
                            self.assertNotEqual(first, again, "the text says the two calls differ")

    def test_null_pointer_ends_each_build_as_recorded(self):
        recorded = example_runs()["null_pointer"]
        self.assertIn("status 139 = 128 + 11", further())
        with tempfile.TemporaryDirectory() as folder:
            programs = {"dev": os.path.join(config["debug"], "examples", "null_pointer"),
                        "clang-O2": clang_o2("null_pointer", folder)}
            for build, program in programs.items():
                with self.subTest(build):
                    fresh = subprocess.run([program], capture_output=True, text=True)
                    status = fresh.returncode if fresh.returncode >= 0 else 128 - fresh.returncode
                    self.assertEqual((status, fresh.stdout), (recorded[build]["status"], recorded[build]["stdout"]))
        self.assertEqual(recorded["dev"]["status"], 128 + signal.SIGSEGV)
        self.assertEqual(recorded["clang-O2"]["status"], 0)
        self.assertIn("went on", recorded["clang-O2"]["stdout"])

    def test_print_pointers_lays_main_out_as_recorded(self):
        def offsets(text):
            found = [int(address, 16) for address in re.findall(r"is at (0x[0-9a-f]+)", text)]
            return [address - found[0] for address in found]
        program = os.path.join(config["debug"], "examples", "print_pointers")
        fresh = subprocess.run([program], check=True, capture_output=True, text=True).stdout
        self.assertEqual(offsets(fresh), offsets(example_runs()["print_pointers"]["stdout"]))


class Randomisation(unittest.TestCase):
    def test_native_runs_move_the_stack_and_setarch_r_does_not(self):
        """README and docs/going-further.md: on Linux, each native run's addresses differ; two runs
        under setarch -R, started the same way, print the same."""
        program = os.path.join(config["release"], "pointer-report")

        def number_at(prefix):
            runs = [subprocess.run(prefix + [program], check=True, capture_output=True, text=True) for _ in range(3)]
            return [run.stdout.splitlines()[1] for run in runs]
        self.assertEqual(len(set(number_at([]))), 3, "three native runs, three places")
        self.assertEqual(len(set(number_at(["setarch", "-R"]))), 1, "randomisation off: one place")


class ChangedExample(unittest.TestCase):
    # A change made at the top of main: (source, the change, builds?, what the compiler says of
    # it, where a text says so, its words).
    CHANGES = [
        ("examples/report.cpp", "int unused = 1;", True, "unused variable",
         "README.md", "(an unused variable, say) is shown but does not stop the build"),
        ("src/main.cpp", "int unused = 1;", False, "unused variable",
         "examples/CMakeLists.txt", "the program itself keeps warnings as\n  # errors"),
        ("examples/report.cpp", "int x = 3.7; (void)x;", True, "changes value from",
         "examples/CMakeLists.txt", "int x = 3.7; which cuts 3.7 to 3"),
        ("examples/report.cpp", "int x{3.7}; (void)x;", False, "narrowing conversion",
         "examples/CMakeLists.txt", "int x{3.7}; is one"),
    ]

    def test_a_change_that_warns_still_builds_while_the_program_keeps_warnings_as_errors(self):
        """README and examples/CMakeLists.txt: a warning about a learner's change is shown but does
        not stop the build; an error, such as narrowing inside braces, does. The dev build's own
        compile commands, run on a changed copy of each source."""
        commands = subprocess.run(["ninja", "-C", config["debug"], "-t", "commands"], check=True,
                                  capture_output=True, text=True).stdout.splitlines()
        with tempfile.TemporaryDirectory() as folder:
            for source, change, builds, said, where, words in self.CHANGES:
                with self.subTest(source=source, change=change):
                    self.assertIn(words, document(where))
                    (command,) = [line for line in commands if line.endswith(" -c " + os.path.join(ROOT, source))]
                    changed = os.path.join(folder, os.path.basename(source))
                    with open(os.path.join(ROOT, source)) as f:
                        text = f.read()
                    with open(changed, "w") as f:
                        f.write(text.replace("int main() {", "int main() {\n    " + change, 1))
                    words = shlex.split(command)
                    words[words.index("-c") + 1] = changed
                    words[words.index("-o") + 1] = os.path.join(folder, "changed.o")
                    words = [word for word in words if word not in ("-MD",)]
                    for flag in ("-MT", "-MF"):
                        at = words.index(flag)
                        del words[at:at + 2]
                    result = subprocess.run(words, cwd=config["debug"], capture_output=True, text=True)
                    self.assertIn(said, result.stderr)
                    self.assertEqual(result.returncode == 0, builds, result.stderr)


class CompilerSays(unittest.TestCase):
    """What the texts say C++ allows, compiled by GCC 12 and Clang 14 with -Wno-error."""
    HEADER = "#include <cstddef>\n#include <cstdio>\n#include <type_traits>\n"
    # main's body: (compiles?, what it prints when it does, where a text says so, the words)
    CASES = [
        ("static_assert(std::is_same_v<decltype(nullptr), std::nullptr_t>);", True, "",
         "docs/going-further.md", "its type is `std::nullptr_t`"),
        ("int* p = nullptr; double* q = nullptr; std::printf(\"%d\", p == nullptr && q == nullptr);", True, "1",
         "docs/going-further.md", "converts to\nany pointer type"),
        ("int i = nullptr; (void)i;", False, None, "docs/going-further.md", "`int i = nullptr;` does not compile"),
        ("int x{3.7}; (void)x;", False, None, "examples/CMakeLists.txt", "int x{3.7}; is one"),
        ("int x = 3.7; std::printf(\"%d\", x);", True, "3", "examples/CMakeLists.txt", "cuts 3.7 to 3"),
        ("int row[3]; std::printf(\"%zu\", sizeof row);", True, "12", "README.md", "`int row[3];` is three\n  `int`s, 12 bytes"),
        ("int number = 42; std::printf(\"%d\", &number < &number + 1);", True, "1",
         "README.md", "(`&number < &number + 1` is true)"),
    ]

    def test_each_snippet_compiles_or_not_as_the_texts_say(self):
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "snippet.cpp")
            program = os.path.join(folder, "snippet")
            for body, compiles, prints, where, words in self.CASES:
                self.assertIn(words, document(where))
                for compiler in ("g++", "clang++"):
                    with self.subTest(body, compiler=compiler):
                        with open(source, "w") as f:
                            f.write(self.HEADER + "int main() {\n    " + body + "\n}\n")
                        built = subprocess.run([compiler, "-std=c++17", "-Wall", "-Wno-error", source, "-o", program],
                                               capture_output=True, text=True)
                        self.assertEqual(built.returncode == 0, compiles, built.stderr)
                        if compiles:
                            ran = subprocess.run([program], check=True, capture_output=True, text=True)
                            self.assertEqual(ran.stdout, prints)


class Optimiser(unittest.TestCase):
    def section(self, heading):
        return further().split(heading, 1)[1].split("\n## ", 1)[0]

    def test_asan_stops_a_read_it_sees_and_misses_one_the_optimiser_removed(self):
        """docs/going-further.md: unused_read.cpp, built by the commands it gives (and with
        clang++), stops at -O0 and goes on at -O2; with the value printed, it stops at -O0, and at
        -O2 GCC's build stops while Clang's goes on."""
        text = self.section("## One past, and the same address")
        source = re.search(r"```cpp\n(.*?)```", text, re.S).group(1)
        commands = re.findall(r"`(g\+\+ [^`]*unused_read\.cpp[^`]*)`", text)
        self.assertEqual([re.search(r"-O\d", command).group(0) for command in commands], ["-O0", "-O2"])
        self.assertIn("Clang 14 did the same with the same options", text)
        self.assertIn("GCC 12's\nwas stopped, while Clang 14's printed a number and went on", text)
        printed_line = re.search(r"\(`(std::cout << unused << [^`]*)` in place of the last line\)", text).group(1)
        printed = source.replace('std::cout << "The program went on.\\n";', printed_line)
        self.assertNotEqual(printed, source)
        # (source, -O level, compiler) -> stopped by AddressSanitizer? The rest goes on, printing.
        stopped = {("unused_read.cpp", "-O0", "g++"): True, ("unused_read.cpp", "-O0", "clang++"): True,
                   ("unused_read.cpp", "-O2", "g++"): False, ("unused_read.cpp", "-O2", "clang++"): False,
                   ("printed_read.cpp", "-O0", "g++"): True, ("printed_read.cpp", "-O0", "clang++"): True,
                   ("printed_read.cpp", "-O2", "g++"): True, ("printed_read.cpp", "-O2", "clang++"): False}
        with tempfile.TemporaryDirectory() as folder:
            for name, text_of in (("unused_read.cpp", source), ("printed_read.cpp", printed)):
                with open(os.path.join(folder, name), "w") as f:
                    f.write(text_of)
            for command in commands:
                for compiler in ("g++", "clang++"):
                    for name in ("unused_read.cpp", "printed_read.cpp"):
                        with self.subTest(command, compiler=compiler, source=name):
                            words = shlex.split(command.replace("unused_read.cpp", name))
                            words[0] = compiler
                            subprocess.run(words, cwd=folder, check=True, capture_output=True)
                            ran = subprocess.run([os.path.join(folder, "unused_read")], capture_output=True,
                                                 text=True)
                            caught = "AddressSanitizer: stack-buffer-overflow" in ran.stderr
                            level = re.search(r"-O\d", command).group(0)
                            self.assertEqual(caught, stopped[name, level, compiler], ran.stderr)
                            if caught:
                                self.assertEqual(ran.stdout, "")
                                self.assertNotEqual(ran.returncode, 0)
                            else:
                                self.assertEqual(ran.returncode, 0)
                                self.assertRegex(ran.stdout, {"unused_read.cpp": r"^The program went on\.\n$",
                                                              "printed_read.cpp": r"^-?\d+\n$"}[name])

    def test_by_value_gets_a_frame_in_the_debug_build_and_is_inlined_by_clang_o2(self):
        """docs/going-further.md: the dev build calls by_value twice; Clang -O2 calls it not at all."""
        text = self.section("## Functions and the stack")
        self.assertIn("made no call\nto `by_value` at all", text)

        def calls_in_main(disassembly):
            main = re.search(r"<main>:\n(.*?)\n\n", disassembly, re.S).group(1)
            return len(re.findall(r"call\w*\s+\w+ <_Z8by_valuei>", main))
        dev = subprocess.run(["objdump", "-d", os.path.join(config["debug"], "examples", "by_value")], check=True,
                             capture_output=True, text=True).stdout
        self.assertEqual(calls_in_main(dev), 2)
        with tempfile.TemporaryDirectory() as folder:
            clang = subprocess.run(["objdump", "-d", clang_o2("by_value", folder)], check=True, capture_output=True,
                                   text=True).stdout
        self.assertEqual(calls_in_main(clang), 0)
        self.assertIn("<_Z8by_valuei>:", clang, "the function is still there, only never called")

    def test_debug_and_release_print_the_same_lines_but_for_the_addresses(self):
        """docs/teaching.md: both builds print the same 13 lines apart from the addresses."""
        self.assertIn("print the same 13 lines apart from the addresses", document("docs/teaching.md"))
        masked = []
        for build in ("debug", "release"):
            stdout = subprocess.run([os.path.join(config[build], "pointer-report")], check=True, capture_output=True,
                                    text=True).stdout
            masked.append(re.sub(r"0x[0-9a-f]+", "ADDRESS", stdout))
        self.assertEqual(masked[0], masked[1])


class SameAddressInC(unittest.TestCase):
    def test_the_commands_build_a_program_that_prints_one_address_twice_and_then_0(self):
        answer = further().split("## One past, and the same address", 1)[1].split("\n## ", 1)[0]
        source = re.search(r"```c\n(.*?)```", answer, re.S).group(1)
        commands = re.findall(r"`((?:gcc|g\+\+) -O2 [^`]*)`", answer)
        self.assertEqual(len(commands), 2, answer)
        same_address_then_0 = r"(0x[0-9a-f]+) \1 0"
        self.assertEqual(len(re.findall(same_address_then_0, answer)), 2, "both recorded runs shown")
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
    def run_release(self, stdout, preexec):
        """The release program's exit status as a shell reports it (128 + the number of the
        signal that ended it), and what the program wrote to standard error."""
        result = subprocess.run([os.path.join(config["release"], "pointer-report")], stdout=stdout,
                                stderr=subprocess.PIPE, text=True, preexec_fn=preexec)
        return (result.returncode if result.returncode >= 0 else 128 - result.returncode), result.stderr

    def into_gone_reader(self, sigpipe):
        reader, writer = os.pipe()
        os.close(reader)
        try:
            return self.run_release(writer, lambda: signal.signal(signal.SIGPIPE, sigpipe))
        finally:
            os.close(writer)

    def into_limited_file(self, sigxfsz):
        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))
            signal.signal(signal.SIGXFSZ, sigxfsz)
        with tempfile.TemporaryFile() as file:
            return self.run_release(file, limited)

    def into_full_disk(self):
        with open("/dev/full", "w") as full:
            return self.run_release(full, None)

    def test_each_case_ends_as_the_documents_say(self):
        texts = {"docs/going-further.md": further(), "man/pointer-report.1.in": document("man/pointer-report.1.in")}
        cases = {  # name: (the run, exit status, standard error, what each document says of it)
            "a full disk": (self.into_full_disk, 1, "pointer-report: write error: No space left on device\n",
                            {"docs/going-further.md": "`pointer-report: write error: No space left on device`",
                             "man/pointer-report.1.in": "No space left on device"}),
            "a file-size limit, SIGXFSZ at its default": (
                lambda: self.into_limited_file(signal.SIG_DFL), 128 + signal.SIGXFSZ, "",
                {"docs/going-further.md": "`SIGXFSZ` (25), which at its default\n  ends the program at once with "
                                          "no error line: status 153",
                 "man/pointer-report.1.in": "and a shell reports status 153 (128 + 25)"}),
            "the same with SIGXFSZ ignored": (
                lambda: self.into_limited_file(signal.SIG_IGN), 1, "pointer-report: write error: File too large\n",
                {"docs/going-further.md": "`pointer-report: write error: File too large` and status 1"}),
            "a pipe whose reader has gone, SIGPIPE at its default": (
                lambda: self.into_gone_reader(signal.SIG_DFL), 128 + signal.SIGPIPE, "",
                {"docs/going-further.md": "no error line, status 141",
                 "man/pointer-report.1.in": "and a shell reports status 141 (128 + 13)"}),
            "the same with SIGPIPE ignored": (
                lambda: self.into_gone_reader(signal.SIG_IGN), 1, "pointer-report: write error: Broken pipe\n",
                {"docs/going-further.md": "`pointer-report: write error: Broken pipe` and status 1"}),
        }
        self.assertEqual((128 + signal.SIGXFSZ, 128 + signal.SIGPIPE), (153, 141))
        for name, (run, status, stderr, said) in cases.items():
            with self.subTest(name):
                self.assertEqual(run(), (status, stderr))
                for where, words in said.items():
                    self.assertTrue(words in texts[where], f"{where} does not say: {words}")


class GdbRecipe(unittest.TestCase):
    def test_recipe_shows_the_bytes_of_number_and_tommy_as_recorded(self):
        recorded = example_runs()["gdb"]
        command = block_after(further(), r"## The bytes, seen with gdb").replace("\\\n", " ")
        words = shlex.split(command)
        self.assertEqual(words[0], "gdb")
        self.assertEqual(words[-1], "./build/dev/pointer-report")
        words[-1] = os.path.join(config["debug"], "pointer-report")
        output = subprocess.run(words, check=True, capture_output=True, text=True, timeout=600).stdout
        lines = output.splitlines()
        first = next(index for index, line in enumerate(lines) if line.startswith("$1 = "))
        self.assertEqual(first, recorded["lines_before"], "the lines before the values, as the text counts them")
        for name, text in (("a run", "\n".join(lines[first:])), ("recorded", recorded["last_lines"])):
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
