#!/usr/bin/env python3
"""Black-box tests: run the built program and check what it writes and how it exits.

Usage: blackbox.py --line-ending LF|CRLF --pointer-size N --program CMD [ARG...] -- [unittest args]

The command may start with an emulator (qemu for other CPUs, wine for Windows, node for
WebAssembly), so the same cases prove every build. A case is skipped only where its emulator
cannot show what it checks.
"""
import os
import pty
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

INT_SIZE = 4
TIMEOUT = 600  # seconds: catches a hang; a run takes well under a minute even under wine on a loaded machine
README = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "README.md")
# The system calls that write the report: stdio may gather a line with what it holds.
WRITE_CALLS = "write,writev"

INT = r"(0|-?[1-9][0-9]*)"
POINTER = r"(0|0x[1-9a-f][0-9a-f]*)"
LINE_PATTERNS = [
    "The value of number is" + INT,
    "The value of &number is" + POINTER,
    POINTER,
    "The value of \\*tommy is " + INT,
    "The value of &tommy is " + POINTER,
    POINTER + "The value of tommy is " + POINTER,
    "",
    "The value of \\*potty is " + INT,
    "The value of potty is " + POINTER,
    "",
    "The value of \\*hotty is " + INT,
    "The value of hotty is " + POINTER,
    "Hello world!",
]

config = {}


def run(args=(), prefix=(), **kwargs):
    kwargs.setdefault("stdin", subprocess.DEVNULL)
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    return subprocess.run(list(prefix) + config["program"] + list(args), timeout=TIMEOUT, **kwargs)


def parse_report(test, output):
    """Checks the line ends and the text of every line; returns each line's numbers."""
    eol = config["eol"]
    test.assertTrue(output.endswith(b"Hello world!" + eol), output[-40:])
    test.assertEqual(output.count(b"\n"), 13)
    test.assertEqual(output.count(eol), 13)
    if eol == b"\n":
        test.assertNotIn(b"\r", output)
    lines = output[: -len(eol)].split(eol)
    test.assertEqual(len(lines), 13)
    values = []
    for number, (line, pattern) in enumerate(zip(lines, LINE_PATTERNS), start=1):
        match = re.fullmatch(pattern, line.decode("ascii"))
        test.assertIsNotNone(match, f"line {number}: {line!r}")
        values.append([int(group, 0) for group in match.groups()])
    return values


def without_addresses(output):
    return re.sub(rb"0x[0-9a-f]+", b"ADDRESS", output)


def skip_under(test, emulators, reason):
    if config["emulator"] in emulators:
        test.skipTest(f"under {config['emulator']}: {reason}")


