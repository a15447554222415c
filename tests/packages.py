#!/usr/bin/env python3
"""Checks what users receive: the packages of a release build, its hardening, and that a
second build of the same sources gives the same bytes.

Usage: packages.py --linux DIR --windows DIR --web DIR [--again-linux DIR --again-windows DIR --again-web DIR]
                   [--release-folder DIR] [-- unittest args]
Each DIR is a build directory in which the release preset's packages, or the web preset's page, were made;
the release folder is the one the release-all preset makes.
"""
import glob
import gzip
import hashlib
import io
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
config = {}


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        return re.search(rf"^{name}:\w+=(.*)$", f.read(), re.M).group(1)


def packages(build, pattern="pointer-report*"):
    found = sorted(path for path in glob.glob(os.path.join(build, pattern))
                   if re.search(r"\.(deb|tar\.gz|zip)$|-[0-9.]+\.html$", path))
    assert found, f"no packages in {build}"
    return found


# What README links to, installed beside it in every package: text (CR LF in the .zip) and files
# that go as they are.
LEARNER_TEXT = ["docs/worksheet.md", "docs/going-further.md", "docs/teaching.md", "docs/handout.md",
                "docs/building.md", "examples/report.cpp", "examples/print_pointers.cpp", "examples/by_value.cpp",
                "examples/null_pointer.cpp"]
LEARNER_FILES = ["docs/browser-page.png", "docs/browser-page-s390x.png", "docs/browser-page-step.png",
                 "docs/pointer-report.html"]
DOC = "share/doc/pointer-report/"


def only(build, suffix):
    (path,) = [p for p in packages(build) if p.endswith(suffix)]
    return path


def deb(name):
    """The .deb of the package called name, of those the Linux build made."""
    (path,) = [p for p in packages(config["linux"]) if re.search(rf"/{name}_[^/_]+_[^/_]+\.deb$", p)]
    return path


def lab_files():
    """The lab's files as the Linux build made them, by their path in the lab's folder."""
    lab = os.path.join(config["linux"], "lab")
    return sorted(os.path.relpath(os.path.join(d, f), lab) for d, _, fs in os.walk(lab) for f in fs)


def unpack(package, root):
    """Unpacks an archive or a .deb (dpkg -x) into root, as a user or dpkg would."""
    if package.endswith(".deb"):
        run("dpkg-deb", "-x", package, root)
    elif package.endswith(".zip"):
        with zipfile.ZipFile(package) as archive:
            archive.extractall(root)
    else:
        with tarfile.open(package) as tar:
            tar.extractall(root)


def lab_link(page):
    """Where the page's link to the lab leads, from the page's own folder."""
    with open(page, encoding="utf-8") as f:
        (target,) = re.findall(r'<a href="([^"]+)">the lab</a>', f.read())
    return os.path.normpath(os.path.join(os.path.dirname(page), target))


def copyright_line():
    with open(os.path.join(ROOT, "LICENSE")) as f:
        return re.search(r"^Copyright .*$", f.read(), re.M).group(0)


def assert_gzip_n9(test, data, name):
    """gzip -9n: no original name, no time stamp, maximum compression."""
    test.assertEqual(data[:2], b"\x1f\x8b", name)
    test.assertEqual(data[3] & 0x08, 0, f"{name} records a file name")
    test.assertEqual(data[4:8], b"\0\0\0\0", f"{name} records a time")
    test.assertEqual(data[8], 2, f"{name} is not compressed with -9")


def assert_thirteen_lines(test, program):
    output = subprocess.run([program], check=True, capture_output=True).stdout
    test.assertEqual(output.count(b"\n"), 13)
    test.assertTrue(output.endswith(b"Hello world!\n"))


