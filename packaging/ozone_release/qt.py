# SPDX-License-Identifier: GPL-3.0-or-later
"""The static Qt for x86_64-w64-mingw32, and the Windows program built
against it.

The static Qt is built from Debian's own source package of the host's Qt, so
the host's moc, rcc and uic match it, with the changes in
scripts/qt-patches/<line>/ applied in order. It lands in
${XDG_CACHE_HOME:-~/.cache}/ozone-dose/, named by Qt version and a tag of
its options and changes; later runs find it there (its .complete marker) and
skip straight to the program. An interrupted build keeps its work folder and
goes on where it stopped.
"""

import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys

from .run import Failed, output, run

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TRIPLE = "x86_64-w64-mingw32"
TOOLCHAIN = os.path.join(SOURCE_DIR, "cmake", "mingw-w64-x86_64.cmake")

# Only what the program and its tests use: Core, Gui, Widgets, Test, the
# windows platform plugin and the PNG reader, built for size. The OpenGL
# switches go together, or the windows plugin still asks for GL; wintab is
# not in Debian's source; directwrite3 fails to link in 6.4 with this set.
# Of the widgets, the program shows labels, line edits, a plain text edit,
# tabs, a scroll area and a message box: the others go, and with them what
# would link them in (the accessibility factory links every widget it knows):
# the item views and their models, the combo box, spin box, input dialog,
# group box (and with it the button group), progress bar, main window, tool
# bar, menu bar and status bar. The slider stays, as the scroll bar is built
# only with it, and so do the gestures, with which a scroll area follows a
# finger. The Windows Vista style, the one
# Windows gets, is built without the widgets it only polishes and without
# animations (windowsvista-style-without-animation-and-item-views.patch):
# its state changes are drawn at once.
# Nor does the program read or write XML or settings, use time zones, read
# dates from text, count in other calendars than the Gregorian, start
# processes or share memory or semaphores with them, ask for permissions,
# watch files, or show rich text, pictures, "What's This?" help or the fading
# of menus and tool tips. The windows plugin reads its one registry value
# without QSettings (windows-screen-without-settings.patch). SHA-3, which
# QtCore keeps for QCryptographicHash, is built for size. BMP, PPM and XBM
# images go too; XPM stays, as drag and drop draws its cursors with it.
# Nothing the program does looks up a MIME type (QIcon::addFile would, for a
# file without a suffix, with the whole MIME database), matches a regular
# expression, or draws text through FreeType (GDI's font engine is the
# windows plugin's default; FreeType only serves fontengine=freetype). The file
# system model, for file dialogs, does not build without regular expressions.
# The Fusion style is never chosen on Windows, nor is kinetic scrolling
# (QScroller) asked for, nor any of QCommonStyle's pictures shown (see
# widgets-without-style-images.patch in scripts/qt-patches/).
# A feature that one Qt line does not know (permissions is Qt 6.8's) is only
# an unused variable to the other's configure.
# The order and the words are part of the cache's tag: change one and the Qt
# is built again.
OPTIONS = [
    "-DBUILD_SHARED_LIBS=OFF", "-DFEATURE_static_runtime=ON", "-DQT_BUILD_EXAMPLES=OFF",
    "-DQT_BUILD_TESTS=OFF", "-DFEATURE_optimize_size=ON", "-DFEATURE_testlib=ON",
    "-DFEATURE_network=OFF", "-DFEATURE_sql=OFF", "-DFEATURE_dbus=OFF", "-DFEATURE_xml=OFF",
    "-DFEATURE_concurrent=OFF", "-DFEATURE_printsupport=OFF", "-DFEATURE_vulkan=OFF",
    "-DFEATURE_direct2d=OFF", "-DFEATURE_pkg_config=OFF", "-DFEATURE_icu=OFF", "-DFEATURE_zstd=OFF",
    "-DFEATURE_jpeg=OFF", "-DFEATURE_gif=OFF", "-DFEATURE_ico=OFF", "-DFEATURE_movie=OFF",
    "-DFEATURE_pdf=OFF", "-DFEATURE_tabletevent=OFF", "-DFEATURE_sessionmanager=OFF",
    "-DFEATURE_systemtrayicon=OFF", "-DFEATURE_textmarkdownreader=OFF",
    "-DFEATURE_textmarkdownwriter=OFF", "-DFEATURE_textodfwriter=OFF",
    "-DFEATURE_style_stylesheet=OFF", "-DFEATURE_completer=OFF", "-DFEATURE_datetimeedit=OFF",
    "-DFEATURE_calendarwidget=OFF", "-DFEATURE_mdiarea=OFF", "-DFEATURE_dockwidget=OFF",
    "-DFEATURE_textbrowser=OFF", "-DFEATURE_graphicsview=OFF", "-DFEATURE_filedialog=OFF",
    "-DFEATURE_colordialog=OFF", "-DFEATURE_fontdialog=OFF", "-DFEATURE_progressdialog=OFF",
    "-DFEATURE_errormessage=OFF", "-DFEATURE_wizard=OFF", "-DFEATURE_fontcombobox=OFF",
    "-DFEATURE_keysequenceedit=OFF", "-DFEATURE_lcdnumber=OFF", "-DFEATURE_splashscreen=OFF",
    "-DFEATURE_dial=OFF", "-DFEATURE_commandlinkbutton=OFF", "-DFEATURE_toolbox=OFF",
    "-DFEATURE_undoview=OFF", "-DINPUT_opengl=no", "-DFEATURE_opengl=OFF",
    "-DFEATURE_opengl_dynamic=OFF", "-DFEATURE_dynamicgl=OFF", "-DFEATURE_opengl_desktop=OFF",
    "-DFEATURE_directwrite3=OFF", "-DFEATURE_mimetype=OFF", "-DFEATURE_regularexpression=OFF",
    "-DFEATURE_filesystemmodel=OFF", "-DFEATURE_freetype=OFF", "-DFEATURE_style_fusion=OFF",
    "-DFEATURE_scroller=OFF", "-DQT_WIDGETS_NO_STYLE_IMAGES=ON",
    "-DFEATURE_itemviews=OFF", "-DFEATURE_itemmodel=OFF", "-DFEATURE_standarditemmodel=OFF",
    "-DFEATURE_combobox=OFF", "-DFEATURE_spinbox=OFF", "-DFEATURE_inputdialog=OFF",
    "-DFEATURE_groupbox=OFF", "-DFEATURE_progressbar=OFF", "-DFEATURE_mainwindow=OFF",
    "-DFEATURE_toolbar=OFF", "-DFEATURE_menubar=OFF", "-DFEATURE_statusbar=OFF",
    "-DFEATURE_animation=OFF", "-DFEATURE_easingcurve=OFF", "-DFEATURE_xmlstream=OFF",
    "-DFEATURE_xmlstreamreader=OFF", "-DFEATURE_xmlstreamwriter=OFF", "-DFEATURE_settings=OFF",
    "-DFEATURE_timezone=OFF", "-DFEATURE_datetimeparser=OFF", "-DFEATURE_hijricalendar=OFF",
    "-DFEATURE_islamiccivilcalendar=OFF", "-DFEATURE_jalalicalendar=OFF", "-DFEATURE_process=OFF",
    "-DFEATURE_sharedmemory=OFF", "-DFEATURE_systemsemaphore=OFF", "-DFEATURE_permissions=OFF",
    "-DFEATURE_filesystemwatcher=OFF", "-DFEATURE_sha3_fast=OFF", "-DFEATURE_cssparser=OFF",
    "-DFEATURE_texthtmlparser=OFF", "-DFEATURE_picture=OFF", "-DFEATURE_whatsthis=OFF",
    "-DFEATURE_effects=OFF", "-DFEATURE_imageformat_bmp=OFF", "-DFEATURE_imageformat_ppm=OFF",
    "-DFEATURE_imageformat_xbm=OFF",
    # Qt 6.8 would write SPDX documents of itself into the prefix; the
    # program's own bills of materials name what of Qt is linked.
    "-DQT_GENERATE_SBOM=OFF",
]
# The defines the changes in scripts/qt-patches/ look for. The program names
# no monitor's maker: QEdidParser keeps the PNP ID, without the table of 200 KB
# that spells out each vendor (edid-without-vendor-table.patch, Qt 6.8).
DEFINES = "-DQT_NO_RHI_D3D11 -DQT_NO_RHI_D3D12 -DQT_NO_EDID_VENDOR_TABLE"
# What a static program carries of Qt: the notices of the libraries bundled
# in the modules built, not those of other platforms or of the features
# turned off above.
NOT_CARRIED = re.compile(r"/(xcb|wasm|android|libjpeg|libpsl|VulkanMemoryAllocator|dbus-ifaces|gradle|"
                         r"vulkan|opengl|freetype|pcre2|md4c|easing)/")