def traced(*strace_options, **kwargs):
    """Runs the program under strace; returns the result and the system calls that wrote to
    standard output and to standard error, in order."""
    with tempfile.TemporaryDirectory() as folder:
        trace = os.path.join(folder, "trace")
        result = run(prefix=["strace", "-f", "-e", f"trace={WRITE_CALLS}", "-o", trace, *strace_options],
                     env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"), **kwargs)  # LeakSanitizer cannot run traced
        with open(trace) as f:
            calls = f.readlines()
    writes_to = {fd: [line for line in calls if re.search(rf"\b({WRITE_CALLS.replace(',', '|')})\({fd},", line)]
                 for fd in (1, 2)}
    return result, writes_to[1], writes_to[2]


def on_terminal(*strace_options):
    """traced(), with standard output on a pseudo-terminal; returns what the terminal received too."""
    controller, terminal = pty.openpty()
    try:
        result, writes, error_writes = traced(*strace_options, stdout=terminal)
    finally:
        os.close(terminal)
    received = b""
    while select.select([controller], [], [], 1)[0]:
        try:
            chunk = os.read(controller, 4096)
        except OSError:  # the terminal's last holder has gone
            break
        if not chunk:
            break
        received += chunk
    os.close(controller)
    return result, writes, error_writes, received


class Report(unittest.TestCase):
    def test_thirteen_lines_exit_zero_and_nothing_on_stderr(self):
        result = run()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, b"")
        parse_report(self, result.stdout)

    def test_values_and_addresses_relate(self):
        lines = parse_report(self, run().stdout)
        number = lines[0][0]
        number_address, past_number = lines[1][0], lines[2][0]
        tommy_address, (past_tommy, tommy) = lines[4][0], lines[5]
        potty, hotty = lines[8][0], lines[11][0]
        self.assertEqual(lines[3][0], number, "*tommy is number")
        self.assertEqual(lines[7][0], number, "*potty holds the copy of number")
        self.assertEqual(past_number, number_address + INT_SIZE)
        self.assertEqual(past_tommy, tommy_address + config["pointer_size"])
        self.assertEqual(tommy, number_address)
        self.assertEqual(len({number_address, potty, hotty}), 3, "three distinct ints")
        self.assertNotIn(0, (potty, hotty))

    def test_each_line_leaves_in_one_write(self):
        if not config["strace"]:
            self.skipTest("needs strace")
        skip_under(self, ("wine",), "wine writes the program's output through descriptors of its own")
        result, writes, _ = traced()
        self.assertEqual(result.returncode, 0)
        carrying_bytes = [call for call in writes if re.search(r"= [1-9][0-9]*$", call)]  # WASI adds empty ones
        self.assertEqual(len(carrying_bytes), 13, "".join(writes))
        self.assertEqual(result.stdout.count(b"\n"), 13)

    def test_readme_sample_is_a_real_run(self):
        with open(README, encoding="utf-8") as f:
            sample = re.search(r"A run of the release build.*?\n```\n(.*?)```", f.read(), re.S).group(1)
        output = run().stdout.replace(config["eol"], b"\n")
        self.assertEqual(without_addresses(output).decode("ascii"), without_addresses(sample.encode()).decode())


class Arguments(unittest.TestCase):
    # Sizes stay within the Windows command line's 32767 characters.
    CASES = {
        "one option": ["--help"],
        "empty": [""],
        "very long": ["x" * 20000],
        "not UTF-8": [b"\xff\xfe\x80 \xc3(".decode("utf-8", "surrogateescape")],
        "thousands": [str(n) for n in range(3000)],
        "dashes and quotes": ["-", "--", "-v", "--version", "'\"", "a b"],
    }

    def test_arguments_change_nothing_but_addresses(self):
        baseline = run()
        self.assertEqual(baseline.returncode, 0)
        for name, args in self.CASES.items():
            with self.subTest(name):
                result = run(args)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr, b"")
                parse_report(self, result.stdout)
                self.assertEqual(without_addresses(result.stdout), without_addresses(baseline.stdout))


class StandardInput(unittest.TestCase):
    def test_an_open_pipe_does_not_hold_the_program(self):
        reader, writer = os.pipe()
        try:
            result = run(stdin=reader)
        finally:
            os.close(reader)
            os.close(writer)
        self.assertEqual(result.returncode, 0)
        parse_report(self, result.stdout)

    def test_input_is_left_unread(self):
        with tempfile.TemporaryFile() as data:
            data.write(b"42\n" * 1000)
            data.seek(0)
            result = run(stdin=data)
            self.assertEqual(result.returncode, 0)
            self.assertEqual(os.lseek(data.fileno(), 0, os.SEEK_CUR), 0, "standard input was read")


