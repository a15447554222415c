#!/usr/bin/env python3
"""The recorder of the page's runs (tools/record_runs.py) reads the running program's memory,
not its report: tests/recorder_fixture.cpp prints number as 42, then stores 43 in it before its
last line, and must be recorded with 43's bytes. Run the way the recorder runs a build of its
platform: natively under gdb, under qemu-user through gdb-multiarch, or under wine.
Usage: tests/reader_test.py --pointer-size N --byte-order little|big -- [EMULATOR...] PROGRAM
"""
import argparse
import os
import sys
import unittest

# The recorder lives with the other tools.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools"))
from record_runs import fixed_run, parse_text, read_run  # noqa: E402

options = None


class Reader(unittest.TestCase):
    def test_the_bytes_recorded_are_the_memory_not_the_report(self):
        with fixed_run(options.command) as command:
            text, found, ran, note = read_run(command, options.pointer_size)
        self.assertIsNotNone(found, f"no bytes read ({ran}): {note}")
        values = parse_text(text)[1]
        order = options.byte_order
        self.assertEqual(values[0], [42], "the report prints what number held then")
        self.assertEqual(found, {
            "number": (43).to_bytes(4, order).hex(" "),
            "tommy": values[1][0].to_bytes(options.pointer_size, order).hex(" "),
            "potty-target": (42).to_bytes(4, order).hex(" "),
            "hotty-target": (-7).to_bytes(4, order, signed=True).hex(" "),
        })


if __name__ == "__main__":
    split = sys.argv.index("--")
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pointer-size", type=int, required=True)
    parser.add_argument("--byte-order", choices=["little", "big"], required=True)
    options = parser.parse_args(sys.argv[1:split])
    options.command = sys.argv[split + 1:]
    unittest.main(argv=sys.argv[:1])
