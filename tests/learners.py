#!/usr/bin/env python3
"""Checks what learners read against real runs: README's sample run and memory map against
the release build, and README's gdb recipe against the debug build.

Usage: learners.py --release DIR --debug DIR [-- unittest args]
DIR is the build directory of the release preset, or of the dev preset (a debug build).
"""
import os
import re
import shlex
import subprocess
import sys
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


class GdbRecipe(unittest.TestCase):
    def test_recipe_shows_the_bytes_of_number_and_tommy(self):
        command = block_after(readme(), r"## See the bytes yourself").replace("\\\n", " ")
        words = shlex.split(command)
        self.assertEqual(words[0], "gdb")
        self.assertEqual(words[-1], "./build/dev/pointer-report")
        words[-1] = os.path.join(config["debug"], "pointer-report")
        output = subprocess.run(words, check=True, capture_output=True, text=True, timeout=120).stdout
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
