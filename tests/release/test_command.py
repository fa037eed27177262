"""The commands as a user runs them: verify-release's --help and its exit status (0 verified,
1 refused, 2 could not check), and a missing Python library named by its Debian package."""
import pytest

import builds
import quick_release
from builds import REG, ZIP

from releasetools import verify


def test_verify_release_says_what_it_trusts_and_its_exit_statuses(repo, capsys):
    with pytest.raises(SystemExit) as done:
        verify.verify(["--help"], source=str(repo))
    said = capsys.readouterr()
    assert done.value.code == 0 and said.err == ""
    for line in ("usage: scripts/verify-release [-h] [--trust ROOTS.pem] [--ref REF]",
                 "refs/heads/main or the ref --ref", "docs/release.md", "exit status:",
                 "0  verified", "1  refused: the download is not the release",
                 "2  could not check: a commit the repository does not have"):
        assert line in said.out, line


def zip_of(unsigned, tmp_path, commit, epoch, **changes):
    out = tmp_path / "download" / ZIP
    out.parent.mkdir()
    out.write_bytes(quick_release.relabelled(unsigned.zip, commit, epoch, **changes))
    return out


# verify-release run as a user runs it (a download verified returns from main: 0). id: (the
# download, given the unsigned release, a folder, the commit and its time; the status; what
# the one line says)
STATUSES = {
    "V91 refused": (lambda u, t, c, e: [zip_of(u, t, c, e, **{REG: b"REGEDIT4\r\n"})], 1,
                    f"{REG} differs"),
    "V80 could not check": (lambda u, t, c, e: [zip_of(u, t, "7" * 40, e)], 2,
                            "is not in the repository"),
}


@pytest.mark.parametrize("case", STATUSES, ids=list(STATUSES))
def test_verify_releases_status_says_whether_it_could_check(repo, unsigned, verify_cache,
                                                            epoch, tmp_path, case):
    arguments, status, said = STATUSES[case]
    commit = builds.git(repo, "rev-parse", "HEAD")
    done = builds.run("verify-release", repo,
                      ["--cache", verify_cache, *arguments(unsigned, tmp_path, commit, epoch)])
    assert said in builds.one_line(done) and done.returncode == status


# Arguments that leave nothing checked (status 2). id: (the arguments, given the unsigned
# release and a folder; what the one line says)
NOTHING_CHECKED = {
    "V1 no download named": (lambda u, t: [], "the following arguments are required"),
    "V1 a download that cannot be read": (lambda u, t: [t / ZIP], f"/{ZIP} cannot be read"),
    "V1 roots that cannot be read": (lambda u, t: ["--trust", t / "roots.pem", u.zip],
                                     "roots.pem cannot be read"),
    "V78 a line the repository does not have": (lambda u, t: ["--ref", "refs/heads/outra", u.zip],
                                                "--ref refs/heads/outra names no ref"),
}


@pytest.mark.parametrize("case", NOTHING_CHECKED, ids=list(NOTHING_CHECKED))
def test_arguments_that_leave_nothing_checked_say_so(repo, unsigned, verify_cache, tmp_path,
                                                     case):
    arguments, said = NOTHING_CHECKED[case]
    done = builds.verify(repo, "--cache", verify_cache, *arguments(unsigned, tmp_path))
    assert said in builds.one_line(done) and done.returncode == 2


# id: (the library, what the import that fails imports)
LIBRARIES = {
    "pefile": "pefile.py",
    "asn1crypto": "asn1crypto/__init__.py",
    "cryptography": "cryptography/__init__.py",
    "olefile": "olefile.py",
}


# Each library for verify-release; the release's own imports through one.
COMMANDS = [(library, "verify-release") for library in LIBRARIES] + [("cryptography", "release")]


@pytest.mark.parametrize("library, command", COMMANDS,
                         ids=[f"{library}, {command}" for library, command in COMMANDS])
def test_a_missing_library_is_one_line_naming_its_debian_package(
        repo, tmp_path, library, command):
    """The library shadowed by one whose import fails as a missing one's does."""
    module = tmp_path / LIBRARIES[library]
    module.parent.mkdir(parents=True, exist_ok=True)
    module.write_text(f"raise ModuleNotFoundError(\"No module named '{library}'\","
                      f" name={library!r})\n")
    done = builds.run(command, repo, ["--help"], {"PYTHONPATH": tmp_path})
    assert builds.one_line(done) == (f"{command}: the Python library {library} is missing:"
                                     f" install Debian's python3-{library} (scripts/bootstrap"
                                     " does)")
    assert done.returncode == 2
