#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What a blind user hears: Orca, the screen reader, listens to the calculator
while xdotool types into it, and what Orca would have said is checked.

    dbus-run-session -- orca_check.py PROGRAM

With ORCA_CHECK_LOG=FILE set, Orca's whole debug log is kept in FILE.

Runs inside a session bus of its own (dbus-run-session), on a private Xvfb
display with openbox, with Orca's speech on, as a user has it, but going to a
speech server of the check's own that makes no sound, and its debug log on:
every "SPEECH OUTPUT" line there is what Orca would say. Orca's words differ
between its releases ("OK push button." in Orca 43, "OK button" in Orca 48):
what is heard is compared as words(), which sets such differences aside. Orca writes its log
block-buffered to a file but line by line to a terminal, so the log goes to a
pseudo-terminal and is read as Orca writes it: each step waits until Orca has
said what a user waits to hear before the next key, never on the clock.
"""

import json
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty

DEADLINE = 30.0  # seconds for any one thing to be said; a loaded machine is slow, not stuck
# Orca's start-up loads Python, AT-SPI and speech: on a loaded two-core
# machine it has taken over 30 s. Waited for while Orca runs, not longer.
STARTUP_DEADLINE = 180.0
# What Orca logs once it listens: Orca 43 says its start-up is complete, Orca
# 48 that its AT-SPI event loop starts.
ORCA_STARTED = ("Startup complete", "Starting Atspi main event loop")
TYPING_DELAY_MS = "60"  # between keys: well within the program's pause of half a second
WINDOW_TITLE = "Calculator of Doze of Ozone"
OTHER_TITLE = "Another program"  # the window Alt+Tab goes to

# Every result, each once after its pause: none of the results on the way
# while keys follow each other (3.6 … 3999.6 mcg while 99999 is typed), none
# after the failed calculation, the same result again once an error is
# mended, the one left waiting by Alt+Tab once back, and the second page's own.
EXPECTED_RESULTS = ["The Doze is 0 mcg.", "The Doze is 39999.6 mcg.", "The Doze is 1.2 mcg.",
                    "The Doze is 1.2 mcg.", "The Doze is 12 mcg.",
                    "The Doze is 0 mcg.", "The Doze is 13.4 mcg."]
PAGE_TABS = ["Without stopping ozonization page tab", "After stopping ozonization page tab"]
ERROR_BOX = [("alert ozone-dose.",), ("'-' is not a valid floating point value.",),
             ("OK push button.",)]


# A speech server for Orca that speaks nowhere. Orca imports its speech
# factory by module name; with speech on it logs each utterance before handing
# it to the server.
SILENT_SPEECH_FACTORY = '''\
"""A speech server that says nothing aloud: Orca's log has what it would say."""
from orca import speechserver


class SpeechServer(speechserver.SpeechServer):
    _the_server = None

    @staticmethod
    def getFactoryName():
        return "Silent"

    @staticmethod
    def getSpeechServers():
        return [SpeechServer.getSpeechServer()]

    @staticmethod
    def getSpeechServer(info=None):
        if SpeechServer._the_server is None:
            SpeechServer._the_server = SpeechServer()
        return SpeechServer._the_server

    @staticmethod
    def shutdownActiveServers():
        pass

    def getInfo(self):
        return ["Silent", "silent"]

    def getVoiceFamilies(self):
        return []

    # The same under the names that Orca 48 asks for.
    get_speech_server = getSpeechServer
    get_info = getInfo
