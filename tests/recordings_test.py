#!/usr/bin/env python3
"""Unit tests of how tests/record_runs.py compares stored recordings with fresh ones: small
recordings written out here, and the faults that must fail the check. Needs no built program.
Usage: tests/recordings_test.py [unittest args]
"""
import unittest

from record_runs import compare

S390X_TEXT = (
    "The value of number is42\nThe value of &number is0x4002808204\n0x4002808208\n"
    "The value of *tommy is 42\nThe value of &tommy is 0x40028081f0\n"
    "0x40028081f8The value of tommy is 0x4002808204\n\nThe value of *potty is 42\n"
    "The value of potty is 0x4002808200\n\nThe value of *hotty is -7\n"
    "The value of hotty is 0x40028081fc\nHello world!\n")
# The same build another time, its stack 0x1000 bytes lower: only the distances matter.
S390X_TEXT_ELSEWHERE = S390X_TEXT.replace("0x4002808", "0x4002807")
WINDOWS_TEXT = (
    "The value of number is42\r\nThe value of &number is0x61f9dc\r\n0x61f9e0\r\n"
    "The value of *tommy is 42\r\nThe value of &tommy is 0x61f9e8\r\n"
    "0x61f9ecThe value of tommy is 0x61f9dc\r\n\r\nThe value of *potty is 42\r\n"
    "The value of potty is 0x61f9e0\r\n\r\nThe value of *hotty is -7\r\n"
    "The value of hotty is 0x61f9e4\r\nHello world!\r\n")


def recording(platform, preset, pointer_size, byte_order, stdout, found):
    return {"platform": platform, "preset": preset, "build": "debug (-g, not optimised), g++ 12.2.0",
            "flags": "-g", "ran": "under qemu-user", "recorded": "2026-12-15", "pointerSize": pointer_size,
            "byteOrder": byte_order, "stdout": stdout, "bytes": found, "bytesNote": "read by gdb",
            "nextRun": {"changed": [], "why": "Nothing moved the stack."}}


def stored_recordings():
    return [
        recording("Linux s390x", "s390x", 8, "big", S390X_TEXT,
                  {"number": "00 00 00 2a", "tommy": "00 00 00 40 02 80 82 04",
                   "potty-target": "00 00 00 2a", "hotty-target": "ff ff ff f9"}),
        recording("Windows x86", "release-windows32", 4, "little", WINDOWS_TEXT,
                  {"number": "2a 00 00 00", "tommy": "dc f9 61 00",
                   "potty-target": "2a 00 00 00", "hotty-target": "f9 ff ff ff"}),
    ]


def fresh_recordings():
    fresh = stored_recordings()
    fresh[0]["stdout"] = S390X_TEXT_ELSEWHERE
    fresh[0]["bytes"]["tommy"] = "00 00 00 40 02 80 72 04"
    fresh[0]["recorded"] = "2027-01-02"
    return fresh


def set_bytes(side, platform, name, value):
    side[platform]["bytes"][name] = value


