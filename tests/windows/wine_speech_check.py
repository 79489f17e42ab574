#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the Windows program hands to Narrator and NVDA, seen under wine: the
real program, typed into with real keys, and every UI Automation call it
makes read from wine's debug output.

    wine_speech_check.py PROGRAM.exe [--disconnects-all]

--disconnects-all: the wine's uiautomationcore.dll has UiaDisconnectAllProviders
(wine 10's has not), so the program's teardown ends with a call of it.

Wine 10's UiaRaiseNotificationEvent is a stub that logs each call, with the
provider, the kind, the processing, the text and the activity; its
UiaDisconnectProvider and UiaReturnRawElementProvider log theirs on the
trace channel. So wine's log is the announcer's output, and each step
checks it against the announcer's rules:

  - the result once after the pause, with the window's text, and nothing on
    each key;
  - on leaving a field, at once;
  - after Alt+Tab away during the pause and back, once, on return;
  - after a mended error, again;
  - nothing after the window closes, and the teardown in its order.

Runs on a private Xvfb display with openbox, in the wine prefix that
WINEPREFIX names (scripts/windows.sh makes it).
"""

import os
import re
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "screen_reader"))
from orca_check import (CheckFailed, active_window, keyboard, start_desktop,  # noqa: E402
                        start_other_window, stop_all, wait_until, OTHER_TITLE, WINDOW_TITLE)

PAUSE = 0.5  # the announcer's pause after the last key, in seconds
STARTUP_DEADLINE = 180.0  # a first start of wine in a prefix makes it first
DEADLINE_CLOSE = 30.0
# A call wine logs for the uiautomation channel: "0024:fixme:uiautomation:Name (args) stub".
CALL = re.compile(r"^[0-9a-f]+:(?:fixme|trace):uiautomation:(Uia\w+) \((.*)\)")
# UiaRaiseNotificationEvent (provider, kind, processing, L"text", L"activity")
NOTIFICATION = re.compile(r'^(\w+), (\d+), (\d+), L"(.*)", L"(.*)"$')
NOTIFICATION_KIND_OTHER = "4"
NOTIFICATION_PROCESSING_ALL = "2"
ACTIVITY = "ozone-dose.result"


class WineLog:
    """The program's wine debug output, each UI Automation call with the
    moment it was read."""

    def __init__(self, stream):
        self.calls = []  # (seconds, name, arguments)
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self._reader.start()

    def _read(self, stream):
        for line in stream:
            match = CALL.match(line.decode("utf-8", "replace").rstrip())
            if match:
                with self._lock:
                    self.calls.append((time.monotonic(), match.group(1), match.group(2)))

    def since(self, moment, name=None):
        with self._lock:
            return [call for call in self.calls
                    if call[0] >= moment and (name is None or call[1] == name)]

    def notifications(self, since):
        """(seconds, text) of each notification since a moment, checking
        what else it carries: not an important one, processed whole, with
        the program's activity."""
        said = []
        for moment, _, arguments in self.since(since, "UiaRaiseNotificationEvent"):
            match = NOTIFICATION.match(arguments)
            if not match:
                raise CheckFailed(f"a notification logged as ({arguments})")
            provider, kind, processing, text, activity = match.groups()
            if int(provider, 16) == 0:
                raise CheckFailed(f"a notification without a provider: ({arguments})")
            if (kind, processing, activity) != (NOTIFICATION_KIND_OTHER,
                                                NOTIFICATION_PROCESSING_ALL, ACTIVITY):
                raise CheckFailed(f"a notification of kind {kind}, processing {processing}, "
                                  f"activity {activity}; expected {NOTIFICATION_KIND_OTHER}, "
                                  f"{NOTIFICATION_PROCESSING_ALL}, {ACTIVITY}")
            said.append((moment, text))
        return said


class Steps:
    """Keys as a user types them, and what the program raised after each."""

    def __init__(self, env, log):
        self.env = env
        self.log = log
        self.failures = []
        _, self.type, self.key = keyboard(env)

    def expect(self, what, since, texts, after=None, before=None, settle=3 * PAUSE):
        """The notifications since a moment are texts, each once: waits for
        them, then a while longer for any that should not come. after and
        before bound when the last one came, in seconds from the moment."""
        wait_until(f"{what}: {texts}",
                   lambda: len(self.log.notifications(since)) >= len(texts),
                   seen=lambda: f"raised: {[t for _, t in self.log.notifications(since)]}")
        time.sleep(settle)
        said = self.log.notifications(since)
        if [text for _, text in said] != texts:
            self.failures.append(f"{what}: raised {[t for _, t in said]}, expected {texts}")
            return
        if texts:
            late = said[-1][0] - since
            if after is not None and late < after:
                self.failures.append(f"{what}: raised {late * 1000:.0f} ms after the key, "
                                     f"before the pause of {PAUSE * 1000:.0f} ms had ended")
            if before is not None and late > before:
                self.failures.append(f"{what}: raised {late * 1000:.0f} ms after the key, "
                                     f"not at once (within {before * 1000:.0f} ms)")

    def wait_active(self, title):
        wait_until(f"{title} to be active", lambda: active_window(self.env) == title)


def drive(steps):
    """Each rule in turn, each step checked against what wine logged since it
    began."""
    key, type_, expect = steps.key, steps.type, steps.expect
    settle = lambda: time.sleep(3 * PAUSE)  # whatever an earlier step left waiting is said
    key("Tab")  # from the tab strip to Concentration o3, its text selected
    key("Tab")  # to Volume of saline
    type_("2")  # no concentration yet: 0 mcg
    settle()
    key("shift+Tab")
    settle()
    moment = time.monotonic()
    type_("99999")
    typed = time.monotonic() - moment
    # None of the results on the way (3.6 … 3999.6 mcg), once after the pause.
    expect("the result once after the pause, and nothing on each key", moment,
           ["The Doze is 39999.6 mcg"], after=typed + PAUSE * 0.8)

    key("Tab")  # to the volume, its 2 selected
    settle()
    type_("3")
    moment = time.monotonic()
    key("Tab")
    # Within the pause that the key began: leaving says it at once.
    expect("on leaving a field, at once", moment, ["The Doze is 59999.4 mcg"], before=PAUSE * 0.6)

    key("shift+Tab")  # back to the volume, its 3 selected
    settle()
    moment = time.monotonic()
    type_("1")
    key("alt+Tab")
    steps.wait_active(OTHER_TITLE)
    time.sleep(3 * PAUSE)  # three pauses, away
    expect("nothing while another window is active", moment, [], settle=0)
    moment = time.monotonic()
    key("alt+Tab")
    steps.wait_active(WINDOW_TITLE)
    expect("after Alt+Tab away during the pause and back, once, on return", moment,
           ["The Doze is 19999.8 mcg"])

    # "1x" is no number: the error box, and nothing said; mended, the same
    # result as before the error is said again.
    moment = time.monotonic()
    type_("x")
    wait_until("the error box", lambda: active_window(steps.env) not in ("", WINDOW_TITLE))
    key("Return")
    steps.wait_active(WINDOW_TITLE)
    expect("nothing for a failed calculation", moment, [], settle=0)
    moment = time.monotonic()
    key("BackSpace")
    expect("after a mended error, again", moment, ["The Doze is 19999.8 mcg"])

    # A result waiting when the window closes is never said.
    type_("2")
    moment = time.monotonic()
    key("alt+F4")
    return moment


def check_teardown(log, closed, disconnects_all):
    """Nothing raised once the window began to close; the notification
    source let go of in its order: its provider disconnected, the child
    window's provider withdrawn, then, where the library has the function
    (disconnects_all), every provider of the program."""
    failures = []
    if said := log.notifications(closed):
        failures.append(f"raised after the window closed: {[text for _, text in said]}")
    provider = None
    for _, name, arguments in log.since(0, "UiaRaiseNotificationEvent"):
        provider = arguments.split(",", 1)[0]
    teardown = []
    for _, name, arguments in log.since(closed):
        if name == "UiaDisconnectProvider":
            teardown.append(f"UiaDisconnectProvider({'the source' if arguments == provider else arguments})")
        elif name == "UiaReturnRawElementProvider" and re.search(r", 0, 0, 0+$", arguments):
            teardown.append("UiaReturnRawElementProvider(window, 0, 0, none)")
        elif name == "UiaDisconnectAllProviders":
            teardown.append("UiaDisconnectAllProviders()")
    expected = ["UiaDisconnectProvider(the source)", "UiaReturnRawElementProvider(window, 0, 0, none)"]
    if disconnects_all:
        expected.append("UiaDisconnectAllProviders()")
    if teardown != expected:
        failures.append(f"the teardown was {teardown}; expected {expected}")
    return failures


def main():
    arguments = sys.argv[1:]
    disconnects_all = "--disconnects-all" in arguments
    if disconnects_all:
        arguments.remove("--disconnects-all")
    if len(arguments) != 1:
        sys.exit(__doc__)
    program = arguments[0]
    env = dict(os.environ, LC_ALL="C.UTF-8",
               WINEDEBUG="-all,fixme+uiautomation,trace+uiautomation")
    processes = []
    failures = []
    log = None
    try:
        start_desktop(env, processes)
        processes.append(start_other_window(env))
        program_process = subprocess.Popen(["wine", program], env=env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.PIPE, start_new_session=True)
        processes.append(program_process)
        log = WineLog(program_process.stderr)
        wait_until("the calculator's window", lambda: active_window(env) == WINDOW_TITLE,
                   deadline=STARTUP_DEADLINE)
        time.sleep(3 * PAUSE)  # the first results, of the empty fields, are not said
        steps = Steps(env, log)
        closed = drive(steps)
        failures += steps.failures
        try:
            program_process.wait(timeout=DEADLINE_CLOSE)
        except subprocess.TimeoutExpired:
            raise CheckFailed("the program did not end when its window was closed")
        time.sleep(PAUSE)  # the last of its output read
        failures += check_teardown(log, closed, disconnects_all)
    except (CheckFailed, subprocess.SubprocessError) as error:
        failures.append(str(error))
    finally:
        stop_all(processes)

    print("The program raised (seconds from its start, text):")
    if log and log.calls:
        first = log.calls[0][0]
        for moment, text in log.notifications(0):
            print(f"  {moment - first:7.3f}  {text}")
    for failure in failures:
        print(f"FAIL: {failure}")
    if failures:
        return 1
    print("UI Automation under wine: each result once after its pause, at once on leaving, "
          "once on return, again after a mended error, nothing after closing, the teardown in order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
