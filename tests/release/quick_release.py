"""A stand-in for a commit's scripts/release, for the tests of verify-release's trust: at once
it writes the unsigned release the session built, relabelled as the commit of the tree it runs
in, and records where and how it ran. verify-release runs it as it runs any commit's release."""
import json
import os
import re
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "scripts"))
from releasetools import archive, checksums, names  # noqa: E402

SCRIPT = """#!/usr/bin/python3
import sys
sys.path.insert(0, {here!r})
import quick_release
quick_release.main({zip!r}, {msi!r}, {record!r})
"""


def relabelled(zip_path, commit, epoch, **changes):
    """The zip ZIP_PATH written again as the release writes it, its BUILDINFO naming COMMIT,
    its files changed as CHANGES says (name: bytes), its SHA256SUMS made right."""
    with zipfile.ZipFile(zip_path) as download:
        files = {name: download.read(name) for name in download.namelist()}
    files[names.BUILDINFO] = re.sub(rb"Commit: [0-9a-f]{40}", f"Commit: {commit}".encode(),
                                    files[names.BUILDINFO])
    files.update(changes)
    files[names.SUMS] = checksums.text({name: files[name] for name in names.SUMMED})
    return archive.write(files, epoch)


def install(tree, download, record):
    """TREE's scripts/release made the stand-in for DOWNLOAD (a builds.Download), which writes
    what it saw to RECORD."""
    script = Path(tree) / "scripts" / "release"
    script.write_text(SCRIPT.format(here=str(HERE), zip=str(download.zip), msi=str(download.msi),
                                    record=str(record)))
    script.chmod(0o755)


def main(zip_path, msi_path, record):
    tree = Path.cwd()
    commit = subprocess.run(["git", "rev-parse", "HEAD"], check=True, capture_output=True,
                            text=True).stdout.strip()
    dist = tree / "dist"
    dist.mkdir(exist_ok=True)
    (dist / Path(zip_path).name).write_bytes(
        relabelled(zip_path, commit, int(os.environ["SOURCE_DATE_EPOCH"])))
    shutil.copy(msi_path, dist / Path(msi_path).name)
    folder = os.stat(tree.parent)
    Path(record).write_text(json.dumps({
        "tree": str(tree), "mode": folder.st_mode & 0o7777, "owner": folder.st_uid,
        "ceiling": os.environ.get("GIT_CEILING_DIRECTORIES"),
        "tmpdir": os.environ.get("TMPDIR"),
        "signing": sorted(name for name in os.environ if name.startswith("SIGN_")),
        "toplevel": subprocess.run(["git", "rev-parse", "--show-toplevel"], check=True,
                                   capture_output=True, text=True).stdout.strip()}))
