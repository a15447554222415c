#!/usr/bin/env python3
"""Checks examples/print_pointers: every object of main at an address of its own, no two
overlapping, and each pointer holding the address of the int it is said to point at.

Usage: print_pointers.py --pointer-size N --program CMD [ARG...] -- [unittest args]
"""
import re
import subprocess
import sys
import unittest

config = {}


class PrintPointers(unittest.TestCase):
    def test_every_object_has_its_own_bytes_and_each_pointer_holds_its_target(self):
        result = subprocess.run(config["program"], capture_output=True, text=True, timeout=120)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        lines = result.stdout.replace("\r\n", "\n").splitlines()
        at = {name: int(address, 16) for name, address in
              (re.match(r"(\w+) +\(int\*?\) +is at (0x[0-9a-f]+)", line).groups() for line in lines[:6])}
        holds = dict(re.findall(r"\((\w+) holds (0x[0-9a-f]+)\)", result.stdout))
        self.assertEqual({name: int(value, 16) for name, value in holds.items()},
                         {"potty": at["copy_of_number"], "hotty": at["hotty_target"], "tommy": at["number"]})
        size = config["pointer_size"]
        self.assertEqual(lines[6], f"sizeof(int) is 4, sizeof(int*) is {size}")
        spans = sorted((start, start + (size if name in ("tommy", "potty", "hotty") else 4), name)
                       for name, start in at.items())
        for (_, end, name), (start, _, following) in zip(spans, spans[1:]):
            self.assertLessEqual(end, start, f"{name} overlaps {following}")


def main():
    argv = sys.argv[1:]
    split = argv.index("--") if "--" in argv else len(argv)
    options, rest = argv[:split], argv[split + 1:]
    config["pointer_size"] = int(options[options.index("--pointer-size") + 1])
    config["program"] = options[options.index("--program") + 1:]
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
