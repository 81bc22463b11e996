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
CXX = os.environ.get("SONVIRE_CXX", "i686-w64-mingw32-g++-posix")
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

# Lines of each library's notice that NOTICES.txt must hold, by the library
# a static link takes the code from.
NOTICE_LINES = {
    "winpthreads": ("Copyright (c) 2011 mingw-w64 project", "(C) 2010 Lockless Inc."),
    "MinGW-w64 runtime": ("MinGW-w64 runtime licensing",
                          "Copyright (c) 2009, 2010, 2011, 2012, 2013 by the mingw-w64 project",
                          "Copyright (C) 1997, 1998, 1999, 2000, 2001 by Lucent Technologies",
                          "Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved."),
    "GCC runtime": ("GCC RUNTIME LIBRARY EXCEPTION", "Version 3.1, 31 March 2009"),
    "libstdc++": ("GCC RUNTIME LIBRARY EXCEPTION", "Hewlett-Packard Company", "Silicon Graphics Computer Systems, Inc."),
}

# What the README must tell a Windows user about.
README_TOPICS = ("sonvire.exe", "Kestrum.exe", "Lorvant.exe", "kestrum-decode.exe", "sonvire-gain.dll",
                 "shell:startup", "Program Files", "config.ini", "kestrum.dat", "sonvire-gain.ini",
                 '"..."', '"C"', "Bypass", "kestrum-decode kestrum.dat", '"Icon in the notification area"',
                 "Sample Rate", '"Device\'s rate"', "LICENSE.txt", "NOTICES.txt", "kestrum-new.dat")


def tool_output(*command):
    done = subprocess.run(command, capture_output=True, text=True, errors="replace")
    if done.returncode != 0:
        raise AssertionError("%s: %s" % (" ".join(command), done.stderr.strip()))
    return done.stdout


def linked_inputs(link_map):
    """What a static link took in, from its map: (file, archive member) for
    every archive member it pulled in, (file, None) for every object file."""
    members = link_map.split("Archive member included to satisfy reference by file (symbol)\n", 1)[-1]
    members = re.split(r"^(?:Discarded input sections|Memory Configuration|Allocating common symbols)$",
                       members, maxsplit=1, flags=re.M)[0]
    inputs = {(os.path.normpath(path), member) for path, member in re.findall(r"^(\S[^(\n]*)\(([^)\n]+)\)$", members, re.M)}
    inputs |= {(os.path.normpath(path), None) for path in re.findall(r"^LOAD (\S+\.o)$", link_map, re.M)}
    return inputs


def toolchain_directory(option):
    return os.path.dirname(os.path.normpath(tool_output(CXX, option).strip()))


def library_of(path, member, gcc_directory, mingw_directory):
    """Whose code one input of a link is: a key of NOTICE_LINES, "Sonvire"
    for the build's own, None for code of unknown origin."""
    directory = os.path.dirname(path)
    if not os.path.isabs(path) or path.startswith(os.path.normpath(package.BINARY_DIR) + os.sep):
        return "Sonvire"
    if directory == gcc_directory:
        return "libstdc++" if os.path.basename(path) == "libstdc++.a" else "GCC runtime"
    if directory == mingw_directory:
        return "winpthreads" if (member or "").startswith("libwinpthread") else "MinGW-w64 runtime"
    return None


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

    def windows_text(self, name):
        """An unpacked text file, checked to be what Notepad shows properly:
        ASCII with CR LF line ends; its text with LF line ends."""
        with open(self.path(name), "rb") as text_file:
            data = text_file.read()
        self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), "%s: a line ends in LF alone" % name)
        self.assertEqual(data.count(b"\r"), data.count(b"\r\n"), "%s: a line ends in CR alone" % name)
        self.assertTrue(data.endswith(b"\r\n"), "%s: the last line has no line end" % name)
        return data.decode("ascii").replace("\r\n", "\n")

    def test_the_readme_has_windows_line_ends_the_version_and_each_topic(self):
        text = self.windows_text(package.README)
        self.assertTrue(text.startswith("Sonvire %s for Windows\n" % package.project_version()))
        for topic in README_TOPICS:
            with self.subTest(topic=topic):
                self.assertIn(topic, text)

    def test_the_licence_is_the_repositorys_own(self):
        with open(os.path.join(package.SOURCE_DIR, "LICENSE"), encoding="ascii") as licence:
            self.assertEqual(self.windows_text(package.LICENSE), licence.read())

    def test_the_notices_hold_the_notice_of_every_library_linked_into_a_shipped_file(self):
        notices = self.windows_text(package.NOTICES)
        self.assertTrue(notices.startswith("Sonvire %s: " % package.project_version()))
        gcc_directory = toolchain_directory("-print-libgcc-file-name")
        mingw_directory = toolchain_directory("-print-file-name=libmingw32.a")
        linked = set()
        for name in package.PROGRAMS + (package.PLUGIN,):
            with self.subTest(file=name):
                inputs = linked_inputs(package.link_map(name))
                self.assertTrue(any(member for _, member in inputs), "the map lists no archive member")
                for path, member in sorted(inputs, key=str):
                    library = library_of(path, member, gcc_directory, mingw_directory)
                    self.assertIsNotNone(library, "%s takes in %s(%s), whose notice is not known" % (name, path, member))
                    linked.add(library)
        # What the static build is known to bring in, so that a map read wrong cannot pass.
        self.assertLessEqual({"Sonvire", "winpthreads", "MinGW-w64 runtime", "GCC runtime", "libstdc++"}, linked)
        for library in sorted(linked - {"Sonvire"}):
            for line in NOTICE_LINES[library]:
                with self.subTest(library=library, line=line):
                    self.assertIn(line, notices)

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
