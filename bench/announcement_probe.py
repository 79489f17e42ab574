#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Whether Qt's own announcement event (QAccessibleAnnouncementEvent, Qt 6.8)
reaches a screen reader as the program's announce() does: the keys of
bench/announcement_probe.cpp pressed with xdotool, and what came out of each
read where the program's own checks read it.

    dbus-run-session -- announcement_probe.py orca PROBE [--log FILE]
    announcement_probe.py wine PROBE.exe [--log FILE]

orca: the probe on a private Xvfb display with Orca listening, set up as
tests/screen_reader/orca_check.py sets it up for the program; for each key,
what Orca said after it.
wine: the Windows probe under wine, its UI Automation calls read from
wine's log as tests/windows/wine_speech_check.py reads them; for each key,
the UiaRaiseNotificationEvent calls it made, with their kind, processing,
text and activity. The keys are pressed twice: before any UI Automation
client has asked for the window, and after announcement_probe_client.exe,
beside PROBE.exe, has asked for it as a screen reader would. Runs in the
prefix WINEPREFIX names, or in a new one of its own.

--log FILE keeps Orca's whole debug log, or everything wine wrote, in FILE.

F5 is the program's own way and must come through; the probe fails when
Qt's polite event (F6) is not said, or, under wine, is raised with another
text, kind, processing or activity than the program's. The assertive event
(F7) is shown beside them and not judged: the program never interrupts.
Under wine only the keys after the client's request are judged.
"""

import os
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "screen_reader"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "windows"))
from orca_check import (CheckFailed, active_window, hear_containing, keyboard,  # noqa: E402
                        private_environment, run_check, silent_orca, start_desktop,
                        stop_all, wait_until, words)
from wine_speech_check import (ACTIVITY, CALL, NOTIFICATION,  # noqa: E402
                               NOTIFICATION_KIND_OTHER, NOTIFICATION_PROCESSING_ALL)

TITLE = "Announcement probe"
FIELD = "Volume of saline"
# The key, the way it says its text, and the text: results as the program
# words them, a different one for each key, so that nothing said late is
# taken for the next key's.
KEYS = [("F5", "own", "The Doze is 1.2 mcg"),
        ("F6", "qt-polite", "The Doze is 12 mcg"),
        ("F7", "qt-assertive", "The Doze is 13.4 mcg")]
TEXTS = [text for _, _, text in KEYS]
HEARD_DEADLINE = 10.0  # a result is said within a second; ten is "never"
SETTLE = 2.0  # after what was waited for, for anything else the key brought
STARTUP_DEADLINE = 180.0  # wine's first start in a new prefix makes the prefix


class Lines:
    """A stream's lines as they come, each with the moment it was read."""

    def __init__(self, stream):
        self._lines = []
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self._reader.start()

    def _read(self, stream):
        for line in stream:
            with self._lock:
                self._lines.append((time.monotonic(),
                                    line.decode("utf-8", "replace").rstrip("\r\n")))

    def since(self, moment):
        with self._lock:
            return [line for seen, line in self._lines if seen >= moment]

    def all(self):
        return self.since(0)

    def first(self, prefix, since=0):
        """The first line since a moment that starts with prefix, or None."""
        return next((line for line in self.since(since) if line.startswith(prefix)), None)

    def wait_for(self, prefix, since=0, deadline=30.0):
        wait_until(f"the probe to print {prefix!r}",
                   lambda: self.first(prefix, since) is not None, deadline=deadline)
        return self.first(prefix, since)


# Orca

