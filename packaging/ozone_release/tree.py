# SPDX-License-Identifier: GPL-3.0-or-later
"""Only a commit is released: a work tree with any change that no commit
holds, a file git does not track included, is refused. Files git is told to
ignore (the build folders, node_modules) are never read by the build as
sources."""

from .run import output


def unreleased(root):
    """The work tree's changes that are in no commit, as git status shows
    them ("?? scripts/qt-patches/6.4/extra.patch", " M README.md")."""
    text = output("git", "-C", root, "status", "--porcelain=v1", "-z", "--untracked-files=all",
                  "--ignore-submodules=none").decode(errors="replace")
    return [entry for entry in text.split("\0") if entry]
