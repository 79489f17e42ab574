#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What a blind user hears of the web page: Orca, the screen reader, listens
to the page in Debian's Chromium while xdotool types into it, and what Orca
said is checked against the same rules as the desktop program's. Two
messages of the page's own are heard too: why it cannot calculate, on a
first load whose calculation is missing, and the note of a paste refused.

    OZONE_SITE=build/web/site dbus-run-session -- orca_web_check.py

OZONE_CHROMIUM names the browser (/usr/bin/chromium by default). With
ORCA_CHECK_LOG=FILE set, Orca's whole debug log is kept in FILE.

The session is the desktop check's (orca_check.py): a bus of its own, a
private Xvfb display with openbox, and Orca's debug log read through a
pseudo-terminal as Orca writes it. One thing differs. Orca presents live
regions, the page's way of speaking its results, only while its speech is on,
so speech stays on here, but goes to a speech server of this check's own that
makes no sound: Orca still logs every "SPEECH OUTPUT" line. The site is
served from this process on a free port of 127.0.0.1.
"""

import functools
import http.server
import os
import re
import subprocess
import sys
import tempfile
import threading
from dataclasses import dataclass

sys.dont_write_bytecode = True  # nothing of the check is left in the source tree
from orca_check import (TYPING_DELAY_MS, keyboard, private_environment, run_check, said_in_order,
                        silent_orca, wait_until, words)

# Orca's log line when it has handled the page's loading: Orca 43's, Orca 48's.
PAGE_LOADED = ("^^^^^ PROCESS OBJECT EVENT document:load-complete ^^^^^",
               "OBJECT EVENT DOCUMENT:LOAD-COMPLETE ^^^^^")
LINK = "www.isco3.org\u00a0(opens in a new tab) link."  # a space the name keeps
COPY_BUTTON = "Copy the dose push button."
ERROR_MESSAGE = "'-' is not a valid floating point value."
# The error box as Orca presents it: its caption, its message, its button.
# Orca 43 says the message after the caption, Orca 48 the message alone.
ERROR_BOX = [("alert ozone-dose.",), (f"ozone-dose {ERROR_MESSAGE}", ERROR_MESSAGE),
             ("OK push button.",)]
RESULT_LABEL = re.compile(r"^[\d.,]+ mcg\.?$")  # the result's own text, which must stay quiet
# The status when the calculation cannot be downloaded, and a paste's note.
CANNOT_CALCULATE = ("This browser cannot calculate the dose: "
                    "the calculation could not be downloaded (HTTP 404).")
PASTE_REFUSED = ("Not pasted into Concentration o3: "
                 "the text would make more than 5 characters.")


@dataclass(frozen=True)
class Page:
    tab: str
    fields: tuple  # the two fields' labels, in keyboard order
    first: str  # typed into the first field, then left by Tab
    second: str  # typed into the second field at once, key after key
    then: str  # typed into the first field after the error box
    results: tuple  # what is said: on leaving the first field, after second, after then


# Each page's own formula: 0.2 × c × v, then 0.67 × 0.2 × c × v. On the way
# to each result, others that must not be said: 100 mcg for "2" and "2.",
# 4.5 … 4999.5 mcg for "9" … "9999" on the first page; 1.34 mcg for "5" and
# 20.1 mcg for "3" on the second; and on each, 0 mcg for the emptied field.
PAGES = [
    Page(tab="Without stopping ozonization", fields=("Concentration o3", "Volume of saline"),
         first="250", second="2.5", then="99999",
         results=("The Doze is 0 mcg", "The Doze is 125 mcg", "The Doze is 49999.5 mcg")),
    Page(tab="After stopping ozonization", fields=("Volume of saline", "Concentration o3"),
         first="2", second="50", then="30",
         results=("The Doze is 0 mcg", "The Doze is 13.4 mcg", "The Doze is 201 mcg")),
]
# The result that comes back once the error is mended is said again, though
# it was the last one said: it tells that the error is gone.
EXPECTED_RESULTS = [said for page in PAGES
                    for said in (page.results[0], page.results[1], page.results[1], page.results[2])]


def entry(label, text):
    """A field as Orca speaks it when the Tab key reaches it: all its text selected."""
    return f"{label} entry {text} selected."


def hear_all(log, *texts):
    """Waits until Orca has said each of texts, in any order, after what was
    waited for before; then waits on from the last of them."""
    texts = [words(text) for text in texts]

    def said():
        speech = [words(utterance) for utterance in log.speech()[log.position:]]
        rest = list(speech)
        for text in texts:
            if text not in rest:
                return False
            rest[rest.index(text)] = None
        log.position += max(len(speech) - speech[::-1].index(text) for text in texts)
        return True
    wait_until(f"Orca to say {' and '.join(map(repr, texts))}", said,
               lambda: f"Orca said since the last step: {log.speech()[log.position:]}")


def loads(log):
    """How many times Orca has handled the page's loading."""
    return max(log.count(line) for line in PAGE_LOADED)


