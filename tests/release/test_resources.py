"""An edit of the manifest, then of the icon, rebuilds the executable with it: in the
releases' repository, whose release build is there already, each edit is made and the tool
rebuilt, and its bytes must change each time. The sources are put back afterwards, and the
tool built again from them, as the other tests find it."""
import subprocess

import pytest

import builds

MANIFEST = "resources/DesabilitarDaruma.manifest"
ICON = "resources/mainicon.ico"
DESCRIPTION = b"<description>Desabilitar DarumaFramework</description>"
MARKER = b"Desabilitar DarumaFramework, recompilado"


@pytest.fixture
def edited(repo, unsigned):
    """The repository's sources, put back after the test, whatever it did, and the release's
    executable built again from them: the release's own bytes."""
    yield repo
    builds.git(repo, "checkout", "--", MANIFEST, ICON)
    assert rebuilt(repo) == unsigned.files()[builds.EXE]


def rebuilt(repo):
    subprocess.run(["cmake", "--build", str(repo / "build-release"), "--target",
                    "DesabilitarDaruma"], check=True, capture_output=True)
    return (repo / "build-release" / "shell" / builds.EXE).read_bytes()


@builds.REPO
def test_the_executable_changes_with_the_manifest_and_with_the_icon(edited):
    before = rebuilt(edited)
    manifest = edited / MANIFEST
    assert DESCRIPTION in manifest.read_bytes()
    manifest.write_bytes(manifest.read_bytes().replace(DESCRIPTION, b"<description>" + MARKER
                                                       + b"</description>"))
    with_manifest = rebuilt(edited)
    assert with_manifest != before and MARKER in with_manifest
    icon = edited / ICON
    data = bytearray(icon.read_bytes())
    data[-64] ^= 0x01   # a byte of its pictures, far from its headers
    icon.write_bytes(bytes(data))
    assert rebuilt(edited) != with_manifest
