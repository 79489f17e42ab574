# SPDX-License-Identifier: GPL-3.0-or-later
"""The release tool's command line."""

import argparse
import os
import sys

from . import buildpaths, contents, names, nsis, package, pe, qt, run, sbom, signing, sums, tree, verify

TOOL_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def verify_command(options):
    if not os.path.isdir(options.release):
        print(f"verify-release: {options.release} is no folder", file=sys.stderr)
        return 1
    rebuilt = None
    if options.rebuilt:
        if len(options.rebuilt) > 2:
            raise SystemExit("--rebuilt takes a Windows build folder and, optionally, a Linux one")
        rebuilt = (os.path.abspath(options.rebuilt[0]),
                   os.path.abspath(options.rebuilt[1]) if len(options.rebuilt) == 2 else None)
    try:
        verify.verify(os.path.abspath(options.release),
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


def sums_command(options):
    folder = options.folder
    elsewhere = {}
    if options.every:
        listed = sorted((name for name in os.listdir(os.fsencode(folder))
                         if name != b"SHA256SUMS" and os.path.isfile(os.path.join(os.fsencode(folder), name))))
    elif options.add:
        # A path names a file not yet in the folder (a package cpack has
        # still to move there), listed by its name.
        added = []
        for given in options.names:
            name = os.fsencode(os.path.basename(given))
            if os.sep in given:
                elsewhere[name] = given
            added.append(name)
        listed = [name for name in sums.listed_in(folder) if name not in added] + added
    else:
        listed = options.names
    sums.write_sums(folder, listed, elsewhere=elsewhere)
    return 0


def finalize_pe(argv):
    if len(argv) != 1:
        sys.exit("usage: packaging/release finalize-pe FILE")
    pe.finalize(argv[0])
    return 0


def contents_command(argv):
    contents.main(argv)
    return 0


# Commands with command lines of their own, passed on whole.
OWN_COMMAND_LINES = {
    "sbom": sbom.main,
    "contents": contents_command,
    "find-build-paths": buildpaths.main,
    "finalize-pe": finalize_pe,
}


def package_command(options):
    package.windows(options.build, options.out, signing.from_options(options))
    return 0


def release_command(options):
    package.release(options.build, options.out, options.linux, signing.from_options(options))
    return 0


def build_linux_command(options):
    package.build_linux(options.folder)
    return 0


def build_qt_command(options):
    print(qt.StaticQt().ensure(options.jobs))
    return 0


def build_windows_command(options):
    prefix = qt.StaticQt().ensure(options.jobs)
    print(f"== ozone-dose.exe against {prefix}", flush=True)
    qt.build_program(prefix, os.path.abspath(options.folder), options.cmake, options.jobs)
    return 0


def sign_command(options):
    how = signing.from_options(options)
    for path in options.files:
        signing.sign_file(how, options.role, path)
    return 0


def finalize_uninstaller_command(options):
    nsis.finalize_uninstaller(options.uninstaller, options.copy, signing.from_options(options))
    return 0


def main(arguments=None):
    if arguments is None:
        if os.path.basename(sys.argv[0]) == "makensis":
            return nsis.makensis(sys.argv[1:])
        arguments = sys.argv[1:]
    if arguments and arguments[0] in OWN_COMMAND_LINES:
        return OWN_COMMAND_LINES[arguments[0]](arguments[1:])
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
    for name, what in (("sbom", "a package's bill of materials (sbom --help)"),
                       ("contents", "CONTENTS-SHA256SUMS: the sums of the files the packages hold"),
                       ("find-build-paths", "folders of the build machine in files"),
                       ("finalize-pe", "a Windows program given the form signing leaves it in")):
        commands.add_parser(name, help=what, add_help=False)
    making = commands.add_parser("package", help="the Windows packages of a build, into a folder")
    making.add_argument("build", help="the Windows build folder")
    making.add_argument("out", help="the folder to make (replaced)")
    signing.add_options(making)
    making.set_defaults(run=package_command)
    whole = commands.add_parser("release", help="a whole release, from a Windows and a Linux build")
    whole.add_argument("build", help="the Windows build folder")
    whole.add_argument("out", help="the folder to make (replaced)")
    whole.add_argument("--linux", help="the Linux build folder (build-linux), for the .deb and the web zip")
    signing.add_options(whole)
    whole.set_defaults(run=release_command)
    static_qt = commands.add_parser("build-qt", help="the static Qt for Windows, once (prints its prefix)")
    static_qt.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    static_qt.set_defaults(run=build_qt_command)
    program = commands.add_parser("build-windows",
                                  help="the Windows program against the static Qt, in FOLDER")
    program.add_argument("folder")
    program.add_argument("cmake", nargs="*", metavar="-DNAME=VALUE", help="more of CMake's options")
    program.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    program.set_defaults(run=build_windows_command)
    linux = commands.add_parser("build-linux", help="the .deb and the web zip, built in FOLDER/deb and FOLDER/web")
    linux.add_argument("folder")
    linux.set_defaults(run=build_linux_command)
    sign = commands.add_parser("sign", help="Windows files signed in place (Authenticode)")
    sign.add_argument("--role", required=True, choices=signing.ROLES)
    signing.add_options(sign)
    sign.add_argument("files", nargs="+")
    sign.set_defaults(run=sign_command)
    final = commands.add_parser("finalize-uninstaller", help="run by makensis on the uninstaller it wrote")
    final.add_argument("uninstaller")
    final.add_argument("copy")
    signing.add_options(final)
    final.set_defaults(run=finalize_uninstaller_command)
    summing = commands.add_parser("sums", help="SHA256SUMS of files in a folder")
    summing.add_argument("folder")
    summing.add_argument("names", nargs="*", help="the files, in the order listed")
    how = summing.add_mutually_exclusive_group()
    how.add_argument("--all", dest="every", action="store_true",
                     help="every file in the folder, sorted by its bytes")
    how.add_argument("--add", action="store_true",
                     help="the files the list holds, then NAMES (or paths, listed by their names), "
                          "each in place of an earlier line")
    summing.set_defaults(run=sums_command)
    clean = commands.add_parser("check-tree", help="fails unless the work tree is exactly a commit")
    clean.add_argument("root", nargs="?", default=TOOL_ROOT)
    clean.set_defaults(run=check_tree_command)
    options = parser.parse_args(arguments)
    try:
        return options.run(options)
    except run.Failed as failed:
        print(f"packaging/release {options.command}: {failed}", file=sys.stderr)
        return 1
