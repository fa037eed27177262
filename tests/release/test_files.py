"""What the unsigned release holds: the zip's six files, the MSI as consoles show it, the
download page's checksums and what make release says."""
import hashlib
import os
import subprocess
import sys
import uuid
import zipfile

import pytest

import builds
from builds import BUILDINFO, CMD, EXE, GUIDE, SUMS, VERSION

from releasetools import buildinfo, msi_build

TOOLCHAIN = ("g++-mingw-w64-i686-win32", "binutils-mingw-w64-i686", "mingw-w64-i686-dev",
             "cmake", "wixl", "msitools", "faketime", *buildinfo.PYTHON, "zlib1g",
             "osslsigncode")


def table(msi, name):
    text = subprocess.run(["msiinfo", "export", str(msi), name], check=True,
                          capture_output=True, text=True).stdout
    return [line.rstrip("\r").split("\t") for line in text.splitlines()[3:]]


def properties(msi):
    return {row[0]: row[1] for row in table(msi, "Property")}


def summary(msi):
    text = subprocess.run(["msiinfo", "suminfo", str(msi)], check=True, capture_output=True,
                          text=True).stdout
    return dict(line.split(": ", 1) for line in text.splitlines() if ": " in line)


def crlf_lines(data):
    return data.endswith(b"\r\n") and data.count(b"\n") == data.count(b"\r\n")


def test_the_zip_holds_the_six_files_in_order_with_their_sums(unsigned):
    files = unsigned.files()
    assert list(files) == list(builds.FILES)
    sums = files[SUMS]
    assert crlf_lines(sums)
    assert sums.decode("ascii").splitlines() == [
        f"{hashlib.sha256(files[name]).hexdigest()}  {name}"
        for name in (EXE, builds.REG, CMD, GUIDE, BUILDINFO)]


def test_the_fleet_script_is_the_sources_with_crlf_for_cmd(unsigned):
    """Batch files read with LF alone lose labels and lines on Windows' cmd."""
    script = unsigned.files()[CMD]
    assert crlf_lines(script) and script.isascii()
    assert script.replace(b"\r\n", b"\n") == \
        (builds.SOURCES / "deploy" / CMD).read_bytes().replace(b"\r\n", b"\n")


def test_buildinfo_names_what_built_the_release(unsigned, repo, epoch):
    data = unsigned.files()[BUILDINFO]
    assert data.isascii() and crlf_lines(data)
    lines = data.decode("ascii").splitlines()
    assert lines[1:5] == [f"Version: {VERSION}", f"Commit: {builds.git(repo, 'rev-parse', 'HEAD')}",
                          f"SOURCE_DATE_EPOCH: {epoch}", "URL: none"]
    for package in TOOLCHAIN:
        assert f"Package: {package} {builds.installed(package)}" in lines


def test_the_guide_is_what_notepad_shows_on_xp_to_11(unsigned):
    guide = unsigned.files()[GUIDE]
    assert guide.startswith(b"\xef\xbb\xbf") and crlf_lines(guide)
    text = guide[3:].decode("utf-8")
    assert "botão direito" in text and f"versão {VERSION}" in text and "@VERSION@" not in text


@builds.REPO
def test_the_exe_is_the_build_make_test_tested_and_its_time_the_commits(unsigned, repo, epoch):
    """Two builds from scratch in two folders: the release's and the main build."""
    exe = unsigned.files()[EXE]
    assert exe == (repo / "build-release" / "shell" / EXE).read_bytes()
    assert builds.pe_time(repo / "build-release" / "shell" / EXE) == epoch
    tool = os.environ.get("TOOL_EXE")
    if tool is None:
        pytest.skip("TOOL_EXE names no main build to compare with")
    assert exe == open(tool, "rb").read()


def test_the_msi_is_a_per_machine_package_in_portuguese_that_writes_two_values(unsigned):
    msi = unsigned.msi
    values = properties(msi)
    assert summary(msi)["Template"] == "Intel;1046" and values["ALLUSERS"] == "1"
    assert (values["ProductName"], values["Manufacturer"], values["ProductLanguage"],
            values["ProductVersion"]) == ("Desabilitar DarumaFramework", "Torvia", "1046",
                                          VERSION)
    assert values["UpgradeCode"] == "{" + msi_build.upgrade_code(builds.SOURCES) + "}"
    component = {row[0]: row for row in table(msi, "Component")}["DarumaSettings"]
    assert int(component[3]) & 16, "the component is permanent"
    assert table(msi, "File") == []
    # (msiinfo writes a key ending in a backslash before the tab that follows it)
    assert sorted((row[1], row[2].rstrip("\\"), row[3], row[4])
                  for row in table(msi, "Registry")) == [
        ("2", r"SOFTWARE\DARUMA\ECF", "ControlePorta", "2"),
        ("2", r"SOFTWARE\DARUMA\ECF", "ThreadNoStartup", "0")]
    assert values.get("ARPNOMODIFY") == "1"
    assert "ARPURLINFOABOUT" not in values and "ARPHELPLINK" not in values
    for field in ("Title", "Subject", "Comments", "Keywords"):
        text = summary(msi).get(field, "")
        assert text and text.isascii(), field
        assert "Installation Database" not in text and "This installer" not in text, field


def test_make_release_says_what_it_made(unsigned):
    folder = unsigned.zip.parent
    sums = (folder / builds.SUMS_TXT).read_bytes()
    assert crlf_lines(sums)
    lines = [f"{hashlib.sha256((folder / name).read_bytes()).hexdigest()}  {name}"
             for name in (builds.ZIP, builds.MSI)]
    code = properties(unsigned.msi)["ProductCode"]
    assert sums.decode("ascii").splitlines() == lines + [f"# {builds.MSI} ProductCode {code}"]
    checked = subprocess.run(["sha256sum", "-c", "--strict", builds.SUMS_TXT], cwd=folder,
                             capture_output=True, text=True)
    assert checked.returncode == 0 and checked.stdout.count(": OK") == 2, checked
    log = unsigned.log
    assert "unsigned" in log
    for line in lines:
        assert f"release: SHA-256 {line}" in log
    assert log.count(properties(unsigned.msi)["ProductCode"]) == 1
    assert "docs/windows-checklist.md" in log


def test_buildinfo_names_the_packages_that_hold_the_python_that_runs():
    """The interpreter, zipfile (the zip) and uuid (the MSI's codes), as dpkg says which
    package holds each."""
    paths = [os.path.realpath(sys.executable), zipfile.__file__, uuid.__file__]
    said = subprocess.run(["dpkg-query", "-S", *paths], check=True, capture_output=True,
                          text=True).stdout
    owners = {line.partition(": ")[0].partition(":")[0] for line in said.splitlines()}
    assert len(owners) == 3 and owners <= set(buildinfo.TOOLCHAIN), owners