'''
SILENT_SPEECH_MODULE = "silent_speech"


def silent_orca(work, profile=None):
    """Orca with its speech on, as a user has it, through the silent server:
    Orca presents some things (notifications, live regions) only while its
    speech is on. Writes its settings, with profile's added, under work.
    Returns Orca's command, what to add to its environment, and a check that
    Orca took the silent server, for run_check."""
    prefs = os.path.join(work, "orca")
    modules = os.path.join(work, "modules")
    for folder in (prefs, modules):
        os.makedirs(folder)
    settings = {
        "general": {"startingProfile": ["Default", "default"]},
        "profiles": {"default": {"profile": ["Default", "default"], "enableSpeech": True,
                                 "speechServerFactory": SILENT_SPEECH_MODULE,
                                 **(profile or {})}},
        "pronunciations": {},
        "keybindings": {},
    }
    with open(os.path.join(prefs, "user-settings.conf"), "w", encoding="utf-8") as out:
        json.dump(settings, out)
    with open(os.path.join(modules, SILENT_SPEECH_MODULE + ".py"), "w", encoding="utf-8") as out:
        out.write(SILENT_SPEECH_FACTORY)

    def took_silent_server(log):
        if not log.contains(f"Using speech server factory: {SILENT_SPEECH_MODULE}"):
            raise CheckFailed("Orca did not take the silent speech server")
    return ["orca", "--user-prefs", prefs], {"PYTHONPATH": modules}, took_silent_server


def words(said):
    """An utterance without what differs between Orca's releases and not
    between what they mean: the full stop at its end, the word "push" of a
    push button, and how many spaces stand between words."""
    return " ".join(said.split()).rstrip(".").replace(" push button", " button")


def said_in_order(speech, steps):
    """Whether speech holds steps in their order, with anything between them
    (Orca 48 puts a key's echo where Orca 43 did not): each step is one of
    its alternatives, compared as words()."""
    position = 0
    for alternatives in steps:
        wanted = set(map(words, alternatives))
        while position < len(speech) and words(speech[position]) not in wanted:
            position += 1
        if position == len(speech):
            return False
        position += 1
    return True


class CheckFailed(Exception):
    pass


class OrcaLog:
    """Orca's debug log, read through a pseudo-terminal as Orca writes it."""

    SPEECH = re.compile(r"SPEECH OUTPUT: '(.*)'\s*(?:voice=\w+\s*)?\{")

    def __init__(self):
        self._master, self._slave = os.openpty()
        tty.setraw(self._slave)
        self.path = os.ttyname(self._slave)
        self._lines = []
        self._partial = b""
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.position = 0  # how much of the speech the steps have waited for

    def _read(self):
        while True:
            try:
                chunk = os.read(self._master, 65536)
            except OSError:
                return
            if not chunk:
                return
            with self._lock:
                *lines, self._partial = (self._partial + chunk).split(b"\n")
                self._lines.extend(line.decode("utf-8", "replace").rstrip("\r")
                                   for line in lines)

    def save(self, path):
        with self._lock, open(path, "w", encoding="utf-8") as out:
            out.writelines(line + "\n" for line in self._lines)

    def contains(self, text):
        with self._lock:
            return any(text in line for line in self._lines)

    def count(self, text):
        """How many lines hold text."""
        with self._lock:
            return sum(text in line for line in self._lines)

    def speech(self):
        """Every utterance so far, in order, as Orca would speak it."""
        return [said for group in self.speech_by_key() for said in group]

    def speech_by_key(self):
        """The utterances in groups: those before the first key press, then
        those after each key press, the key's own echo first."""
        groups = [[]]
        with self._lock:
            for line in self._lines:
                if "type=ATSPI_KEY_PRESSED_EVENT" in line:
                    groups.append([])
                elif match := self.SPEECH.search(line):
                    groups[-1].append(match.group(1).strip())
        return groups

    WINDOW = re.compile(r"EVENT MANAGER: window:(activate|deactivate) for \[\w+ \| (.*?)\] in ")
    SHOWN = re.compile(r"EVENT MANAGER: object:state-changed:showing for \[notification \| (.*?)\]"
                       r" in .* \(1, ")

    def shown_while_inactive(self, title):
        """The notifications the program showed while its window titled title
        was not the active one, in the order AT-SPI delivered the events."""
        active = True
        shown = []
        with self._lock:
            for line in self._lines:
                if (match := self.WINDOW.search(line)) and match.group(2) == title:
                    active = match.group(1) == "activate"
                elif (match := self.SHOWN.search(line)) and not active:
                    shown.append(match.group(1))
        return shown

    def wait_for_speech(self, *texts):
        """Waits until Orca says one of texts after what was waited for
        before (words() of it, see above)."""
        text = " or ".join(map(repr, texts))
        wanted = set(map(words, texts))

        def said():
            speech = [words(utterance) for utterance in self.speech()]
            for index in range(self.position, len(speech)):
                if speech[index] in wanted:
                    self.position = index + 1
                    return True
            return False
        wait_until(f"Orca to say {text}", said,
                   lambda: f"Orca said since the last step: {self.speech()[self.position:]}")

    def close(self):
        os.close(self._slave)
        self._reader.join(timeout=5)
        os.close(self._master)


def wait_until(what, condition, seen=lambda: "", deadline=DEADLINE):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.05)
    raise CheckFailed(f"waited {deadline:.0f} s for {what}. {seen()}")


def start_xvfb(env):
    read, write = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=[write], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise CheckFailed("Xvfb gave no display")
    return xvfb, ":" + number


def start_desktop(env, processes):
    """A private Xvfb display with openbox on it, in env's DISPLAY; both are
    added to processes. Returns once openbox manages the windows mapped from
    then on.

    Openbox names itself the window manager (_NET_SUPPORTING_WM_CHECK) before
    it reads its configuration and takes in the windows already there; a
    window that asks to be mapped in between is never managed, so it never
    gets the focus, and on a loaded machine that time is long enough for a
    window started at once. Its --startup command runs only after that, as
    its event loop begins."""
    xvfb, env["DISPLAY"] = start_xvfb(env)
    processes.append(xvfb)
    with tempfile.TemporaryDirectory(prefix="openbox-") as folder:
        started = os.path.join(folder, "started")
        openbox = subprocess.Popen(["openbox", "--startup", shlex.join(["touch", started])],
                                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(openbox)
        wait_until("openbox to start",
                   lambda: os.path.exists(started) or openbox.poll() is not None)
        if not os.path.exists(started):
            raise CheckFailed(f"openbox exited with status {openbox.returncode} as it started")


def start_other_window(env):
    """Another program's window, for Alt+Tab to go to; it has the focus."""
    other = subprocess.Popen(["xmessage", "-title", OTHER_TITLE, OTHER_TITLE], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_until("the other window", lambda: active_window(env) == OTHER_TITLE)
    return other


def active_window(env):
    out = subprocess.run(["xdotool", "getactivewindow", "getwindowname"], env=env,
                         capture_output=True, text=True)
    return out.stdout.strip()


def keyboard(env):
    """xdotool on env's display, and typing and keys through it as a user
    types them, TYPING_DELAY_MS apart: (xdotool, type_, key)."""
    def xdotool(*args):
        subprocess.run(["xdotool", *args], env=env, check=True, stdout=subprocess.DEVNULL)
    type_ = lambda text: xdotool("type", "--delay", TYPING_DELAY_MS, "--", text)
    key = lambda *keys: xdotool("key", "--delay", TYPING_DELAY_MS, *keys)
    return xdotool, type_, key


def drive(env, log):
    """Types as a user would, each time waiting to hear what a user waits for."""
    _, type_, key = keyboard(env)
    hear = log.wait_for_speech

    # Orca 43 names the tab list with the tab, Orca 48 the tab alone.
    hear("Without stopping ozonization page tab list.", "Without stopping ozonization page tab.")
    key("Tab")
    hear("0 selected.")  # Concentration o3
    key("Tab")
    hear("0 selected.")  # Volume of saline
    type_("2")
    hear("The Doze is 0 mcg.")
    key("shift+Tab")
    hear("0 selected.")  # Concentration o3
    type_("99999")
    hear("The Doze is 39999.6 mcg.")
    # Emptied, then a lone minus: the error box opens. The 0 mcg on the way
    # is withdrawn; the box speaks for itself.
    key("BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "minus")
    hear("OK push button.")
    key("Return")
    # Back in the window. Not waited for by ear: Orca 43 on a busy machine
    # may take the field's caret for the focus before the window comes back,
    # and then says nothing here.
    wait_until("the window to be active again", lambda: active_window(env) == WINDOW_TITLE)
    # One xdotool for both keys: on a loaded machine two could stand further
    # apart than the pause, and the emptied field's 0 mcg would rightly be said.
    key("BackSpace", "3")
    hear("The Doze is 1.2 mcg.")
    # A mended error: the same result as before it, said again.
    type_("x")
    hear("OK push button.")
    key("Return")
    wait_until("the window to be active again", lambda: active_window(env) == WINDOW_TITLE)
    key("BackSpace")
    hear("The Doze is 1.2 mcg.")
    # Alt+Tab away at once, past the pause, and back: said once back, as a
    # screen reader drops what a program without the focus says.
    type_("0")
    key("alt+Tab")
    wait_until("the other window to be active", lambda: active_window(env) == OTHER_TITLE)
    time.sleep(1.5)  # three pauses, away
    key("alt+Tab")
    wait_until("the window to be active again", lambda: active_window(env) == WINDOW_TITLE)
    hear("The Doze is 12 mcg.")
    if away := log.shown_while_inactive(WINDOW_TITLE):
        raise CheckFailed(f"said while another window was active: {away}")

    key("shift+Tab")
    hear("Without stopping ozonization page tab list.", "Without stopping ozonization page tab.")
    key("Right")
    hear("After stopping ozonization page tab.")
    key("Tab")
    hear("0 selected.")  # Volume of saline
    type_("2")
    key("Tab")  # leaving the field says its result at once, after the next field
    hear("0 selected.")  # Concentration o3
    hear("The Doze is 0 mcg.")
    type_("50")
    hear("The Doze is 13.4 mcg.")

    # The dose copied in one key from the field, said, and on the X
    # clipboard for any other program exactly as shown.
    key("ctrl+shift+c")
    hear("Copied: 13.4 mcg.")
    if (copied := clipboard(env)) != "13.4 mcg":
        raise CheckFailed(f"the clipboard holds {copied!r}, not '13.4 mcg'")
    # The link after the page's controls.
    key("Tab", "Tab")
    hear_containing(log, "www.isco3.org", "link")
    key("shift+Tab", "shift+Tab")
    hear("50 selected.")  # Concentration o3
    # A paste that does not fit is refused, and said to be.
    set_clipboard(env, "1500 mcg/L")
    key("ctrl+v")
    hear("Not pasted into Concentration o3: the text would make more than 5 characters.")
    # A dose that no longer follows from the fields is not copied.
    type_("x")
    hear("OK push button.")
    key("Return")
    wait_until("the window to be active again", lambda: active_window(env) == WINDOW_TITLE)
    key("ctrl+shift+c")
    hear("Not copied: the dose shown is not current.")
    if (copied := clipboard(env)) != "1500 mcg/L":
        raise CheckFailed(f"the clipboard holds {copied!r} after a refused copy")


def clipboard(env):
    """The X clipboard's text, as another program reads it."""
    return subprocess.run(["xclip", "-out", "-selection", "clipboard"], env=env,
                          capture_output=True, text=True, timeout=DEADLINE).stdout


def set_clipboard(env, text):
    """Puts text on the X clipboard, as another program's copy does; xclip
    stays behind to serve it until the next owner takes the clipboard."""
    subprocess.run(["xclip", "-in", "-selection", "clipboard"], env=env, input=text, text=True,
                   check=True, timeout=DEADLINE, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def hear_containing(log, *parts):
    """Waits until Orca says something that holds every one of parts: what
    Orca adds around a name differs between its releases."""
    def said():
        speech = log.speech()
        for index in range(log.position, len(speech)):
            if all(part in speech[index] for part in parts):
                log.position = index + 1
                return True
        return False
    wait_until(f"Orca to say something with {parts}", said,
               lambda: f"Orca said since the last step: {log.speech()[log.position:]}")


def check(by_key):
    """The three things a blind user must hear, and the fields entered cleanly."""
    by_key = [[words(said) for said in group] for group in by_key]
    speech = [said for group in by_key for said in group]
    failures = []
    results = [said for said in speech if said.startswith("The Doze is")]
    if results != list(map(words, EXPECTED_RESULTS)):
        failures.append(f"results spoken: {results}; expected, each once after its pause: "
                        f"{EXPECTED_RESULTS}")
    if not said_in_order(speech, ERROR_BOX):
        failures.append(f"the error box was not spoken as {ERROR_BOX}")

    # Entering a page's first field from the tab strip: its name, its text,
    # "selected", and nothing else. The first Tab on each page does that.
    tabs = [group[1:] for group in by_key if group[:1] == ["tab"]]
    second_page = next((i for i, group in enumerate(by_key)
                        if "After stopping ozonization page tab" in group), len(by_key))
    tabs_before_second_page = sum(1 for group in by_key[:second_page] if group[:1] == ["tab"])
    for page, occurrence, expected in [
            ("first", 0, ["Concentration o3 text", "0 selected"]),
            ("second", tabs_before_second_page, ["Volume of saline text", "0 selected"])]:
        heard = tabs[occurrence] if occurrence < len(tabs) else None
        # Orca 48 may present the tab just selected once more after the
        # field, from the tab strip's event queued before the Tab key; that
        # is the tab's name again, nothing new.
        if heard and heard[len(expected):] == [PAGE_TABS[occurrence > 0]]:
            heard = heard[:len(expected)]
        if heard != expected:
            failures.append(f"entering the {page} page's first field: heard {heard}, "
                            f"expected {expected}")
    if "layered pane" in speech:
        failures.append("'layered pane' was spoken")
    return failures


def stop(process, signal_number=signal.SIGTERM):
    if process.poll() is None:
        process.send_signal(signal_number)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def stop_all(processes):
    """Ends processes, the last started first, and what each started in a
    process group of its own left behind."""
    for process in reversed(processes):
        stop(process)
        try:
            if os.getpgid(process.pid) == process.pid:
                os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def private_environment(work):
    """The environment of a user of its own, with everything under work."""
    env = dict(os.environ)
    for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                 "XDG_RUNTIME_DIR"):
        env[name] = os.path.join(work, name.lower())
        os.makedirs(env[name], mode=0o700)
    env.update(GSETTINGS_BACKEND="memory", LC_ALL="C.UTF-8")
    return env


def run_check(env, orca_command, start, drive, check, passed, orca_env=None, started=None):
    """Runs one check: Xvfb, openbox and Orca (orca_command, with its debug
    log added), then start(env) starts what Orca listens to, drive(env, log)
    types into it, and check(by_key) lists what was wrong in what Orca said.
    orca_env adds to Orca's environment; started(log) may check Orca before
    anything is started. Prints what Orca said and the verdict (passed when
    nothing was wrong); returns the exit code."""
    log = OrcaLog()
    processes = []
    failures = []
    try:
        start_desktop(env, processes)

        orca = subprocess.Popen([*orca_command, "--debug-file", log.path],
                                env=dict(env, **(orca_env or {})), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        processes.append(orca)
        wait_until("Orca to start",
                   lambda: any(map(log.contains, ORCA_STARTED)) or orca.poll() is not None,
                   deadline=STARTUP_DEADLINE)
        if orca.poll() is not None:
            raise CheckFailed(f"Orca exited with status {orca.returncode} before it had started")
        if started:
            started(log)

        subject = start(env)
        processes.append(subject)
        try:
            drive(env, log)
        except (CheckFailed, subprocess.SubprocessError) as error:
            failures.append(str(error))

        # Orca takes SIGINT when it next runs Python, on an event: the
        # program closing gives it some. Orca refuses to start while another
        # of the same user runs, so it must be gone before the next check.
        orca.send_signal(signal.SIGINT)
        stop(subject)
        stop(orca, signal.SIGINT)
    except CheckFailed as error:
        failures.append(str(error))
    finally:
        stop_all(processes)
        log.close()

    if os.environ.get("ORCA_CHECK_LOG"):  # Orca's whole log, to see why
        log.save(os.environ["ORCA_CHECK_LOG"])
    print("Orca would have said:")
    for said in log.speech():
        print(f"  {said}")
    if not failures:
        failures = check(log.speech_by_key())
    for failure in failures:
        print(f"FAIL: {failure}")
    if failures:
        return 1
    print(passed)
    return 0


def start_program(program, others):
    """Another program's window, for Alt+Tab to go to, then the calculator,
    which then has the focus."""
    def start(env):
        others.append(start_other_window(env))
        return subprocess.Popen([program], env=dict(env, QT_QPA_PLATFORM="xcb"))
    return start


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        sys.exit("run me inside dbus-run-session")
    program = sys.argv[1]

    work = tempfile.mkdtemp(prefix="orca-check-")
    others = []
    try:
        env = private_environment(work)
        env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)  # the program finds Orca by itself
        orca_command, orca_env, silent = silent_orca(work)
        return run_check(
            env, orca_command, start_program(program, others), drive, check,
            "screen reader: each result once after its pause, the error box, the fields entered",
            orca_env=orca_env, started=silent)
    finally:
        for other in others:
            stop(other)
        subprocess.run(["rm", "-rf", work], check=False)


if __name__ == "__main__":
    sys.exit(main())
