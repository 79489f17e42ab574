# SPDX-License-Identifier: GPL-3.0-or-later
"""The release tool's command line."""

import argparse
import os
import sys

from . import names, run, tree, verify

TOOL_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def verify_command(options):
    rebuilt = None
    if options.rebuilt:
        if len(options.rebuilt) > 2:
            raise SystemExit("--rebuilt takes a Windows build folder and, optionally, a Linux one")
        rebuilt = (os.path.abspath(options.rebuilt[0]),
                   os.path.abspath(options.rebuilt[1]) if len(options.rebuilt) == 2 else None)
    try:
        verify.verify(os.path.abspath(options.release), tool_root=TOOL_ROOT,
                      repository=options.repository or TOOL_ROOT,
                      thumbprint=options.thumbprint, certificate=options.certificate,
                      cafile=options.cafile and os.path.abspath(options.cafile), rebuilt=rebuilt,
                      say=lambda line: print(line, flush=True))
    except verify.Differs as differs:
        print(differs, flush=True)
        return 1
    except (names.Refused, run.Failed, ValueError) as refused:
        print(f"verify-release: {refused}", file=sys.stderr)
        return 1
    return 0


def check_tree_command(options):
    changes = tree.unreleased(options.root)
    if changes:
        print("--sign releases a commit: this work tree has changes that are in none, "
              "untracked files too:", file=sys.stderr)
        for change in changes[:20]:
            print(f"  {change}", file=sys.stderr)
        return 2
    return 0


def main(arguments=None):
    parser = argparse.ArgumentParser(prog="packaging/release",
                                     description="Makes and checks the releases of the Ozone Dose Calculator.")
    commands = parser.add_subparsers(dest="command", required=True)
    check = commands.add_parser("verify", help="a release folder against a rebuild of its commit")
    check.add_argument("release", help="the release folder")
    signer_group = check.add_mutually_exclusive_group()
    signer_group.add_argument("--thumbprint", help="the SHA-256 of the certificate expected to have signed it")
    signer_group.add_argument("--certificate", help="that certificate, as a PEM or DER file")
    check.add_argument("--cafile", help="certificate authorities to verify the signatures against")
    check.add_argument("--rebuilt", nargs="+", metavar="BUILD",
                       help="a Windows build folder, and a Linux one, made by hand from the commit: trusted")
    check.add_argument("--repository", help="the repository the commit must be on (this checkout's by default)")
    check.set_defaults(run=verify_command)
    clean = commands.add_parser("check-tree", help="fails unless the work tree is exactly a commit")
    clean.add_argument("root", nargs="?", default=TOOL_ROOT)
    clean.set_defaults(run=check_tree_command)
    options = parser.parse_args(arguments)
    return options.run(options)