def multiarch():
    return output("dpkg-architecture", "-qDEB_HOST_MULTIARCH").decode().strip()


class StaticQt:
    def __init__(self):
        self.package_version = output("dpkg-query", "-W", "-f=${Version}", "qt6-base-dev").decode()
        self.version = self.package_version.split("+")[0].split("-")[0]  # 6.4.2+dfsg-10 -> 6.4.2
        self.line = self.version.rsplit(".", 1)[0]
        patches = os.path.join(SOURCE_DIR, "scripts", "qt-patches", self.line)
        if not os.path.isdir(patches):
            raise Failed(f"scripts/qt-patches/ has no changes for Qt {self.line}, the Qt of this machine's "
                         "qt6-base-dev: port those of another line to it")
        self.patches = sorted(glob.glob(os.path.join(patches, "*.patch")))
        key = "".join(line + "\n" for line in [self.package_version, *OPTIONS, DEFINES]).encode()
        for patch in self.patches:
            with open(patch, "rb") as file:
                key += file.read()
        self.tag = hashlib.sha256(key).hexdigest()[:10]
        self.cache = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"),
                                  "ozone-dose")
        self.prefix = os.path.join(self.cache, f"qt-{self.version}-{TRIPLE}-static-{self.tag}")
        # A static Qt keeps its install prefix in QtCore (QLibraryInfo's
        # prefix), and so in every program built with it. It is configured
        # for this fixed prefix, the same on every machine, and staged into
        # the cache: its CMake packages find themselves wherever they are.
        self.fixed_prefix = f"/opt/ozone-dose/qt-{self.version}-{TRIPLE}-static"

    def ready(self):
        return os.path.exists(os.path.join(self.prefix, ".complete"))

    def archive(self):
        """(URL, suite, component) of the archive the host's Qt came from, as
        apt itself reports it: the line under the installed version in
        apt-cache policy; cdrom and the dpkg status file are no archive."""
        installed = False
        for line in output("apt-cache", "policy", "qt6-base-dev").decode().splitlines():
            words = line.split()
            if words[:1] == ["***"]:
                installed = len(words) > 1 and words[1] == self.package_version
                continue
            if re.match(r"^ +[0-9]+ ", line) and installed and len(words) > 2 and \
                    re.match(r"^(https?|ftp|file)://", words[1]):
                where = words[2].split("/")
                return words[1], where[0], where[1] if len(where) > 1 else ""
            if re.match(r"^ +[^ ]+ [0-9]+$", line):
                installed = False
        raise Failed(f"apt knows no archive that has qt6-base-dev {self.package_version}")

    def fetch(self, into):
        archive, suite, component = self.archive()
        # A private apt configuration for the one deb-src line: the machine's
        # own sources and lists stay as they are.
        apt = os.path.join(into, "apt")
        os.makedirs(os.path.join(apt, "parts"), exist_ok=True)
        os.makedirs(os.path.join(apt, "lists", "partial"), exist_ok=True)
        with open(os.path.join(apt, "sources.list"), "w") as file:
            file.write(f"deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] "
                       f"{archive} {suite} {component}\n")
        options = ["-o", f"Dir::Etc::SourceList={apt}/sources.list", "-o", f"Dir::Etc::SourceParts={apt}/parts",
                   "-o", f"Dir::State::Lists={apt}/lists", "-o", "APT::Sandbox::User=root"]
        subprocess.run(["apt-get", *options, "update", "-qq"], check=True)
        subprocess.run(["apt-get", *options, "source", "--download-only", "-qq",
                        f"qt6-base={self.package_version}"], cwd=into, check=True)
        shutil.rmtree(os.path.join(into, "source"), ignore_errors=True)
        dsc = glob.glob(os.path.join(into, "qt6-base_*.dsc"))
        run("dpkg-source", "--no-check", "-x", dsc[0], "source", cwd=into)
        for patch in self.patches:
            with open(patch, "rb") as file:
                subprocess.run(["patch", "-d", os.path.join(into, "source"), "-p1", "--quiet", "--forward"],
                               stdin=file, check=True)

    @staticmethod
    def collect_notices(source, notices):
        """The license texts of what a static program carries of Qt: Qt's own,
        those of the libraries bundled in the modules built (named by each
        folder's qt_attribution.json), and mingw-w64's runtime; and Debian's
        changes to Qt's source, its debian/patches folder with the series
        that applies them, which the bills of materials list one by one."""
        shutil.rmtree(notices, ignore_errors=True)
        os.makedirs(os.path.join(notices, "Qt"))
        for text in glob.glob(os.path.join(source, "LICENSES", "*.txt")):
            shutil.copy(text, os.path.join(notices, "Qt", os.path.basename(text)))
        shutil.copytree(os.path.join(source, "debian", "patches"), os.path.join(notices, "debian", "patches"),
                        copy_function=shutil.copy)
        attributions = []
        for top in ("corelib", "gui", "widgets", "3rdparty"):
            for folder, _, files in os.walk(os.path.join(source, "src", top)):
                if "qt_attribution.json" in files:
                    attributions.append(os.path.join(folder, "qt_attribution.json"))
        for attribution in sorted(attributions):
            if NOT_CARRIED.search(attribution):
                continue
            folder = os.path.dirname(attribution)
            name = os.path.relpath(folder, os.path.join(source, "src")).replace("/", "-")
            os.makedirs(os.path.join(notices, name), exist_ok=True)
            shutil.copy(attribution, os.path.join(notices, name, "qt_attribution.json"))
            with open(attribution, encoding="utf-8") as file:
                # Public-domain parts name no license file.
                for license_file in re.findall(r'"LicenseFile"[^"]*"([^"]*)"', file.read()):
                    shutil.copy(os.path.join(folder, license_file),
                                    os.path.join(notices, name, os.path.basename(license_file)))
        os.makedirs(os.path.join(notices, "mingw-w64"))
        shutil.copyfile("/usr/share/doc/mingw-w64-common/copyright",
                        os.path.join(notices, "mingw-w64", "copyright-runtime"))
        shutil.copyfile("/usr/share/doc/gcc-mingw-w64-base/copyright",
                        os.path.join(notices, "mingw-w64", "copyright-gcc-runtime"))

    def build(self, jobs):
        work = os.path.join(self.cache, f"qt-work-{self.tag}")
        os.makedirs(work, exist_ok=True)
        print(f"== static Qt {self.version} for {TRIPLE} (once; about 40 minutes on 2 cores)", flush=True)
        if not os.path.exists(os.path.join(work, ".fetched")):
            self.fetch(work)
            open(os.path.join(work, ".fetched"), "w").close()
        if not os.path.exists(os.path.join(work, ".configured")):
            with open(os.path.join(work, "configure.log"), "w") as log:
                subprocess.run(["cmake", "-S", os.path.join(work, "source"), "-B", os.path.join(work, "build"),
                                "-G", "Ninja", f"-DCMAKE_TOOLCHAIN_FILE={TOOLCHAIN}", "-DCMAKE_BUILD_TYPE=Release",
                                f"-DCMAKE_INSTALL_PREFIX={self.fixed_prefix}", "-DQT_HOST_PATH=/usr",
                                f"-DQT_HOST_PATH_CMAKE_DIR=/usr/lib/{multiarch()}/cmake",
                                f"-DCMAKE_C_FLAGS=-ffile-prefix-map={work}/=",
                                f"-DCMAKE_CXX_FLAGS=-ffile-prefix-map={work}/= {DEFINES}", *OPTIONS],
                               stdout=log, check=True)
            open(os.path.join(work, ".configured"), "w").close()
        subprocess.run(["cmake", "--build", os.path.join(work, "build"), "-j", str(jobs)], check=True)
        stage = os.path.join(work, "stage")
        shutil.rmtree(stage, ignore_errors=True)
        shutil.rmtree(self.prefix, ignore_errors=True)
        subprocess.run(["cmake", "--install", os.path.join(work, "build")], check=True,
                       env={**os.environ, "DESTDIR": stage}, stdout=subprocess.DEVNULL)
        os.rename(stage + self.fixed_prefix, self.prefix)
        self.collect_notices(os.path.join(work, "source"), os.path.join(self.prefix, "notices"))
        open(os.path.join(self.prefix, ".complete"), "w").close()
        shutil.rmtree(work)

    def ensure(self, jobs):
        if not self.ready():
            self.build(jobs)
        return self.prefix


