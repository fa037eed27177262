"""What verify-release trusts: its own repository's main (or the line --ref names in full),
nothing of a fork's tags, of a folder it finds made, of a cache others may write; and nothing
it does touches the user's branch, index or work tree.

The rows run in a maintainer's clone of the releases' repository whose main is one commit
further: a commit whose scripts/release is a stand-in (quick_release) that writes the
session's unsigned release at once, relabelled as its commit. So the default, a fresh private
folder for each run, is tested without a build from scratch."""
import json
import os
import shutil

import pytest

import builds
import quick_release
from builds import MSI, REG, ZIP

from releasetools import rebuild
from releasetools.failure import CannotCheck

# git's view of the user's own state: the branch, the index, the work tree.
STATE = (("symbolic-ref", "HEAD"), ("diff", "--cached"), ("diff",), ("status", "--porcelain"))


class Clone:
    """A maintainer's clone: TREE, its main at COMMIT (the stand-in), a download of COMMIT."""

    def __init__(self, repo, unsigned, epoch, folder):
        self.tree, self.record, self.epoch = folder / "tree", folder / "record.json", epoch
        self.unsigned, self.folder = unsigned, folder
        builds.git(repo, "clone", "-q", str(repo), str(self.tree))
        quick_release.install(self.tree, unsigned, self.record)
        self.commit = builds.commit_all(self.tree, "a release that takes no time", epoch)
        self.zip = self.download(self.commit)

    def download(self, commit, name="download", **changes):
        """The unsigned release relabelled as COMMIT's, CHANGES made, in a folder NAME."""
        folder = self.folder / name
        folder.mkdir()
        (folder / ZIP).write_bytes(quick_release.relabelled(self.unsigned.zip, commit,
                                                            self.epoch, **changes))
        shutil.copy(self.unsigned.msi, folder / MSI)
        return folder / ZIP

    def verify(self, *args):
        return builds.verify(self.tree, *args)

    def state(self):
        return [builds.git(self.tree, *query) for query in STATE]


@pytest.fixture
def clone(repo, unsigned, epoch, tmp_path):
    return Clone(repo, unsigned, epoch, tmp_path)


@pytest.fixture(scope="module")
def shared(repo, unsigned, epoch, tmp_path_factory):
    """A clone the tests that only verify in share (each its own cache, where it takes one)."""
    return Clone(repo, unsigned, epoch, tmp_path_factory.mktemp("shared"))


def test_the_reference_is_built_in_a_fresh_private_folder_removed_after(shared):
    clone = shared
    done = clone.verify(clone.zip, clone.zip.with_name(MSI))
    assert done.returncode == 0, done.stderr
    assert f"{ZIP} is commit {clone.commit}'s release" in done.stdout
    ran = json.loads(clone.record.read_text())
    folder = os.path.dirname(ran["tree"])
    assert (ran["mode"], ran["owner"]) == (0o700, os.geteuid())
    assert ran["ceiling"] == folder == ran["tmpdir"] and ran["toplevel"] == ran["tree"]
    assert not os.path.exists(folder), "the private folder is left behind"
    assert not (clone.tree / "build-verify").exists()


def test_the_commits_release_runs_without_the_users_signing_set_up(shared, monkeypatch):
    """A signing set-up in the verifier's environment (a typo in it would stop the commit's
    release; a whole one would sign the reference) is not the commit's release's."""
    clone = shared
    monkeypatch.setenv("SIGN_PKSC12", "/nenhum.p12")
    done = clone.verify(clone.zip)
    assert done.returncode == 0, done.stderr
    assert json.loads(clone.record.read_text())["signing"] == []


def test_a_commit_on_main_is_refused_on_a_line_that_lacks_it(shared):
    """--ref names a branch that stops before the commit: main holding it does not count."""
    clone = shared
    builds.git(clone.tree, "branch", "-f", "antiga", f"{clone.commit}^")
    done = clone.verify("--ref", "refs/heads/antiga", clone.zip)
    assert "is not on refs/heads/antiga" in builds.one_line(done) and done.returncode == 1


