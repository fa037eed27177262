"""Windows' own check of the signed release, under Wine, and the signed tool at work.

Wine's WinVerifyTrust checks the file's hash only, not the chain (it returns 0 in a prefix
that trusts no root at all): this proves the signature's integrity under Windows' API, not
trust, which the other release tests check with osslsigncode and the release's own checks.
It takes what the release tests kept in RELEASE_ARTIFACTS."""
import os
import subprocess
from pathlib import Path

import pytest

import builds

pytestmark = pytest.mark.wine


def needed(name):
    value = os.environ.get(name)
    if not value:
        pytest.fail(f"{name} is not set: this test runs from CTest (release_on_windows)")
    return value


@pytest.fixture
def artifacts():
    folder = Path(needed("RELEASE_ARTIFACTS"))
    if not (folder / "signed.exe").exists():
        pytest.fail(f"{folder} holds no signed release: the release test runs first")
    return folder


def wine(*args, env=None):
    command = [str(builds.SOURCES / "scripts" / "wine-test-env"), needed("WINE_DIR"), "run"]
    return subprocess.run(command + [str(a) for a in args], env=dict(os.environ, **(env or {})),
                          capture_output=True, text=True)


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def test_winverifytrust_passes_the_signed_exe_and_tells_the_unsigned_and_the_changed(artifacts):
    done = wine(needed("SIGNATURE_TEST"), env={"SIGNATURE_TEST_DIR": str(artifacts)})
    assert done.returncode == 0, done.stdout + done.stderr


def test_the_signed_exe_completes_a_desabilitar_run(artifacts, tmp_path):
    exe = tmp_path / builds.EXE   # the title of its boxes is its name
    exe.write_bytes((artifacts / "signed.exe").read_bytes())
    done = subprocess.run(
        [str(builds.SOURCES / "tests" / "gtest_filtered.sh"),
         "DesabilitarTest.SetsBothValuesConfirmsAndEnds/NoKeyYet",
         str(builds.SOURCES / "scripts" / "wine-test-env"), needed("WINE_DIR"), "run",
         needed("WINDOW_TEST")],
        env=dict(os.environ, DESABILITAR_TOOL_EXE=windows_path(exe)), capture_output=True,
        text=True)
    assert done.returncode == 0, done.stdout + done.stderr