def drive(env, log, server):
    """Types as a user would, each time waiting to hear what a user waits for.
    server is serve()'s, its calculation missing until the reload."""
    xdotool, type_, key = keyboard(env)
    hear = log.wait_for_speech

    # The first load finds no calculation. Its answer waits until Orca has
    # taken in the page, so that the status changes under Orca's eyes, as
    # on a slow network.
    wait_until("Orca to take in the page", lambda: loads(log) >= 1,
               lambda: f"Orca said: {log.speech()}")
    wait_until("the page to ask for its calculation", lambda: "/dose.wasm" in server.served,
               lambda: f"The page asked for {sorted(server.served)}.")
    server.refuse_core.set()
    hear(CANNOT_CALCULATE)
    # Reloaded, with the calculation there. Orca has taken in the page, and
    # the page's script runs: it asks for its calculation then, and is ready
    # a moment later, long before the first key reaches a field.
    server.core_missing = False
    key("F5")
    wait_until("Orca to take in the reloaded page", lambda: loads(log) >= 2,
               lambda: f"Orca said since the last step: {log.speech()[log.position:]}")
    wait_until("the page to load its calculation", lambda: server.cores_given > 0,
               lambda: f"The page asked for {sorted(server.served)}.")
    key("Tab")
    hear(f"{PAGES[0].tab} page tab.")
    for number, page in enumerate(PAGES):
        if number:
            key("shift+Tab")
            hear(f"{PAGES[0].tab} page tab.")
            key("Right")
            hear(f"{page.tab} page tab.")
        first, second = page.fields
        key("Tab")
        hear(entry(first, "0"))
        # Left by Tab before the pause is over: its result is said. The next
        # keys wait for it, as a user listening would: Orca drops a polite
        # message still waiting to be spoken when a key is pressed.
        type_(page.first)
        key("Tab")
        hear_all(log, page.results[0], entry(second, "0"))
        # Key after key: only the last result, once the typing pauses.
        type_(page.second)
        hear(page.results[1])
        # Emptied, then a lone minus: the error box opens and speaks; no result.
        key(*["BackSpace"] * len(page.second), "minus")
        for alternatives in ERROR_BOX:
            hear(*alternatives)
        key("Return")
        hear(f"{second} entry -")  # back in the field, its text as it was
        # Mended: the result from before the error comes back, and is said
        # again, here on leaving the field before the pause is over.
        # One xdotool for the key that empties the field and the typing
        # after it: two could stand further apart than the pause on a
        # loaded machine, and the empty field's 0 mcg would rightly be said.
        xdotool("key", "--delay", TYPING_DELAY_MS, "BackSpace",
                "type", "--delay", TYPING_DELAY_MS, "--", page.second)
        key("shift+Tab")
        hear_all(log, page.results[1], entry(first, page.first))
        type_(page.then)
        hear(page.results[2])
        if not number:
            # Its five characters pasted after themselves: refused, and the
            # note says so from its live region. Orca also reads the note
            # within the field's new description, which is all it would say
            # of a note that is not live; that utterance is not the one heard.
            key("ctrl+a", "ctrl+c", "End", "ctrl+v")
            hear(PASTE_REFUSED)
    # After the last page's fields: its Copy button, and then, after the
    # calculator, the link about the method.
    last = PAGES[-1]
    key("Tab")
    hear(entry(last.fields[1], last.second))
    key("Tab")
    hear(COPY_BUTTON)
    key("Tab")
    hear(LINK)


