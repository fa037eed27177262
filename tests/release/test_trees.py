"""Trees that are not released: each refused in one line before anything is built; and an
interrupted release, which leaves nothing behind."""
import os
import shutil
import signal
import subprocess
import time

import pytest

import builds

from releasetools import tools
from releasetools.release import STAGE


def dirty(tree):
    (tree / "README.md").write_text("# changed\n", encoding="utf-8")


def untracked(tree):
    (tree / "notes.txt").write_text("new\n")


def hidden_untracked(tree):
    untracked(tree)
    builds.git(tree, "config", "status.showUntrackedFiles", "no")


def assumed_unchanged(tree):
    dirty(tree)
    builds.git(tree, "update-index", "--assume-unchanged", "README.md")


def skipped_in_work_tree(tree):
    dirty(tree)
    builds.git(tree, "update-index", "--skip-worktree", "README.md")


def broken_git(tree):
    fake = tree.parent / "bin"
    fake.mkdir()
    (fake / "git").write_text("#!/bin/sh\necho \"fatal: detected dubious ownership in"
                              " repository at '$PWD'\" >&2\necho 'To add an exception' >&2\n"
                              "exit 128\n")
    (fake / "git").chmod(0o755)
    return {"PATH": f"{fake}:{os.environ['PATH']}"}


def exported(tree):
    subprocess.run(["rm", "-rf", str(tree / ".git")], check=True)
    return {"SOURCE_DATE_EPOCH": None}


TREES = {
    "R5 a change not committed": (dirty, "changes not committed"),
    "R5 a new file": (untracked, "changes not committed"),
    "R5 a new file git status is told to hide": (hidden_untracked, "changes not committed"),
    "R6 a change git is told not to look at": (assumed_unchanged,
                                               "git is told not to look at changes to README.md"),
    "R6 a change git is told to skip in the work tree": (
        skipped_in_work_tree, "git is told not to look at changes to README.md"),
    "R5 git failing": (broken_git, "git cannot read this work tree: fatal: detected dubious"),
    "R7 an epoch that is not a number": (lambda t: {"SOURCE_DATE_EPOCH": "yesterday"},
                                         "SOURCE_DATE_EPOCH must be a number"),
    "R7 an epoch with a leading zero": (lambda t: {"SOURCE_DATE_EPOCH": "08"},
                                        "SOURCE_DATE_EPOCH must be a number"),
    "R7 an epoch with a sign": (lambda t: {"SOURCE_DATE_EPOCH": "+1"},
                                "SOURCE_DATE_EPOCH must be a number"),
    "R7 an epoch past the PE header's 32 bits": (lambda t: {"SOURCE_DATE_EPOCH": str(2**32)},
                                                 "SOURCE_DATE_EPOCH must be a number"),
    "R7 an exported tree without SOURCE_DATE_EPOCH": (
        exported, "not a git work tree: give SOURCE_DATE_EPOCH"),
}


@pytest.fixture(scope="module")
def clean_clone(repo, tmp_path_factory):
    """A clean clone of the releases' repository, never built: copied for each case."""
    folder = tmp_path_factory.mktemp("clone") / "tree"
    subprocess.run(["git", "clone", "-q", str(repo), str(folder)], check=True)
    return folder


@pytest.mark.parametrize("case", TREES, ids=list(TREES))
def test_a_tree_is_refused_before_anything_is_built(clean_clone, tmp_path, case, monkeypatch):
    change, said = TREES[case]
    tree = tmp_path / "tree"
    subprocess.run(["cp", "-a", str(clean_clone), str(tree)], check=True)
    env = change(tree) or {}
    if "PATH" in env:
        monkeypatch.setenv("PATH", env["PATH"])
    done = builds.release_here(tree, env)
    assert said in builds.one_line(done)
    assert not (tree / "build-release").exists()
    assert not any((tree / "dist").iterdir())


@pytest.mark.parametrize("character", ["'", "$", "("], ids=lambda c: f"R3 {c}")
def test_a_path_the_build_tools_cannot_take_is_named_up_front(clean_clone, tmp_path, character):
    tree = tmp_path / f"caixa{character}1"
    subprocess.run(["cp", "-a", str(clean_clone), str(tree)], check=True)
    said = builds.one_line(builds.run("release", tree))
    assert f"the sources' path {tree} holds {character!r}" in said
    assert not (tree / "build-release").exists()


def test_an_interrupted_release_stops_its_build_and_leaves_nothing(clean_clone, tmp_path):
    """TERM while the executable is configured or built: the build ends with it, no stage
    folder stays, and nothing is left in dist/."""
    tree, temporary = tmp_path / "tree", tmp_path / "tmp"
    subprocess.run(["cp", "-a", str(clean_clone), str(tree)], check=True)
    temporary.mkdir()
    release = subprocess.Popen([str(tree / "scripts" / "release")], cwd=tree,
                               env=builds.environment({"TMPDIR": temporary}),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    children = []
    while not children and release.poll() is None:
        time.sleep(0.02)
        children = subprocess.run(["pgrep", "-P", str(release.pid), "-f", "^cmake "],
                                  capture_output=True, text=True).stdout.split()
    assert children, "the build never started"
    release.send_signal(signal.SIGTERM)
    assert release.wait(timeout=60) == -signal.SIGTERM
    for child in children:
        assert not os.path.exists(f"/proc/{child}"), "the build goes on"
    assert list(temporary.iterdir()) == [] and not (tree / STAGE).exists()
    assert not any(name.startswith("DesabilitarDaruma-") for name in
                   os.listdir(tree / "dist"))


def test_a_second_release_while_one_runs_touches_none_of_its_files(clean_clone, tmp_path,
                                                                   unsigned):
    """The first holds the lock (taken here as a release takes it) while dist/ holds the
    release's files: the second is refused at once, and they stay."""
    tree = tmp_path / "tree"
    subprocess.run(["cp", "-a", str(clean_clone), str(tree)], check=True)
    (tree / "dist").mkdir(exist_ok=True)
    kept = [tree / "dist" / path.name for path in (unsigned.zip, unsigned.msi)]
    for path, copy in zip((unsigned.zip, unsigned.msi), kept):
        shutil.copy(path, copy)
    with tools.lock(str(tree), "the first release"):
        done = builds.release_here(tree)
    assert builds.one_line(done) == ("release: another release is running in this tree: wait"
                                     " for it to end")
    assert all(path.exists() for path in kept)