class Compare(unittest.TestCase):
    def test_runs_elsewhere_in_memory_and_other_days_agree(self):
        self.assertEqual(compare(stored_recordings(), fresh_recordings()), [])

    def test_a_platform_without_bytes_agrees_with_one_without_bytes(self):
        stored, fresh = stored_recordings(), fresh_recordings()
        for side in (stored, fresh):
            side[1]["bytes"], side[1]["bytesNote"] = None, "Bytes were not recorded: no debugger."
        self.assertEqual(compare(stored, fresh), [])

    # (case, which side is changed, the change, words the one message must hold)
    FAULTS = [
        ("byte order flipped in the stored file", "stored",
         lambda r: r[0].update(byteOrder="little"), ["Linux s390x", "stored", "number's bytes"]),
        ("bytes stored lowest address last", "stored",
         lambda r: set_bytes(r, 1, "number", "00 00 00 2a"), ["Windows x86", "stored", "number's bytes"]),
        ("byte order changed in the build", "fresh",
         lambda r: r[1].update(byteOrder="big", bytes={"number": "00 00 00 2a", "tommy": "00 61 f9 dc",
                                                        "potty-target": "00 00 00 2a",
                                                        "hotty-target": "ff ff ff f9"}),
         ["Windows x86", "byte order was little, is now big"]),
        ("a distance changed", "fresh",
         lambda r: r[0].update(stdout=S390X_TEXT_ELSEWHERE.replace("potty is 0x4002807200", "potty is 0x4002807208")),
         ["Linux s390x", "potty (line 9) lay -4 bytes from &number, now +4"]),
        ("CR LF lost", "fresh",
         lambda r: r[1].update(stdout=WINDOWS_TEXT.replace("\r\n", "\n")),
         ["Windows x86", "line ends were CR LF, are now LF"]),
        ("CR LF lost on one line", "fresh",
         lambda r: r[1].update(stdout=WINDOWS_TEXT.replace("42\r\n", "42\n", 1)), ["Windows x86", "mixed"]),
        ("a byte changed", "fresh",
         lambda r: set_bytes(r, 1, "hotty-target", "f8 ff ff ff"), ["Windows x86", "this run", "hotty-target"]),
        ("tommy's bytes not the address it printed", "stored",
         lambda r: set_bytes(r, 0, "tommy", "00 00 00 40 02 80 82 00"), ["Linux s390x", "tommy's bytes"]),
        ("a byte too few", "stored",
         lambda r: set_bytes(r, 1, "potty-target", "2a 00 00"), ["Windows x86", "potty-target's bytes"]),
        ("bytes in capitals", "stored",
         lambda r: set_bytes(r, 1, "number", "2A 00 00 00"), ["Windows x86", "lowercase"]),
        ("bytes read before, none now", "fresh",
         lambda r: r[0].update(bytes=None, bytesNote="Bytes were not recorded: gdb ended."),
         ["Linux s390x", "has none: Bytes were not recorded: gdb ended."]),
        ("no bytes before, bytes now", "stored",
         lambda r: r[0].update(bytes=None, bytesNote="Bytes were not recorded: gdb ended."),
         ["Linux s390x", "the stored recording has none"]),
        ("no bytes and no reason", "stored", lambda r: r[0].update(bytes=None, bytesNote=""), ["no note"]),
        ("pointer size changed", "fresh", lambda r: r[0].update(pointerSize=4), ["pointer size was 8, is now 4"]),
        ("a line's words changed", "fresh",
         lambda r: r[1].update(stdout=WINDOWS_TEXT.replace("Hello world!", "Hello, world!")), ["line 13"]),
        ("a printed value changed", "fresh",
         lambda r: r[1].update(stdout=WINDOWS_TEXT.replace("*hotty is -7", "*hotty is -8"),
                               bytes=dict(r[1]["bytes"], **{"hotty-target": "f8 ff ff ff"})),
         ["Windows x86", "line 11 was 'The value of *hotty is -7', is now 'The value of *hotty is -8'"]),
        ("a line missing", "fresh",
         lambda r: r[0].update(stdout=S390X_TEXT_ELSEWHERE.replace("Hello world!\n", "")), ["12 lines"]),
        ("a platform missing", "fresh", lambda r: r.pop(), ["are not the ones recorded now"]),
        ("a second run no longer moves the stack", "fresh",
         lambda r: r[0].update(nextRun={"changed": [2, 3, 5, 6, 9, 12], "why": "It moved."}),
         ["Linux s390x", "a second run changed lines []"]),
        ("lines that change given as words", "stored",
         lambda r: r[0].update(nextRun={"changed": ["line 2"], "why": "It moved."}), ["nextRun"]),
        ("a key renamed", "stored", lambda r: r[0].update(note=r[0].pop("bytesNote")), ["keys"]),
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


if __name__ == "__main__":
    unittest.main()
