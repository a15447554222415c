#!/usr/bin/env python3
"""The docs check (tools/docs_from_recordings.py --check) on this tree, and on copies of it with
one fault each, which it must name: a recording renewed without --write, a screenshot retaken at
another step, the page rebuilt around another module, an address typed by hand. And the handout,
made and printed as docs/teaching.md says, on one A4 sheet."""
import json
import os
import re
import shlex
import shutil
import subprocess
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


PRINT_TOOLS = {"pandoc": "pandoc", "chromium": "chromium", "pdfinfo": "poppler-utils"}  # tool: Debian package
MISSING = [f"{tool} (Debian package {package})" for tool, package in PRINT_TOOLS.items() if not shutil.which(tool)]


@unittest.skipIf(MISSING, "cannot print the handout without " + ", ".join(MISSING))
class HandoutPrint(unittest.TestCase):
    def pages(self, handout):
        """The command docs/teaching.md gives, run on HANDOUT; then Chromium prints the page as the
        text says. -> (pages, page size) as pdfinfo reads them."""
        with open(os.path.join(ROOT, "docs", "teaching.md"), encoding="utf-8") as f:
            teaching = f.read().split("## The handout, printed", 1)[1]
        (command,) = re.findall(r"^pandoc docs/handout\.md .*$", teaching, re.M)
        self.assertIn("printed from Chromium on A4\nwith headers and footers off", teaching)
        with tempfile.TemporaryDirectory() as folder:
            words = shlex.split(command)
            words[1] = handout
            words[words.index("-o") + 1] = os.path.join(folder, "handout.html")
            subprocess.run(words, cwd=ROOT, check=True, capture_output=True)
            pdf = os.path.join(folder, "handout.pdf")
            # No sandbox: a file of this tree is printed, and the tests may run as root.
            subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-pdf-header-footer",
                            f"--user-data-dir={os.path.join(folder, 'profile')}", f"--print-to-pdf={pdf}",
                            "file://" + os.path.join(folder, "handout.html")],
                           check=True, capture_output=True, timeout=300)
            info = subprocess.run(["pdfinfo", pdf], check=True, capture_output=True, text=True).stdout
        return (int(re.search(r"^Pages:\s+(\d+)$", info, re.M).group(1)),
                re.search(r"^Page size:.*\((\w+)\)$", info, re.M).group(1))

    def test_the_handout_fits_one_a4_sheet_and_a_longer_one_would_not(self):
        with open(os.path.join(ROOT, "docs", "handout.md"), encoding="utf-8") as f:
            text = f.read()
        with tempfile.TemporaryDirectory() as folder:
            longer = os.path.join(folder, "longer.md")
            with open(longer, "w", encoding="utf-8") as f:  # a second page's worth of questions
                f.write(text + "".join(f"\n{n}. Another question? ______________\n" for n in range(8, 40)))
            cases = {"docs/handout.md": (os.path.join(ROOT, "docs", "handout.md"), True),
                     "the handout and 32 more questions": (longer, False)}  # handout: (file, fits one sheet?)
            for name, (handout, fits) in cases.items():
                with self.subTest(name):
                    pages, size = self.pages(handout)
                    self.assertEqual((pages == 1, size), (fits, "A4"), f"{pages} pages")


if __name__ == "__main__":
    unittest.main(verbosity=2)