class WriteErrors(unittest.TestCase):
    def assert_write_error(self, result, reason):
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.replace(b"\r\n", b"\n"),
                         b"pointer-report: write error: " + reason + b"\n")

    def test_full_device(self):
        with open("/dev/full", "wb") as full:
            self.assert_write_error(run(stdout=full), b"No space left on device")

    def test_closed_output(self):
        skip_under(self, ("node",), "node opens /dev/null for a closed standard output before the module starts")
        result = run(stdout=None, preexec_fn=lambda: os.close(1))
        self.assert_write_error(result, b"Bad file descriptor")

    def test_output_that_fills_partway(self):
        skip_under(self, ("wine",), "the limit would fall on wine's own processes and files as well")
        limit = 100  # bytes: the report's third line crosses it

        def limit_file_size():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        with tempfile.TemporaryFile() as output:
            result = run(stdout=output, preexec_fn=limit_file_size)
            output.seek(0)
            written = output.read()
        self.assert_write_error(result, b"File too large")
        self.assertEqual(len(written), limit)
        self.assertTrue(written.startswith(b"The value of number is"), written)

    def test_reader_gone_with_sigpipe_ignored(self):
        reader, writer = os.pipe()
        os.close(reader)
        try:
            # Python ignores SIGPIPE; restore_signals=False passes that on to the program.
            result = run(stdout=writer, restore_signals=False)
        finally:
            os.close(writer)
        # The Windows C runtime reports a pipe being closed (ERROR_NO_DATA) as EINVAL.
        windows = config["eol"] == b"\r\n"
        self.assert_write_error(result, b"Invalid argument" if windows else b"Broken pipe")

    # (write that fails, its error, the reason printed, standard output on a terminal)
    ONE_FAILED_WRITE = {
        "the first line": (1, "ENOSPC", b"No space left on device", False),
        "the third line": (3, "ENOSPC", b"No space left on device", False),
        "the last line": (13, "EIO", b"Input/output error", False),
        "a long reason": (3, "EAGAIN", b"Resource temporarily unavailable", False),
        "on a terminal": (3, "ENOSPC", b"No space left on device", True),
    }

    def test_a_write_that_fails_once_ends_the_report(self):
        if not config["strace"]:
            self.skipTest("needs strace")
        skip_under(self, ("wine", "node"), "the emulator's own writes would take the injected failure")
        for name, (failing, error, reason, terminal) in self.ONE_FAILED_WRITE.items():
            with self.subTest(name):
                # Only that write fails; the ones after it would succeed.
                inject = ("-e", f"inject={WRITE_CALLS}:error={error}:when={failing}")
                if terminal:
                    result, writes, error_writes, output = on_terminal(*inject)
                    self.assertEqual(result.stderr, b"pointer-report: write error: " + reason + b"\n")
                    self.assertEqual(result.returncode, 1)
                else:
                    result, writes, error_writes = traced(*inject)
                    self.assert_write_error(result, reason)
                    output = result.stdout
                self.assertEqual(len(writes), failing, "".join(writes))
                self.assertEqual(output.count(b"\n"), failing - 1)
                self.assertEqual(len(error_writes), 1, "the error line in one write: " + "".join(error_writes))

    def test_reader_gone_with_sigpipe_default(self):
        skip_under(self, ("wine",), "Windows has no SIGPIPE: the write fails and is reported instead")
        skip_under(self, ("node",), "node ignores SIGPIPE for the module it runs")
        reader, writer = os.pipe()
        os.close(reader)
        try:
            result = run(stdout=writer)
        finally:
            os.close(writer)
        self.assertEqual(result.returncode, -signal.SIGPIPE)
        self.assertEqual(result.stderr, b"")


def emulator_of(command):
    """qemu, wine or node where one of them starts the program; None for a native build."""
    for word in command[:-1]:
        for emulator in ("qemu", "wine", "node"):
            if os.path.basename(word).startswith(emulator):
                return emulator
    return None


def main():
    argv = sys.argv[1:]
    split = argv.index("--") if "--" in argv else len(argv)
    ours, unittest_args = argv[:split], argv[split + 1:]
    program_at = ours.index("--program")
    options = dict(zip(ours[:program_at:2], ours[1:program_at:2]))
    config["program"] = ours[program_at + 1:]
    config["eol"] = {"LF": b"\n", "CRLF": b"\r\n"}[options["--line-ending"]]
    config["pointer_size"] = int(options["--pointer-size"])
    config["emulator"] = emulator_of(config["program"])
    config["strace"] = shutil.which("strace") is not None and subprocess.run(
        ["strace", "-o", os.devnull, "true"], capture_output=True).returncode == 0
    os.environ.setdefault("WINEDEBUG", "-all")
    unittest.main(argv=[sys.argv[0], "-v"] + unittest_args)


if __name__ == "__main__":
    main()
