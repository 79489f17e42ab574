# SPDX-License-Identifier: GPL-3.0-or-later
"""The program's build folder follows the static Qt it is built against: a
folder whose CMake cache found Qt in an earlier prefix is configured afresh."""

import pytest

from ozone_release import qt

PREFIX = "/cache/qt-6.8.2-x86_64-w64-mingw32-static-b0c38c4d68"
EARLIER = "/cache/qt-6.8.2-x86_64-w64-mingw32-static-812e67e5b1"

# The cache's lines as CMake writes them, and whether the folder was made
# against another Qt than PREFIX.
CASES = [
    ("no build folder yet", None, False),
    ("found in this Qt", [f"Qt6_DIR:PATH={PREFIX}/lib/cmake/Qt6",
                          f"Qt6Core_DIR:PATH={PREFIX}/lib/cmake/Qt6Core"], False),
    ("found in an earlier Qt", [f"Qt6_DIR:PATH={EARLIER}/lib/cmake/Qt6",
                                f"Qt6Core_DIR:PATH={EARLIER}/lib/cmake/Qt6Core"], True),
    ("one package left from an earlier Qt", [f"Qt6_DIR:PATH={PREFIX}/lib/cmake/Qt6",
                                             f"Qt6Test_DIR:PATH={EARLIER}/lib/cmake/Qt6Test"], True),
    ("not found yet", ["Qt6Test_DIR:PATH=Qt6Test_DIR-NOTFOUND"], False),
    ("a prefix whose name begins with this one's", [f"Qt6_DIR:PATH={PREFIX}0/lib/cmake/Qt6"], True),
]


def folder_with(tmp_path, lines):
    folder = tmp_path / "build"
    if lines is not None:
        folder.mkdir()
        (folder / "CMakeCache.txt").write_text("# This is the CMakeCache file.\nCMAKE_BUILD_TYPE:STRING=Release\n"
                                               + "".join(line + "\n" for line in lines))
    return folder


@pytest.mark.parametrize("lines, expected", [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_a_folder_made_against_another_qt_is_configured_afresh(tmp_path, monkeypatch, lines, expected):
    folder = folder_with(tmp_path, lines)
    assert qt.configured_for_another_qt(str(folder), PREFIX) == expected
    commands = []
    monkeypatch.setattr(qt, "multiarch", lambda: "x86_64-linux-gnu")
    monkeypatch.setattr(qt.subprocess, "run", lambda command, **_: commands.append(command))
    qt.build_program(PREFIX, str(folder), ["-DBUILD_TESTING=ON"], 2)
    configure = commands[0]
    assert configure[0] == "cmake" and f"-DCMAKE_PREFIX_PATH={PREFIX}" in configure
    assert ("--fresh" in configure) == expected
