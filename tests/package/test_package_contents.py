"""The release archive's files, checked as unpacked from the archive (not in
the build tree): the right names, a README that Notepad shows properly, and
programs that are 32-bit, static (no MinGW runtime DLLs) and carry their
manifests, icon and version."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import package_archive as package

OBJDUMP = os.environ.get("SONVIRE_OBJDUMP", "i686-w64-mingw32-objdump")
WINDRES = os.environ.get("SONVIRE_WINDRES", "i686-w64-mingw32-windres")

# DLLs that every Windows has; anything else (libstdc++-6, libgcc_s_dw2-1,
# libwinpthread-1, ...) would be missing on a user's machine.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "comdlg32.dll", "ole32.dll",
               "oleaut32.dll", "shell32.dll", "winmm.dll", "advapi32.dll", "msvcrt.dll", "psapi.dll"}

# Subsystem per program: the three programs are GUI programs (no console
# window), the decoder is a Command Prompt tool.
SUBSYSTEMS = {"sonvire.exe": "Windows GUI", "Kestrum.exe": "Windows GUI", "Lorvant.exe": "Windows GUI",
              "kestrum-decode.exe": "Windows CUI"}

# (common controls 6 asked for, icon group 101, aware of each screen's DPI)
# per program that has a manifest.
RESOURCES = {"sonvire.exe": (True, True, True), "Kestrum.exe": (True, False, True),
             "Lorvant.exe": (False, False, False)}

IMAGE_FILE_DLL = 0x2000

# What the README must tell a Windows user about.
README_TOPICS = ("sonvire.exe", "Kestrum.exe", "Lorvant.exe", "kestrum-decode.exe", "sonvire-gain.dll",
                 "shell:startup", "Program Files", "config.ini", "kestrum.dat", "sonvire-gain.ini",
                 '"..."', '"C"', "Bypass", "kestrum-decode kestrum.dat", '"Icon in the notification area"',
                 "Sample Rate", '"Device\'s rate"')


def tool_output(*command):
    done = subprocess.run(command, capture_output=True, text=True, errors="replace")
    if done.returncode != 0:
        raise AssertionError("%s: %s" % (" ".join(command), done.stderr.strip()))
    return done.stdout


def header_field(dump, name):
    """A field of objdump -p's header listing: its value, or its meaning in
    brackets where objdump gives one ("Magic 010b (PE32)" gives "PE32")."""
    found = re.search(r"^%s\s+(\S+)(?:\s+\((.*)\))?$" % name, dump, re.M)
    if not found:
        raise AssertionError("objdump -p shows no %s" % name)
    return found.group(2) or found.group(1)


class PackageContents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.mkdtemp(prefix="package-contents-", dir=os.environ.get("SONVIRE_PACKAGE_WORK"))
        cls.names = package.unpack(cls.directory)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.directory)

    def path(self, name):
        return os.path.join(self.directory, name)

    def test_the_archive_holds_the_release_files_side_by_side(self):
        self.assertEqual(sorted(self.names), sorted(package.ENTRIES))

    def test_the_readme_has_windows_line_ends_the_version_and_each_topic(self):
        with open(self.path(package.README), "rb") as readme:
            data = readme.read()
        self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), "a line ends in LF alone")
        self.assertEqual(data.count(b"\r"), data.count(b"\r\n"), "a line ends in CR alone")
        self.assertTrue(data.endswith(b"\r\n"), "the last line has no line end")
        text = data.decode("ascii")
        self.assertTrue(text.startswith("Sonvire %s for Windows\r\n" % package.project_version()))
        for topic in README_TOPICS:
            with self.subTest(topic=topic):
                self.assertIn(topic, text)

    def test_every_program_and_the_plugin_is_32_bit_and_imports_only_system_dlls(self):
        for name in package.PROGRAMS + (package.PLUGIN,):
            with self.subTest(file=name):
                dump = tool_output(OBJDUMP, "-p", self.path(name))
                self.assertIn("file format pei-i386", dump.split("\n", 3)[1])
                self.assertEqual(header_field(dump, "Magic"), "PE32")
                imports = {dll.lower() for dll in re.findall(r"DLL Name: (\S+)", dump)}
                self.assertIn("kernel32.dll", imports)
                self.assertLessEqual(imports, SYSTEM_DLLS, "not a system DLL: %s" % (imports - SYSTEM_DLLS))

    def test_each_program_has_its_subsystem(self):
        for name, subsystem in SUBSYSTEMS.items():
            with self.subTest(program=name):
                dump = tool_output(OBJDUMP, "-p", self.path(name))
                self.assertEqual(header_field(dump, "Subsystem"), subsystem)

    def test_the_plugin_is_a_dll_that_exports_the_winamp_dsp_entry(self):
        dump = tool_output(OBJDUMP, "-p", self.path(package.PLUGIN))
        self.assertTrue(int(header_field(dump, "Characteristics"), 16) & IMAGE_FILE_DLL)
        self.assertRegex(dump, r"\[\s*\d+\] winampDSPGetHeader2\n")

    def test_each_program_carries_its_manifest_icon_and_version(self):
        major, minor, patch = package.project_version().split(".")
        for name, (common_controls, icon, dpi_aware) in RESOURCES.items():
            with self.subTest(program=name):
                resources = tool_output(WINDRES, "-i", self.path(name), "-O", "rc")
                manifest = re.search(r"^1 24 /\* RT_MANIFEST \*/\nBEGIN\n(.*?)^END$", resources, re.M | re.S)
                self.assertIsNotNone(manifest, "no manifest resource 1")
                self.assertIn('level=""asInvoker""', manifest.group(1))
                self.assertEqual('name=""Microsoft.Windows.Common-Controls"" version=""6.0.0.0""'
                                 in manifest.group(1), common_controls)
                self.assertEqual(">PerMonitorV2, PerMonitor</dpiAwareness>" in manifest.group(1), dpi_aware)
                self.assertEqual(bool(re.search(r"^101 14 /\* RT_GROUP_ICON \*/$", resources, re.M)), icon)
                self.assertRegex(resources, r"\n\s*FILEVERSION %s, %s, %s, 0\n" % (major, minor, patch))


if __name__ == "__main__":
    unittest.main()
