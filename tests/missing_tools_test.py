#!/usr/bin/env python3
"""README's test command configures the dev preset. On a PC that lacks a tool its tests need,
configuring must stop and name every missing tool at once, one a line, with the Debian package
that brings it, and README must list that package. Each case configures (never builds) the dev
preset in a scratch folder with some tools hidden: a program by a PATH of links to every other
program, the real program folders ignored by CMake's searches; a library by CMake's switch that
makes its package not found.
Usage: tests/missing_tools_test.py --cmake CMAKE [unittest args]
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
options = {"cmake": "cmake"}
TIMEOUT = 600  # a configure takes seconds; this only catches a hang

# What the dev preset's tests need beyond README's compiler and build tools: (the name the
# message gives, the Debian package it names, the programs that must vanish to hide it, or the
# cache entries that hide a library).
TOOLS = {
    "gdb": ("gdb", ["gdb"], []),
    "valgrind": ("valgrind", ["valgrind"], []),
    "python3": ("python3", [re.compile(r"python[0-9.]*(-config)?")], []),
    "GoogleTest": ("libgtest-dev", [], ["-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                                        "-DPOINTER_REPORT_GTEST_SOURCE_DIR=/nonexistent/googletest"]),
}
PROGRAM_FOLDERS = ["/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"]
MESSAGE_LINE = re.compile(r"^\s*(\S+) not found \(Debian package: ([^)]*)\): .* left out$")


def hidden(name, rules):
    return any(rule.fullmatch(name) if isinstance(rule, re.Pattern) else rule == name for rule in rules)


def configure_without(tools, scratch):
    """Configures the dev preset with `tools` hidden; returns (exit status, what CMake printed)."""
    rules = [rule for tool in tools for rule in TOOLS[tool][1]]
    links = os.path.join(scratch, "bin")
    os.mkdir(links)
    folders = list(dict.fromkeys(os.environ.get("PATH", "").split(os.pathsep) + PROGRAM_FOLDERS))
    for folder in folders:
        if not os.path.isdir(folder) or os.path.realpath(folder) == os.path.realpath(links):
            continue
        for name in sorted(os.listdir(folder)):
            link, target = os.path.join(links, name), os.path.join(folder, name)
            if not hidden(name, rules) and not os.path.lexists(link) and os.access(target, os.X_OK):
                os.symlink(target, link)
    arguments = [f"-DCMAKE_IGNORE_PATH={';'.join(f for f in folders if f)}"]
    arguments += [argument for tool in tools for argument in TOOLS[tool][2]]
    environment = dict(os.environ, PATH=links)
    run = subprocess.run([options["cmake"], "--preset", "dev", "-B", os.path.join(scratch, "build"), *arguments],
                         cwd=ROOT, env=environment, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                         timeout=TIMEOUT)
    return run.returncode, run.stdout + run.stderr


def readme_packages():
    """Every package README's `sudo apt install` commands name."""
    with open(os.path.join(ROOT, "README.md")) as f:
        text = f.read().replace("\n", " ")
    return {word for command in re.findall(r"sudo apt install ([^`]*)`", text) for word in command.split()}


class MissingTools(unittest.TestCase):
    # (case, the tools hidden)
    CASES = [
        ("gdb alone, which README once left out", ["gdb"]),
        ("every test tool at once", list(TOOLS)),
    ]

    def test_configuring_stops_and_names_each_missing_tool_on_its_own_line(self):
        for case, tools in self.CASES:
            with self.subTest(case), tempfile.TemporaryDirectory() as scratch:
                status, printed = configure_without(tools, scratch)
                self.assertNotEqual(status, 0, f"configuring went on without {tools}:\n{printed[-2000:]}")
                named = {}
                for line in printed.splitlines():
                    match = MESSAGE_LINE.match(line)
                    if match:
                        self.assertNotIn(match.group(1), named, f"{match.group(1)} named twice:\n{printed}")
                        named[match.group(1)] = match.group(2)
                self.assertEqual(sorted(named), sorted(tools), printed[-3000:])
                for tool, packages in named.items():
                    self.assertIn(TOOLS[tool][0], re.findall(r"[\w.+:-]+", packages), f"{tool}'s package")
                self.assertEqual(printed.count("CMake Error"), 1, f"not stopped once:\n{printed[-3000:]}")

    def test_readme_lists_the_package_of_every_test_tool(self):
        self.assertEqual({package for package, _, _ in TOOLS.values()} - readme_packages(), set())


if __name__ == "__main__":
    if "--cmake" in sys.argv:
        at = sys.argv.index("--cmake")
        options["cmake"] = sys.argv[at + 1]
        del sys.argv[at:at + 2]
    unittest.main()