def test_a_tag_named_in_full_is_the_line_it_names(shared):
    clone = shared
    builds.git(clone.tree, "tag", "v9", clone.commit)
    done = clone.verify("--ref", "refs/tags/v9", clone.zip)
    assert done.returncode == 0, done.stderr
    assert f"commit {clone.commit}, on refs/tags/v9" in done.stdout


def test_a_clone_without_main_names_its_line(clone):
    builds.git(clone.tree, "branch", "-q", "-m", "main", "trabalho")
    said = builds.one_line(clone.verify(clone.zip))
    assert "has no branch main (refs/heads/main): name the trusted line with --ref" in said


@pytest.fixture(scope="module")
def forked(repo, unsigned, epoch, tmp_path_factory):
    """A clone that fetched a contributor's fork as a remote, and with it the fork's tags
    v1.0.0, origin/main and main (git resolves a short name to a tag first), all at the
    fork's commit, whose scripts/release leaves a mark: the clone, the fork's download."""
    clone = Clone(repo, unsigned, epoch, tmp_path_factory.mktemp("forked"))
    fork, clone.mark = clone.folder / "fork", clone.folder / "mark"
    builds.git(clone.tree, "clone", "-q", str(clone.tree), str(fork))
    (fork / "scripts" / "release").write_text(f"#!/usr/bin/python3\nopen({str(clone.mark)!r},"
                                              " 'w')\nraise SystemExit(1)\n")
    forked = builds.commit_all(fork, "the fork's release", epoch + 60)
    for tag in TAGS:
        builds.git(fork, "tag", tag, forked)
    builds.git(clone.tree, "remote", "add", "contribuidor", str(fork))
    builds.git(clone.tree, "fetch", "-q", "contribuidor")
    assert builds.git(clone.tree, "tag", "--list").split() == sorted(TAGS)
    return clone, clone.download(forked, "forked")


TAGS = ["v1.0.0", "origin/main", "main"]
# id: (the arguments before the fork's download, what the line says, the status)
FORKS = {
    "V81 the default line": ([], "is not on refs/heads/main", 1),
    "V81 --ref in full": (["--ref", "refs/remotes/origin/main"],
                          "is not on refs/remotes/origin/main", 1),
    "V78 --ref v1.0.0, a tag named short": (
        ["--ref", "v1.0.0"],
        "--ref v1.0.0 names refs/tags/v1.0.0, which counts only when named in full", 2),
    "V78 --ref origin/main, a tag's name too": (
        ["--ref", "origin/main"],
        "--ref origin/main is ambiguous: it names refs/remotes/origin/main, refs/tags/origin/main",
        2),
    "V78 --ref main, a tag's name too": (
        ["--ref", "main"], "--ref main is ambiguous: it names refs/heads/main, refs/tags/main", 2),
}


@pytest.mark.parametrize("case", FORKS, ids=list(FORKS))
def test_a_forks_tags_are_not_trusted_and_its_code_never_runs(forked, case):
    clone, download = forked
    args, said, status = FORKS[case]
    done = clone.verify(*args, download)
    assert said in builds.one_line(done) and done.returncode == status
    assert not clone.mark.exists(), "the fork's scripts/release ran"


@pytest.fixture
def at_work(clone):
    """The clone as a maintainer leaves it: on a branch of their own, a change staged and
    one not; verify-release's cache in it, at build-verify/ (where it once was)."""
    builds.git(clone.tree, "switch", "-q", "-c", "trabalho")
    (clone.tree / "README.md").write_text("staged\n")
    builds.git(clone.tree, "add", "README.md")
    (clone.tree / "Makefile").write_text("not staged\n")
    before = clone.state()
    yield clone
    assert clone.state() == before, "verify-release changed the user's repository"
    assert (clone.tree / "Makefile").read_text() == "not staged\n"