def configured_for_another_qt(folder, qt_prefix):
    """Whether FOLDER's CMake cache found Qt's CMake packages in another
    prefix than QT_PREFIX (an earlier build of the static Qt, with other
    options)."""
    try:
        with open(os.path.join(folder, "CMakeCache.txt"), encoding="utf-8", errors="replace") as file:
            found = re.findall(r"^Qt6\w*_DIR:PATH=(.*)$", file.read(), re.M)
    except FileNotFoundError:
        return False
    inside = os.path.join(qt_prefix, "")
    return any(not path.endswith("-NOTFOUND") and not path.startswith(inside) for path in found)


def build_program(qt_prefix, folder, arguments, jobs):
    """The program against the static Qt, in FOLDER, configured with
    ARGUMENTS besides."""
    # The cache keeps where each of Qt's CMake packages was found (Qt6_DIR,
    # Qt6Core_DIR and the rest), and a new CMAKE_PREFIX_PATH does not move
    # them: configured against an earlier Qt, the folder would go on linking
    # that one. It is configured afresh instead.
    fresh = ["--fresh"] if configured_for_another_qt(folder, qt_prefix) else []
    subprocess.run(["cmake", *fresh, "-S", SOURCE_DIR, "-B", folder, "-G", "Ninja",
                    f"-DCMAKE_TOOLCHAIN_FILE={TOOLCHAIN}", f"-DCMAKE_FIND_ROOT_PATH={qt_prefix}",
                    f"-DCMAKE_PREFIX_PATH={qt_prefix}", "-DQT_HOST_PATH=/usr",
                    f"-DQT_HOST_PATH_CMAKE_DIR=/usr/lib/{multiarch()}/cmake", "-DCMAKE_BUILD_TYPE=Release",
                    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG", f"-DOZONE_QT_NOTICES={qt_prefix}/notices",
                    *arguments], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder, "-j", str(jobs)], check=True)


def main_qt(jobs):
    prefix = StaticQt().ensure(jobs)
    sys.stdout.flush()
    return prefix
