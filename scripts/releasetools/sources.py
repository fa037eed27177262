"""The tree a release is made from: committed, readable by git, at a path the build takes."""
import os
import re

from . import tools
from .buildinfo import parse_epoch
from .failure import Failure

# windres hands the paths of the resource files to the preprocessor through a shell: a
# quote, a dollar, a parenthesis, a bracket, an ampersand or a semicolon in them breaks the
# build deep inside. These were each tried and build.
_SAFE = r"A-Za-z0-9._+/@%,=:~ !#{}-"


def check_path(tree):
    odd = sorted(set(re.sub(f"[{_SAFE}]", "", tree)))
    if odd:
        raise Failure(f"the sources' path {tree} holds {' '.join(repr(c) for c in odd)}, which"
                      " the resource compiler cannot take: move or clone them to a plain path")


def state(tree, environ):
    """(commit or None, epoch): the commit the tree holds and the time of the release."""
    given = environ.get("SOURCE_DATE_EPOCH")
    epoch = parse_epoch(given, "SOURCE_DATE_EPOCH") if given is not None else None
    if not os.path.exists(os.path.join(tree, ".git")):
        if epoch is None:
            raise Failure("not a git work tree: give SOURCE_DATE_EPOCH, the time of these"
                          " sources (seconds since 1970)")
        return None, epoch
    git = ["git", "-C", tree]
    changes = tools.output(git + ["status", "--porcelain", "--untracked-files=normal"],
                           "git cannot read this work tree")
    if changes:
        count = len(changes.splitlines())
        raise Failure(f"the work tree has changes not committed ({count} in git status):"
                      " commit or stash them first")
    # Files git is told not to look at (assume-unchanged, skip-worktree) may hold changes
    # that git status does not show.
    listed = tools.output(git + ["ls-files", "-v"], "git cannot list this work tree")
    hidden = [line[2:] for line in listed.splitlines()
              if line[:1].islower() or line.startswith("S ")]
    if hidden:
        raise Failure(f"git is told not to look at changes to {hidden[0]} ({len(hidden)} in"
                      " all, assume-unchanged or skip-worktree): clear that first")
    commit = tools.output(git + ["rev-parse", "--verify", "HEAD^{commit}"],
                          "git finds no commit in this work tree")
    if epoch is None:
        epoch = parse_epoch(tools.output(git + ["log", "-1", "--format=%ct", commit],
                                         "git gives no time for the commit"), "the commit's time")
    return commit, epoch