class Debian(unittest.TestCase):
    def setUp(self):
        self.deb = deb("pointer-report")

    def test_lintian_finds_no_error_or_warning(self):
        for package in (self.deb, deb("pointer-report-lab")):
            with self.subTest(os.path.basename(package)):
                result = subprocess.run(["lintian", "--pedantic", "-I", "-E", "--fail-on", "error,warning", package],
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertNotRegex(result.stdout, r"(?m)^[EW]: ")

    def test_lab_is_its_own_package_for_every_architecture_suggested_by_the_program(self):
        lab = deb("pointer-report-lab")
        self.assertEqual(run("dpkg-deb", "-f", lab, "Architecture").strip(), "all")
        self.assertEqual(run("dpkg-deb", "-f", lab, "Depends").strip(), "")
        version = cache_value(config["linux"], "CMAKE_PROJECT_VERSION")
        self.assertEqual(run("dpkg-deb", "-f", self.deb, "Suggests").strip(), f"pointer-report-lab (= {version})")
        with tempfile.TemporaryDirectory() as root:
            run("dpkg-deb", "-x", lab, root)
            files = sorted(os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(root) for f in fs)
            self.assertEqual(files, sorted(["usr/share/doc/pointer-report-lab/changelog.gz",
                                            "usr/share/doc/pointer-report-lab/copyright",
                                            "usr/share/lintian/overrides/pointer-report-lab"]
                                           + ["usr/share/pointer-report/lab/" + name for name in lab_files()]))
            with open(os.path.join(root, "usr/share/doc/pointer-report-lab/changelog.gz"), "rb") as f:
                assert_gzip_n9(self, f.read(), "the lab's changelog.gz")

    def test_files_and_their_forms(self):
        with tempfile.TemporaryDirectory() as root:
            run("dpkg-deb", "-x", self.deb, root)
            files = sorted(os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(root) for f in fs)
            self.assertEqual(files, sorted([
                "usr/bin/pointer-report",
                "usr/share/doc/pointer-report/docs/lab",
                "usr/share/doc/pointer-report/README.md",
                "usr/share/doc/pointer-report/changelog.gz",
                "usr/share/doc/pointer-report/copyright",
                "usr/share/lintian/overrides/pointer-report",
                "usr/share/man/man1/pointer-report.1.gz",
            ] + ["usr/" + DOC + name for name in LEARNER_TEXT + LEARNER_FILES]))
            for page in ("usr/share/doc/pointer-report/changelog.gz", "usr/share/man/man1/pointer-report.1.gz"):
                with open(os.path.join(root, page), "rb") as f:
                    assert_gzip_n9(self, f.read(), page)
            with open(os.path.join(root, "usr/share/doc/pointer-report/copyright")) as f:
                copyright_file = f.read()
            self.assertTrue(copyright_file.startswith(
                "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
            self.assertIn("\nLicense: Expat\n Permission is hereby granted", copyright_file)
            program = os.path.join(root, "usr/bin/pointer-report")
            sections = run("readelf", "-SW", program)
            self.assertNotRegex(sections, r"\s\.comment\s")
            self.assertNotRegex(sections, r"\s\.note\s")
            assert_thirteen_lines(self, program)
            self.assertIn("pointer-report: write error:",
                          run("man", "-l", "-P", "cat", os.path.join(root, "usr/share/man/man1/pointer-report.1.gz")))

    def test_maintainer_comes_from_the_packager(self):
        if not {"DEBFULLNAME", "DEBEMAIL"} <= set(os.environ):
            self.skipTest("DEBFULLNAME and DEBEMAIL name the packager the .deb was built for")
        control = run("dpkg-deb", "-f", self.deb, "Maintainer").strip()
        self.assertEqual(control, f"{os.environ['DEBFULLNAME']} <{os.environ['DEBEMAIL']}>")


class Archives(unittest.TestCase):
    def test_tarball_carries_the_license_beside_the_readme(self):
        with tarfile.open(only(config["linux"], ".tar.gz")) as tar:
            names = {re.sub(r"^[^/]+/", "", member.name) for member in tar if member.isfile()}
            self.assertEqual(names, {"bin/pointer-report", DOC + "README.md", DOC + "LICENSE",
                                     "share/man/man1/pointer-report.1.gz"}
                             | {DOC + name for name in LEARNER_TEXT + LEARNER_FILES}
                             | {"share/pointer-report/lab/" + name for name in lab_files()})
            self.assertTrue(all(member.mode == 0o755 for member in tar if member.isdir()))

    def test_zip_holds_what_windows_users_can_read(self):
        with zipfile.ZipFile(only(config["windows"], ".zip")) as archive:
            files = {re.sub(r"^[^/]+/", "", name): name for name in archive.namelist() if not name.endswith("/")}
            lab_texts = ["docs/lab/" + name for name in lab_files() if name.endswith(".txt")]
            self.assertEqual(set(files), {"bin/pointer-report.exe", "README.txt", "LICENSE.txt"}
                             | set(LEARNER_TEXT + LEARNER_FILES) | {"docs/lab/" + name for name in lab_files()})
            for text in ["README.txt", "LICENSE.txt"] + LEARNER_TEXT + lab_texts:
                content = archive.read(files[text])
                self.assertGreater(content.count(b"\r\n"), 10, text)
                self.assertEqual(content.count(b"\n"), content.count(b"\r\n"), f"{text} has a bare LF")
            self.assertRegex(archive.read(files["README.txt"]).decode(), r"Command\s+Prompt", "how to start it")
            self.assertIn(copyright_line().encode(), archive.read(files["LICENSE.txt"]))
            executable = archive.read(files["bin/pointer-report.exe"])
        self.assert_version_resource(executable)

    def assert_version_resource(self, executable):
        version = cache_value(config["windows"], "CMAKE_PROJECT_VERSION")
        expected = {
            "ProductName": "pointer-report",
            "FileDescription": cache_value(config["windows"], "CMAKE_PROJECT_DESCRIPTION"),
            "FileVersion": version,
            "ProductVersion": version,
            "LegalCopyright": copyright_line(),
        }
        for key, value in expected.items():
            with self.subTest(key):
                self.assertEqual(version_string(executable, key), value)
        fixed = executable.find(b"\xbd\x04\xef\xfe")  # VS_FIXEDFILEINFO's signature
        self.assertGreater(fixed, 0, "no fixed file information")
        high, low = (int.from_bytes(executable[fixed + at:fixed + at + 4], "little") for at in (8, 12))
        self.assertEqual(f"{high >> 16}.{high & 0xffff}.{low >> 16}", version)


def documents(package):
    """The files a package puts beside its README, by their path from the README's folder."""
    if package.endswith(".zip"):
        with zipfile.ZipFile(package) as archive:
            return {re.sub(r"^[^/]+/", "", name): archive.read(name)
                    for name in archive.namelist() if not name.endswith("/")}
    if package.endswith(".tar.gz"):
        with tarfile.open(package) as tar:
            members = {re.sub(r"^[^/]+/", "", member.name): member for member in tar if member.isfile()}
            return {name[len(DOC):]: tar.extractfile(member).read()
                    for name, member in members.items() if name.startswith(DOC)}
    with tempfile.TemporaryDirectory() as root:
        run("dpkg-deb", "-x", package, root)
        folder = os.path.join(root, "usr", DOC)
        found = {}
        for directory, _, names in os.walk(folder):
            for name in names:
                path = os.path.join(directory, name)
                if os.path.islink(path):
                    continue  # the link to the lab, from the lab's own package
                with open(path, "rb") as f:
                    found[os.path.relpath(path, folder)] = f.read()
        return found


class LearnerDocuments(unittest.TestCase):
    def setUp(self):
        self.packages = [deb("pointer-report"), only(config["linux"], ".tar.gz"),
                         only(config["windows"], ".zip")]

    def test_every_link_in_the_readme_and_its_documents_leads_to_a_file_in_the_package(self):
        for package in self.packages:
            files = documents(package)
            readers = [name for name in files if re.search(r"(^README\.(md|txt)|\.md)$", name)]
            self.assertTrue(any(name.startswith("README") for name in readers), sorted(files))
            for reader in readers:
                text = files[reader].decode("utf-8")
                for target in re.findall(r"\]\(([^)\s]+)\)", text):
                    if re.match(r"[a-z]+:|#", target):
                        continue
                    path = os.path.normpath(os.path.join(os.path.dirname(reader), target.split("#")[0]))
                    with self.subTest(package=os.path.basename(package), document=reader, link=target):
                        self.assertIn(path, sorted(files))

    def test_documents_are_the_sources(self):
        for package in self.packages:
            files = documents(package)
            windows = package.endswith(".zip")
            for name in LEARNER_TEXT + LEARNER_FILES:
                with self.subTest(package=os.path.basename(package), file=name):
                    with open(os.path.join(ROOT, name), "rb") as f:
                        source = f.read()
                    installed = files[name]
                    if windows and name in LEARNER_TEXT:
                        self.assertEqual(installed.count(b"\n"), installed.count(b"\r\n"), "a bare LF")
                        installed = installed.replace(b"\r\n", b"\n").replace(b"](../README.txt)",
                                                                              b"](../README.md)")
                    self.assertTrue(installed == source, "differs from the source")


class LabBesideThePage(unittest.TestCase):
    """The page's link to lab/lab.html leads to the lab wherever a package puts the page."""

    def layouts(self, root):
        """Each layout a learner gets, unpacked or installed into root: its name, page and packages."""
        version = cache_value(config["linux"], "CMAKE_PROJECT_VERSION")
        page = f"usr/{DOC}docs/pointer-report.html"
        return [
            ("both .debs installed", page, [deb("pointer-report"), deb("pointer-report-lab")]),
            (".tar.gz", f"pointer-report-{version}-Linux/share/doc/pointer-report/docs/pointer-report.html",
             [only(config["linux"], ".tar.gz")]),
            ("Windows .zip", f"pointer-report-{version}-win32/docs/pointer-report.html", [only(config["windows"], ".zip")]),
        ]

    def test_the_link_leads_to_the_lab_in_every_package(self):
        with open(os.path.join(config["linux"], "lab", "lab.html"), "rb") as f:
            built = f.read()
        with tempfile.TemporaryDirectory() as top:
            for at, (name, page, packages) in enumerate(self.layouts(top)):
                with self.subTest(name):
                    root = os.path.join(top, str(at))
                    for package in packages:
                        unpack(package, root)
                    lab = lab_link(os.path.join(root, page))
                    self.assertTrue(lab.endswith("/lab/lab.html"), lab)
                    self.assertTrue(os.path.isfile(lab), f"the page's link leads nowhere: {lab}")
                    with open(lab, "rb") as f:
                        self.assertTrue(f.read() == built, f"{lab} is not the lab's page")

    def test_the_page_alone_names_where_the_lab_comes_from(self):
        # The program's .deb without the lab's: the link leads nowhere, and the page says why.
        version = cache_value(config["linux"], "CMAKE_PROJECT_VERSION")
        with tempfile.TemporaryDirectory() as root:
            unpack(deb("pointer-report"), root)
            page = os.path.join(root, "usr", DOC, "docs", "pointer-report.html")
            self.assertFalse(os.path.exists(lab_link(page)))
            with open(page, encoding="utf-8") as f:
                text = re.sub(r"\s+", " ", re.sub(r"<[^>]+>", "", f.read()))
            self.assertIn("install the package pointer-report-lab", text)
            self.assertIn(f"ask your teacher for pointer-report-lab-{version}.zip and unpack it beside this page", text)

    def test_the_one_file_page_finds_the_lab_zip_unpacked_beside_it(self):
        version = cache_value(config["linux"], "CMAKE_PROJECT_VERSION")
        with tempfile.TemporaryDirectory() as root:
            page = os.path.join(root, f"pointer-report-{version}.html")
            with open(os.path.join(config["web"], os.path.basename(page)), "rb") as f, open(page, "wb") as g:
                g.write(f.read())
            unpack(os.path.join(config["linux"], f"pointer-report-lab-{version}.zip"), root)
            self.assertTrue(os.path.isfile(lab_link(page)))

    def test_the_lab_compiles_and_runs_the_original_main_in_chromium(self):
        # One run each where the lab's files come from another package or from Windows' text.
        with tempfile.TemporaryDirectory() as top:
            for at, (name, page, packages) in enumerate(self.layouts(top)):
                if name == ".tar.gz":
                    continue  # the same files as the .debs', laid out the same
                with self.subTest(name):
                    root = os.path.join(top, str(at))
                    for package in packages:
                        unpack(package, root)
                    # A hang is stopped here; a slow compile on a loaded machine takes minutes.
                    result = subprocess.run(["node", os.path.join(ROOT, "web/tests/lab-installed.mjs"),
                                             "--page", os.path.join(root, page)],
                                            capture_output=True, text=True, timeout=1500)
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


class ReleaseFolder(unittest.TestCase):
    def setUp(self):
        if "release_folder" not in config:
            self.skipTest("no release folder given")
        self.folder = config["release_folder"]

    def test_sha256sums_verifies_every_file(self):
        result = subprocess.run(["sha256sum", "--strict", "-c", "SHA256SUMS"], cwd=self.folder,
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        listed = re.findall(r"(?m)^(\S+): OK$", result.stdout)
        self.assertEqual(sorted(listed), sorted(set(os.listdir(self.folder)) - {"SHA256SUMS"}))

    def test_holds_every_release_file_and_a_note_naming_each(self):
        version = cache_value(config["linux"], "CMAKE_PROJECT_VERSION")
        expected = {os.path.basename(p) for p in packages(config["linux"]) + packages(config["windows"])}
        expected.add(f"pointer-report-{version}.html")
        self.assertEqual(set(os.listdir(self.folder)), expected | {"SHA256SUMS", "WHICH-FILE-FOR-WHOM.txt"})
        with open(os.path.join(self.folder, "WHICH-FILE-FOR-WHOM.txt"), "rb") as f:
            note = f.read()
        self.assertEqual(note.count(b"\n"), note.count(b"\r\n"), "a bare LF")
        for name in expected | {"SHA256SUMS"}:
            self.assertIn(name.encode(), note)


def version_string(executable, key):
    """The value of a version resource's string: UTF-16, after its key and 32-bit alignment."""
    at = executable.find((key + "\0").encode("utf-16-le"))
    if at < 0:
        return None
    at += 2 * (len(key) + 1)
    while executable[at:at + 2] == b"\0\0":
        at += 2
    end = at
    while executable[end:end + 2] != b"\0\0":
        end += 2
    return executable[at:end].decode("utf-16-le")


class Checksums(unittest.TestCase):
    def test_every_package_has_its_sha256(self):
        for package in packages(config["linux"]) + packages(config["windows"]) + packages(config["web"]):
            with self.subTest(os.path.basename(package)):
                with open(package + ".sha256") as f:
                    recorded, name = f.read().split()
                self.assertEqual(name, os.path.basename(package))
                with open(package, "rb") as f:
                    self.assertEqual(recorded, hashlib.sha256(f.read()).hexdigest())


class Hardening(unittest.TestCase):
    def setUp(self):
        self.program = os.path.join(config["linux"], "pointer-report")

    def test_linux_binary_is_static_pie_with_full_relro_and_no_executable_stack(self):
        header, segments, dynamic = (run("readelf", option, "-W", self.program) for option in ("-h", "-l", "-d"))
        self.assertRegex(header, r"Type:\s+DYN ", "position independent")
        self.assertNotIn("INTERP", segments, "needs no dynamic loader")
        self.assertNotIn("(NEEDED)", dynamic, "needs no shared library")
        self.assertIn("GNU_RELRO", segments)
        self.assertRegex(dynamic, r"\(FLAGS\)\s+BIND_NOW")
        self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags: NOW PIE")
        self.assertRegex(segments, r"GNU_STACK(\s+\S+){5}\s+RW\s", "stack not executable")

    def test_program_functions_have_stack_protector_and_branch_targets(self):
        main = run("objdump", "-d", "--no-show-raw-insn", "--disassemble=main", self.program)
        self.assertRegex(main, r"<main>:\s+\S+\s+endbr64", "-fcf-protection")
        self.assertIn("__stack_chk_fail", main, "-fstack-protector-strong")

    def test_binary_carries_no_cet_property_as_documented(self):
        # -fcf-protection marks our own functions, but the linked binary is marked for IBT and
        # SHSTK only when every object in it is, and the system's static C library is not: so
        # the kernel enforces neither. docs/building.md says so; this keeps that true.
        notes = run("readelf", "-nW", self.program)
        self.assertNotRegex(notes, r"x86 feature:.*\b(IBT|SHSTK)\b",
                            "the binary now carries a CET property: docs/building.md must say so")

    def test_windows_executable_has_stack_protector_manifest_and_no_seh(self):
        executable = os.path.join(config["windows"], "pointer-report.exe")
        main = run("i686-w64-mingw32-objdump", "-d", "--no-show-raw-insn", executable)
        main = re.search(r"^[0-9a-f]+ <_main>:\n(.*?)\n\n", main, re.M | re.S).group(1)
        self.assertIn("___stack_chk_fail", main, "-fstack-protector-strong")
        headers = run("i686-w64-mingw32-objdump", "-p", executable)
        self.assertRegex(headers, r"DLL Name: (?i:kernel32\.dll)")
        self.assertNotRegex(headers, r"DLL Name: (?i:libssp)", "libssp is linked statically")

        with open(executable, "rb") as f:
            manifest = re.search(rb"<assembly .*?</assembly>", f.read(), re.S).group(0).decode()
        self.assertRegex(manifest, r'<requestedExecutionLevel level="asInvoker" uiAccess="false"/>')
        windows_7_to_11 = {"35138b9a-5d96-4fbd-8e2d-a2440225f93a", "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",
                           "1f676c76-80e1-4239-95bb-83d0f6d0da78", "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"}
        self.assertEqual(set(re.findall(r'<supportedOS Id="\{([0-9a-f-]+)\}"/>', manifest)), windows_7_to_11)

        # NO_SEH promises that no structured exception handler lives in the image. On 32-bit
        # Windows a handler is registered by linking a frame into the chain whose head is at
        # %fs:0; the only use of %fs in the code may be reading the thread's own block at
        # %fs:0x18, and no SJLJ unwinder may be linked in.
        self.assertIn("NO_SEH", headers)
        code = run("i686-w64-mingw32-objdump", "-d", "--no-show-raw-insn", executable)
        uses_of_fs = re.findall(r"^.*%fs:.*$", code, re.M)
        self.assertTrue(all(re.search(r"\bmov\s+%fs:0x18,%e[a-d]x$", use) for use in uses_of_fs), uses_of_fs)
        self.assertNotIn("_Unwind_SjLj_Register", run("i686-w64-mingw32-nm", executable))

    def test_compiled_with_fortify_source(self):
        commands = run("ninja", "-C", config["linux"], "-t", "commands", "pointer-report")
        compiles = [line for line in commands.splitlines() if " -c " in line]
        self.assertTrue(compiles)
        for line in compiles:
            self.assertIn("-D_FORTIFY_SOURCE=2", line)
            self.assertRegex(line, r" -O[123s] ", "fortify needs optimisation")

    def test_windows_executable_keeps_aslr_and_dep(self):
        headers = run("i686-w64-mingw32-objdump", "-p", os.path.join(config["windows"], "pointer-report.exe"))
        self.assertIn("DYNAMIC_BASE", headers)
        self.assertIn("NX_COMPAT", headers)


class Reproducible(unittest.TestCase):
    def test_a_second_build_gives_the_same_bytes(self):
        if "again_linux" not in config:
            self.skipTest("no second build given")
        for first, again in ((config["linux"], config["again_linux"]), (config["windows"], config["again_windows"]),
                             (config["web"], config["again_web"])):
            for package in packages(first):
                with self.subTest(os.path.basename(package)):
                    with open(package, "rb") as f, open(os.path.join(again, os.path.basename(package)), "rb") as g:
                        self.assertTrue(f.read() == g.read(), f"{package} differs from its second build")


def main():
    argv = sys.argv[1:]
    split = argv.index("--") if "--" in argv else len(argv)
    options, unittest_args = argv[:split], argv[split + 1:]
    for name, value in zip(options[::2], options[1::2]):
        config[name.lstrip("-").replace("-", "_")] = os.path.abspath(value)
    unittest.main(argv=[sys.argv[0], "-v"] + unittest_args)


if __name__ == "__main__":
    main()
