# SPDX-License-Identifier: GPL-3.0-or-later
"""Running the tools a release is made and checked with."""

import subprocess


class Failed(Exception):
    """A tool that ended with an error; the message holds what it said."""


def run(*command, check=True, input=None, cwd=None, env=None):
    """COMMAND's output, bytes. Every argument is one word: nothing is
    passed through a shell."""
    done = subprocess.run([str(part) if not isinstance(part, bytes) else part for part in command],
                          input=input, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          cwd=cwd, env=env, check=False)
    if check and done.returncode != 0:
        said = (done.stderr or done.stdout).decode(errors="replace").strip()
        raise Failed(f"{command[0]} failed ({done.returncode}): {said}")
    return done


def output(*command, **options):
    return run(*command, **options).stdout