def test_a_broken_cached_clone_leaves_the_users_repository_alone(at_work):
    """A cached clone whose .git is no repository: git, unpinned, would find the user's."""
    cache = at_work.tree / "build-verify"
    (cache / at_work.commit / "source" / ".git").mkdir(parents=True)
    done = at_work.verify("--cache", cache, at_work.zip)
    assert "source is not a git repository: remove" in builds.one_line(done)
    assert done.returncode == 2
    # By default a cache is not looked at: the release is built, and passes.
    done = at_work.verify(at_work.zip)
    assert done.returncode == 0, done.stderr


def test_a_reference_found_made_is_not_believed(at_work):
    """A forged .reg, its reference planted where verify-release once kept its own."""
    forged = at_work.download(at_work.commit, "forged", **{REG: b"Windows Registry Editor\r\n"})
    planted = at_work.tree / "build-verify" / at_work.commit / "release-{}-{}".format(
        at_work.epoch, "e3b0c44298fc")
    planted.mkdir(parents=True)
    for path in (forged, forged.with_name(MSI)):
        shutil.copy(path, planted)
    done = at_work.verify(forged)
    assert f"'s release: {REG} differs" in builds.one_line(done) and done.returncode == 1


def test_a_reference_in_a_cache_others_may_write_to_is_refused(shared, tmp_path):
    clone, cache = shared, tmp_path / "cache"
    assert clone.verify("--cache", cache, clone.zip).returncode == 0
    next(cache.glob(f"{clone.commit}/release-*/{ZIP}")).chmod(0o666)
    done = clone.verify("--cache", cache, clone.zip)
    assert "may be written by others than you (mode 0666)" in builds.one_line(done)
    assert done.returncode == 2


def another_users(path):
    if os.geteuid() != 0:
        pytest.skip("only root can give a file to another user")
    os.chown(path, 65534, 65534, follow_symlinks=False)


def linked(cache):
    cache.rename(cache.with_name("real"))
    cache.symlink_to(cache.with_name("real"))


# A cache someone else could have written to: what is done to it, given the file it holds
# deepest; what the refusal says.
CACHES = {
    "V86 a file others may write to": (lambda cache, made: made.chmod(0o646),
                                       "may be written by others than you (mode 0646)"),
    "V86 a folder its group may write to": (lambda cache, made: made.parent.chmod(0o770),
                                            "may be written by others than you (mode 0770)"),
    "V86 the folder itself others may write to": (lambda cache, made: cache.chmod(0o702),
                                                  "may be written by others than you (mode 0702)"),
    "V86 a file of another user": (lambda cache, made: another_users(made),
                                   "belongs to user 65534"),
    "V86 a link of another user": (lambda cache, made: another_users(made.parent.parent / "link"),
                                   "link belongs to user 65534"),
    "V85 the cache a link": (lambda cache, made: linked(cache), "is not a folder"),
}


@pytest.mark.parametrize("case", CACHES, ids=list(CACHES))
def test_a_cache_others_could_write_to_is_refused(tmp_path, case):
    change, said = CACHES[case]
    cache = tmp_path / "cache"
    made = cache / ("0" * 40) / "release-1-e3b0c44298fc" / ZIP
    made.parent.mkdir(parents=True)
    cache.chmod(0o700)
    made.write_bytes(b"PK")
    (made.parent.parent / "link").symlink_to("/etc")
    assert rebuild.checked_cache(cache) == str(cache)
    change(cache, made)
    with pytest.raises(CannotCheck) as refused:
        rebuild.checked_cache(cache)
    assert said in str(refused.value)


def test_a_cache_made_under_a_loose_umask_stays_the_users_alone(shared, tmp_path):
    """(Its files made as the umask says, the next run would refuse them.)"""
    clone, cache = shared, tmp_path / "cache"
    old = os.umask(0o002)
    try:
        runs = [clone.verify("--cache", cache, clone.zip) for _ in range(2)]
    finally:
        os.umask(old)
    assert [run.returncode for run in runs] == [0, 0], runs[1].stderr
    assert cache.stat().st_mode & 0o777 == 0o700
