"""The sources a release and a build are made from: their time by the one rule the build, the
release and the MSI share (scripts/source-date-epoch, which the build asks), the
environment a release is given reaching its git queries, what a killed release left in the
tree, and tools that never answer."""
import os
import signal
import subprocess
import time

import pytest

import builds

from releasetools import certificates, release, sources, tools
from releasetools.failure import Failure


@pytest.fixture(scope="module")
def clone(repo, tmp_path_factory):
    """A clean clone of the releases' repository, never built."""
    folder = tmp_path_factory.mktemp("sources") / "tree"
    builds.git(repo, "clone", "-q", str(repo), str(folder))
    return folder


def exported(tree, tmp_path):
    """TREE's files without its repository."""
    out = tmp_path / "exported"
    subprocess.run(["cp", "-a", str(tree), str(out)], check=True)
    subprocess.run(["rm", "-rf", str(out / ".git")], check=True)
    return out


# id: (the tree, given the clone and a folder; SOURCE_DATE_EPOCH; what it prints or says)
TIMES = {
    "R7 a commit": (lambda c, t: c, None, lambda c: builds.git(c, "log", "-1", "--format=%ct")),
    "R7 a commit and SOURCE_DATE_EPOCH": (lambda c, t: c, "1300000000", lambda c: "1300000000"),
    "R7 an exported tree and SOURCE_DATE_EPOCH": (exported, "0", lambda c: "0"),
    "R7 an exported tree alone": (exported, None, lambda c: "source-date-epoch: not a git work"
                                  " tree: give SOURCE_DATE_EPOCH"),
    "R7 an epoch that is not a number": (lambda c, t: c, "1e9", lambda c: "source-date-epoch:"
                                         " SOURCE_DATE_EPOCH must be a number of seconds"),
}


@pytest.mark.parametrize("case", TIMES, ids=list(TIMES))
def test_the_sources_time_is_one_rule(clone, tmp_path, case):
    tree, given, said = TIMES[case]
    tree = tree(clone, tmp_path)
    done = builds.run("source-date-epoch", tree, env={"SOURCE_DATE_EPOCH": given})
    if said(clone).startswith("source-date-epoch:"):
        assert builds.one_line(done).startswith(said(clone))
    else:
        assert (done.returncode, done.stdout) == (0, said(clone) + "\n"), done.stderr


def test_a_release_asks_git_with_the_environment_it_is_given(clone, tmp_path):
    """A git that fails, on the PATH of the release's environment only (and a signing typo,
    which a release that asked the real git would stop at instead)."""
    fake = tmp_path / "bin"
    fake.mkdir()
    (fake / "git").write_text("#!/bin/sh\necho 'fatal: not this git' >&2\nexit 128\n")
    (fake / "git").chmod(0o755)
    done = builds.release_here(clone, {"PATH": f"{fake}:/usr/bin:/bin", "SIGN_PKSC12": "x"})
    assert builds.one_line(done) == ("release: git cannot read this work tree: fatal: not"
                                     " this git")


def test_what_a_killed_release_left_in_the_tree_goes_with_the_next(clone):
    left = clone / release.STAGE
    left.mkdir()
    (left / "key.pem").write_bytes(b"-----BEGIN ENCRYPTED PRIVATE KEY-----\n")
    done = builds.release_here(clone, {"SIGN_PKSC12": "x"})
    assert "SIGN_PKSC12 is not a signing variable" in builds.one_line(done)
    assert not left.exists()


def hung(folder, name):
    """A tool NAME, first on a PATH, that never answers, waiting on a program it started:
    the PATH, and the file where it writes that program's process id."""
    folder.mkdir()
    (folder / name).write_text(f"#!/bin/sh\nsleep 300 &\necho $! > {folder}/pid\nwait\n")
    (folder / name).chmod(0o755)
    return f"{folder}:/usr/bin:/bin", folder / "pid"


# id: (the tool that hangs; the call, given a tree, the PATH and the PKI; what it says)
HUNG = {
    "R20 git, reading the tree": (
        "git", lambda tree, path, pki: sources.state(str(tree), {"PATH": path}),
        "git cannot read this work tree: no answer within 0.5 s"),
    "R20 dpkg-query, naming the build tools": (
        "dpkg-query", lambda tree, path, pki: tools.package_versions(["cmake"]),
        "dpkg-query cannot list the build tools: no answer within 0.5 s"),
    "R20 openssl, checking a chain": (
        "openssl",
        lambda tree, path, pki: certificates.check_chain(pki.signer.cert, [], str(pki.roots)),
        "openssl cannot check the chain: no answer within 0.5 s"),
}


@pytest.mark.parametrize("case", HUNG, ids=list(HUNG))
def test_a_tool_that_never_answers_ends_the_run_with_its_reason(
        clone, pki, tmp_path, monkeypatch, case):
    name, call, said = HUNG[case]
    path, pid = hung(tmp_path / "bin", name)
    monkeypatch.setenv("PATH", path)
    monkeypatch.setattr(tools, "QUICK", 0.5)
    with pytest.raises(Failure) as failure:
        call(clone, path, pki)
    assert str(failure.value) == said
    started = int(pid.read_text())
    try:
        assert ended(started), "what the tool started goes on"
    finally:
        if not ended(started, within=0):
            os.kill(started, signal.SIGKILL)


def ended(pid, within=5):
    """Whether the process PID has ended (or is a zombie) within WITHIN seconds."""
    deadline = time.monotonic() + within
    while True:
        try:
            with open(f"/proc/{pid}/stat") as stat:
                if stat.read().rpartition(")")[2].split()[0] == "Z":
                    return True
        except FileNotFoundError:
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.02)