def groups_after(by_key, echo):
    """What was said after each press of the key that Orca echoes as echo,
    up to the next key press."""
    return [group for group in by_key if group[:1] == [echo]]


def check(by_key):
    """The rules a blind user relies on, from everything Orca said."""
    by_key = [[words(said) for said in group] for group in by_key]
    speech = [said for group in by_key for said in group]
    failures = []
    # Each result with what was said just before it, to tell where it came from.
    heard = [(said, speech[i - 1]) for i, said in enumerate(speech)
             if said.startswith("The Doze is")]
    if [said for said, _ in heard] != list(map(words, EXPECTED_RESULTS)):
        failures.append("results spoken: " + ", ".join(f"{said!r} (after {before!r})"
                                                       for said, before in heard) +
                        f"; expected, each once after its pause or on leaving its field: "
                        f"{EXPECTED_RESULTS}")
    if labels := [said for said in speech if RESULT_LABEL.match(said)]:
        failures.append(f"the result's own text was spoken: {labels}")
    # The minus key's echo: "dash" in Orca 43, "-" in Orca 48.
    error_boxes = groups_after(by_key, "dash") + groups_after(by_key, "-")
    if len(error_boxes) != len(PAGES):
        failures.append(f"{len(error_boxes)} minus keys heard, expected {len(PAGES)}")
    for group in error_boxes:
        if not said_in_order(group, ERROR_BOX):
            failures.append(f"the error box was not spoken as {ERROR_BOX}: heard {group}")
    return failures


def serve(site):
    """The site over HTTP on a free port of 127.0.0.1, from a thread of this
    process. Its served set holds every path asked for. While core_missing
    is true, the calculation (dose.wasm) is answered 404, once refuse_core is
    set; cores_given counts the times it was sent."""
    served = set()

    class Handler(http.server.SimpleHTTPRequestHandler):
        extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                          ".wasm": "application/wasm",
                          ".webmanifest": "application/manifest+json"}

        def do_GET(self):
            path = self.path.split("?")[0]
            served.add(path)
            if path == "/dose.wasm":
                if server.core_missing:
                    server.refuse_core.wait()
                    self.send_response(404)
                    self.send_header("Cache-Control", "no-store")
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                server.cores_given += 1
            super().do_GET()

        def log_message(self, *args):
            pass
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(Handler, directory=site))
    server.served = served
    server.core_missing = True
    server.refuse_core = threading.Event()
    server.cores_given = 0
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    if len(sys.argv) != 1 or not os.environ.get("OZONE_SITE"):
        sys.exit(__doc__)
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        sys.exit("run me inside dbus-run-session")
    site = os.environ["OZONE_SITE"]
    if not os.path.isfile(os.path.join(site, "index.html")):
        sys.exit(f"no site in {site}: build it first")
    chromium = os.environ.get("OZONE_CHROMIUM") or "/usr/bin/chromium"

    work = tempfile.mkdtemp(prefix="orca-web-check-")
    server = serve(site)
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    try:
        env = private_environment(work)
        # No reading of the whole page, nor of its summary, when it loads:
        # those would only stand between the user and the fields.
        orca_command, orca_env, silent = silent_orca(work, {"sayAllOnLoad": False,
                                                            "pageSummaryOnLoad": False})

        # The page under en-US, as a window of its own. The browser's
        # helpers are in its process group, which goes with it.
        def start_browser(env):
            return subprocess.Popen(
                [chromium, "--force-renderer-accessibility", "--no-sandbox", "--disable-gpu",
                 "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--lang=en-US",
                 "--user-data-dir=" + os.path.join(work, "chromium"), "--app=" + url],
                env=dict(env, LANG="en_US.UTF-8", LANGUAGE="en_US"), start_new_session=True,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        return run_check(
            env, orca_command, start_browser,
            functools.partial(drive, server=server), check,
            "screen reader on the web page: each result once after its pause or on leaving "
            "its field, none while typing, none for the error box, none repeated; the error "
            "box, why the page cannot calculate and a refused paste's note spoken",
            orca_env=orca_env, started=silent)
    finally:
        server.refuse_core.set()  # nothing left waiting on it
        server.shutdown()
        server.server_close()
        subprocess.run(["rm", "-rf", work], check=False)


if __name__ == "__main__":
    sys.exit(main())
