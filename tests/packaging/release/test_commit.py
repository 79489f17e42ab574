# SPDX-License-Identifier: GPL-3.0-or-later
"""Only a published commit is rebuilt, and only a commit is signed."""

import os
import subprocess
import sys

import pytest
from conftest import ROOT, sh

from ozone_release import rebuild, run, tree

GIT = ("git", "-c", "user.name=Test", "-c", "user.email=test@localhost", "-c", "commit.gpgsign=false")


@pytest.fixture
def repository(tmp_path):
    folder = tmp_path / "repository"
    folder.mkdir()
    sh("git", "init", "-q", "-b", "main", str(folder))
    (folder / "scripts" / "qt-patches" / "6.4").mkdir(parents=True)
    (folder / "scripts" / "qt-patches" / "6.4" / "one.patch").write_text("one\n")
    (folder / ".gitignore").write_text("/build/\n")
    sh(*GIT, "-C", str(folder), "add", ".")
    sh(*GIT, "-C", str(folder), "commit", "-q", "-m", "First")
    return folder


def head(folder):
    return sh("git", "-C", str(folder), "rev-parse", "HEAD").decode().strip()


def test_a_commit_on_a_branch_or_a_tag_is_named_by_them(repository):
    commit = head(repository)
    assert rebuild.reachable(str(repository), commit) == ["branch main"]
    sh(*GIT, "-C", str(repository), "tag", "v1.0.0")
    sh(*GIT, "-C", str(repository), "checkout", "-q", "--detach")
    sh(*GIT, "-C", str(repository), "branch", "-q", "-D", "main")
    assert rebuild.reachable(str(repository), commit) == ["tag v1.0.0"]


def test_a_commit_on_no_branch_or_tag_is_refused(repository):
    # Any commit object will do for someone who can put one in the clone.
    tree_id = sh("git", "-C", str(repository), "write-tree").decode().strip()
    loose = sh(*GIT, "-C", str(repository), "commit-tree", "-m", "Not published", tree_id).decode().strip()
    with pytest.raises(run.Failed, match=f"commit {loose} is on no branch or tag"):
        rebuild.reachable(str(repository), loose)
    with pytest.raises(run.Failed, match="is not in .*: fetch it first"):
        rebuild.reachable(str(repository), "1" * 40)


@pytest.mark.parametrize("change, shown", [
    (lambda folder: (folder / "scripts" / "qt-patches" / "6.4" / "two.patch").write_text("two\n"),
     "?? scripts/qt-patches/6.4/two.patch"),
    (lambda folder: (folder / "scripts" / "qt-patches" / "6.4" / "one.patch").write_text("changed\n"),
     " M scripts/qt-patches/6.4/one.patch"),
])
def test_signing_refuses_a_tree_that_is_not_a_commit(repository, change, shown):
    tool = [sys.executable, os.path.join(ROOT, "packaging", "release"), "check-tree", str(repository)]
    (repository / "build").mkdir()
    (repository / "build" / "ignored.o").write_text("built\n")
    assert subprocess.run(tool, capture_output=True).returncode == 0
    change(repository)
    assert tree.unreleased(str(repository)) == [shown]
    refused = subprocess.run(tool, capture_output=True, text=True)
    assert refused.returncode == 2
    assert shown in refused.stderr
