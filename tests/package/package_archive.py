"""The release archive as the package tests see it: where the build leaves
it, what it must hold, and unpacking it. The version is read from the top
CMakeLists.txt, the one place it is set, so the archive's name is checked
against it rather than against the build's own idea of it."""
import os
import re
import zipfile

SOURCE_DIR = os.environ.get("SONVIRE_SOURCE_DIR", "")
BINARY_DIR = os.environ.get("SONVIRE_BINARY_DIR", "")

PROGRAMS = ("sonvire.exe", "Kestrum.exe", "Lorvant.exe", "kestrum-decode.exe")
PLUGIN = "sonvire-gain.dll"
README = "README.txt"
LICENSE = "LICENSE.txt"
NOTICES = "NOTICES.txt"
ENTRIES = set(PROGRAMS) | {PLUGIN, README, LICENSE, NOTICES}


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as top:
        found = re.search(r"^project\(Sonvire VERSION ([0-9]+\.[0-9]+\.[0-9]+)\b", top.read(), re.M)
    if not found:
        raise AssertionError("no project(Sonvire VERSION x.y.z) line in the top CMakeLists.txt")
    return found.group(1)


def archive_path():
    path = os.path.join(BINARY_DIR, "sonvire-%s-win32.zip" % project_version())
    if not os.path.isfile(path):
        raise AssertionError("%s is missing: the default build makes it "
                             "(cmake --build BUILD --target package_zip)" % path)
    return path


def link_map(name):
    """The linker's map of the shipped file `name`, as the build left it."""
    path = os.path.join(BINARY_DIR, "package", "link-maps", name + ".map")
    if not os.path.isfile(path):
        raise AssertionError("%s is missing: the build writes a link map for every shipped file" % path)
    with open(path, encoding="utf-8", errors="replace") as linked:
        return linked.read()


def unpack(destination):
    """Unpacks the archive into destination; returns its entry names."""
    with zipfile.ZipFile(archive_path()) as archive:
        archive.extractall(destination)
        return archive.namelist()
