#!/usr/bin/env python3
"""The docs check (tools/docs_from_recordings.py --check) on this tree, and on copies of it with
one fault each, which it must name: a recording renewed without --write, a screenshot retaken at
another step, the page rebuilt around another module, an address typed by hand."""
import json
import os
import shutil
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import docs_from_recordings  # noqa: E402


class DocsCheck(unittest.TestCase):
    def test_the_committed_documents_are_what_the_recordings_make(self):
        self.assertEqual(docs_from_recordings.faults(), [])

    def copy(self, scratch):
        for document in docs_from_recordings.DOCUMENTS + ["web/recordings.json", "tools/example-runs.json",
                                                          "docs/screenshots.json", "docs/pointer-report.html"]:
            os.makedirs(os.path.dirname(os.path.join(scratch, document)), exist_ok=True)
            shutil.copy(os.path.join(ROOT, document), os.path.join(scratch, document))

    def edit_json(self, path, change):
        with open(path) as f:
            data = json.load(f)
        change(data)
        with open(path, "w") as f:
            json.dump(data, f)

    def test_each_fault_is_named(self):
        def renew_recording(data):  # the Windows run, as if recorded again at another address
            (windows,) = [run for run in data if run["preset"] == "release-windows32"]
            windows["stdout"] = windows["stdout"].replace("0x", "0x1")

        def retake_screenshot(data):  # the picture retaken one step further on
            data["docs/browser-page-step.png"]["step"] += 1

        def rebuild_the_page(scratch):  # another module in the page than the one whose run is recorded
            path = os.path.join(scratch, "docs/pointer-report.html")
            with open(path) as f:
                page = f.read()
            with open(path, "w") as f:
                f.write(page.replace('id="program-module">AGFzbQ', 'id="program-module">AGFzbR', 1))

        def type_an_address(scratch):
            with open(os.path.join(scratch, "docs/worksheet.md"), "a") as f:
                f.write("\nFor example `0x7ffd1f6b8c80`.\n")

        cases = {  # fault -> (how it is made, what the check must say)
            "a recorded address changed": (
                lambda s: self.edit_json(os.path.join(s, "web/recordings.json"), renew_recording),
                "docs/going-further.md: generated blocks not what the recordings make: platforms"),
            "a caption's step changed": (
                lambda s: self.edit_json(os.path.join(s, "docs/screenshots.json"), retake_screenshot),
                "docs/teaching.md: generated blocks not what the recordings make: step-picture"),
            "the page rebuilt": (rebuild_the_page, "tools/example-runs.json: the live run is not of"),
            "an address typed by hand": (
                type_an_address, "docs/worksheet.md:"),
        }
        for name, (make, said) in cases.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as scratch:
                self.copy(scratch)
                make(scratch)
                found = docs_from_recordings.faults(scratch)
                self.assertTrue(any(fault.startswith(said) for fault in found), found)


if __name__ == "__main__":
    unittest.main(verbosity=2)