def orca_main(probe, log_file):
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        sys.exit("run me inside dbus-run-session")
    work = tempfile.mkdtemp(prefix="announcement-probe-")
    # run_check keeps Orca's log where this names it.
    os.environ["ORCA_CHECK_LOG"] = log_file or os.path.join(work, "orca.log")
    outputs = []
    heard = {}
    try:
        env = private_environment(work)
        env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)  # Qt finds Orca by itself
        orca_command, orca_env, silent = silent_orca(work)

        def start(env):
            process = subprocess.Popen([probe, *TEXTS], env=dict(env, QT_QPA_PLATFORM="xcb"),
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            outputs.append(Lines(process.stdout))
            return process

        def drive(env, log):
            output = outputs[0]
            wait_until("the probe's window", lambda: active_window(env) == TITLE)
            hear_containing(log, FIELD)  # the focus is in the field, and Orca said so
            time.sleep(SETTLE)
            _, _, key = keyboard(env)
            for name, way, text in KEYS:
                before = len(log.speech())
                moment = time.monotonic()
                key(name)
                printed = output.wait_for(name + " ", since=moment)
                try:
                    wait_until(f"Orca to say {text!r}",
                               lambda: words(text) in map(words, log.speech()[before:]),
                               deadline=HEARD_DEADLINE)
                except CheckFailed:
                    pass  # not said: shown below
                time.sleep(SETTLE)
                # Orca 48 logs each text it keeps for its list of notifications.
                listed = log.count(f"NOTIFICATION PRESENTER: Adding ' {text} '") > 0
                heard[way] = (printed, log.speech()[before:], listed)

        def check(_):
            return judge_orca(heard)

        return run_check(env, orca_command, start, drive, check,
                         "Orca said Qt's polite announcement as it says the program's own",
                         orca_env=orca_env, started=silent)
    finally:
        subprocess.run(["rm", "-rf", work], check=False)


def judge_orca(heard):
    print("After each key (what the probe printed; what Orca said):")
    said = {}
    for name, way, text in KEYS:
        printed, speech, listed = heard.get(way, (None, [], False))
        said[way] = words(text) in map(words, speech)
        print(f"  {name} {way}: {printed}")
        for utterance in speech:
            print(f"      {utterance!r}")
        print(f"      -> {text!r} {'said' if said[way] else 'NOT said'}; "
              f"{'kept' if listed else 'not kept'} in Orca's list of notifications")
    failures = []
    if not said.get("own"):
        failures.append("the program's own announcement was not said: nothing to compare with")
    elif not said.get("qt-polite"):
        failures.append("Qt's polite announcement event was not said")
    return failures


# wine

def wine_main(program, log_file):
    client_program = os.path.join(os.path.dirname(program), "announcement_probe_client.exe")
    work = tempfile.mkdtemp(prefix="announcement-probe-")
    # Every uiautomation channel (the stubs log on fixme, the rest on trace
    # and warn); Qt's own log on stderr, with its UI Automation category.
    env = dict(os.environ, LC_ALL="C.UTF-8", WINEDEBUG="-all,+uiautomation",
               WINEDLLOVERRIDES="mscoree,mshtml=", WINEQT_FORCE_STDERR_LOGGING="1",
               WINEQT_LOGGING_RULES="qt.qpa.uiautomation*=true;qt.accessibility*=true")
    env.setdefault("WINEPREFIX", os.path.join(work, "wine"))
    processes = []
    failures = []
    trace = None
    phases = {}
    try:
        start_desktop(env, processes)
        probe = subprocess.Popen(["wine", program, *TEXTS], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, start_new_session=True)
        processes.append(probe)
        output, trace = Lines(probe.stdout), Lines(probe.stderr)
        wait_until("the probe's window", lambda: active_window(env) == TITLE,
                   deadline=STARTUP_DEADLINE)
        output.wait_for("shown ")
        time.sleep(SETTLE)
        _, _, key = keyboard(env)
        # First as the program runs where no screen reader has asked for
        # its window, then once a UI Automation client has.
        phases["before any client asked"] = press_keys(key, output, trace)
        client = subprocess.Popen(["wine", client_program, TITLE], env=env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
        processes.append(client)
        asked = Lines(client.stdout).wait_for("element: ", deadline=STARTUP_DEADLINE)
        print(f"The client asked UI Automation for the window: {asked}")
        time.sleep(SETTLE)
        phases["after a client asked"] = press_keys(key, output, trace)
        client.stdin.close()
        key("alt+F4")
        try:
            probe.wait(timeout=30)
        except subprocess.TimeoutExpired:
            failures.append("the probe did not end when its window was closed")
    except (CheckFailed, subprocess.SubprocessError) as error:
        failures.append(str(error))
    finally:
        stop_all(processes)
        # Only this prefix's server: a prefix of its own is deleted next.
        subprocess.run(["wineserver", "-k"], env=env, check=False, stderr=subprocess.DEVNULL)
        if log_file and trace:
            with open(log_file, "w", encoding="utf-8") as out:
                out.writelines(line + "\n" for line in trace.all())
        subprocess.run(["rm", "-rf", work], check=False)

    calls = {}
    for phase, raised in phases.items():
        print(f"{phase}, after each key (what the probe printed; what wine logged of UI "
              "Automation and Qt):")
        calls = show_wine(raised)
    if len(phases) == 2:
        failures += judge_wine(calls)
    for failure in failures:
        print(f"FAIL: {failure}")
    if failures:
        return 1
    print("UI Automation under wine: Qt's polite announcement raised as the program's own")
    return 0


def press_keys(key, output, trace):
    """Each of KEYS pressed in turn: what the probe printed and the wine
    log lines that followed, by way."""
    raised = {}
    for name, way, text in KEYS:
        moment = time.monotonic()
        key(name)
        printed = output.wait_for(name + " ", since=moment)
        try:
            wait_until(f"a notification of {text!r}",
                       lambda: any(n[3] == text for n in notifications(trace.since(moment))),
                       deadline=HEARD_DEADLINE)
        except CheckFailed:
            pass  # none raised: shown
        time.sleep(SETTLE)
        raised[way] = (printed, trace.since(moment))
    return raised


def notifications(lines):
    """(provider, kind, processing, text, activity) of each
    UiaRaiseNotificationEvent call among wine's log lines."""
    found = []
    for line in lines:
        call = CALL.match(line)
        if call and call.group(1) == "UiaRaiseNotificationEvent":
            match = NOTIFICATION.match(call.group(2))
            found.append(match.groups() if match else (call.group(2), "?", "?", "?", "?"))
    return found


def show_wine(raised):
    """Prints what each key brought; gives each way's notifications."""
    calls = {}
    for name, way, _ in KEYS:
        printed, lines = raised[way]
        calls[way] = notifications(lines)
        print(f"  {name} {way}: {printed}")
        for line in lines:
            if CALL.match(line) or "uiautomation" in line.lower() or "accessib" in line.lower():
                print(f"      {line}")
        if not calls[way]:
            print("      -> no UiaRaiseNotificationEvent")
    return calls


def judge_wine(calls):
    """Qt's polite notification against the program's own, once a client
    has asked."""
    expected = (NOTIFICATION_KIND_OTHER, NOTIFICATION_PROCESSING_ALL, KEYS[0][2], ACTIVITY)
    own = [call[1:] for call in calls["own"]]
    if own != [expected]:
        return [f"the program's own announcement was raised as {own}, not once as {expected}: "
                "nothing to compare with"]
    failures = []
    polite = calls["qt-polite"]
    if len(polite) != 1:
        return [f"Qt's polite announcement event raised {len(polite)} notifications: {polite}"]
    provider, kind, processing, text, activity = polite[0]
    for what, got, want in [("text", text, KEYS[1][2]), ("kind", kind, NOTIFICATION_KIND_OTHER),
                            ("processing", processing, NOTIFICATION_PROCESSING_ALL),
                            ("activity", activity, ACTIVITY)]:
        if got != want:
            failures.append(f"Qt's polite announcement: {what} {got!r}, the program's {want!r}")
    if provider == calls["own"][0][0]:
        print("  Qt's notification came from the program's own provider")
    else:
        print(f"  Qt's notification came from provider {provider}, the program's from "
              f"{calls['own'][0][0]}")
    return failures


def main():
    arguments = sys.argv[1:]
    log_file = None
    if "--log" in arguments:
        index = arguments.index("--log")
        if index + 1 >= len(arguments):
            sys.exit(__doc__)
        log_file = os.path.abspath(arguments.pop(index + 1))
        arguments.pop(index)
    if len(arguments) != 2 or arguments[0] not in ("orca", "wine"):
        sys.exit(__doc__)
    mode, probe = arguments
    probe = os.path.abspath(probe)
    return orca_main(probe, log_file) if mode == "orca" else wine_main(probe, log_file)


if __name__ == "__main__":
    sys.exit(main())
