"""The browser build in headless Chromium, served from 127.0.0.1: the page's
headless PC driven by a script makes the same screenshots and trace as
the native program; in real time the title comes up after the intro and
key events move the frame and start a match; a first visit plays at once;
leaving the game from its menus starts it again with the set-up kept, and
the set-up outlives a reload; the picture's size in common windows; the
loading, a missing file or script module, a page opened as a file; the
first key press of a fresh browser counts. Online, with kivo-server on 127.0.0.1: "Play online"
opens a room and shows its code and link, a desktop program joins it, a
machine that stops is named in the note over the picture, and the server
going away is said, also when it goes without a word; a page of a static host asks for the room
server and opens a room there; a page and a headless desktop program in one
room make the same screenshots at the same retraces; an absent server, a
wrong code, a code typed after the server's address and a link whose code
is no room's are said.

    web_page_test.py NATIVE_KIVO KIVO_SERVER PAGE_FOLDER OUTPUT_FOLDER [CASE...]
    web_page_test.py --list      the cases, as Class.test_name

Exits with 77 (skipped) when no page folder is given (empty) or Chromium is
missing, and fails when the folder holds no page or one older than the
sources it is built from. Each case serves the page and starts its room
servers at ports of its own, so cases run side by side. Pictures that
differ, and screenshots of the page, are left in OUTPUT_FOLDER."""

import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import zlib

from web_browser import CHROMIUM, SHIFT, Browser, StaticServer

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# What the page is built from, in the source tree.
PAGE_SOURCES = ("CMakeLists.txt", "data", "devtools", "game", "kits", "network", "platform",
                "program", "web")
SCRIPT = os.path.join(HERE, "web", "front_end.script")
SKIP = 77
NATIVE = SERVER = PAGE = OUTPUT = None

# The worm selection's frame: its top edge is a row of WORM_W pixels in the
# cursor colour (pulsing from red to yellow) at row WORM_Y.
WORM_Y = 180
WORM_W = 81
WORM_H = 95
# The score panel at the right of the play screen.
PANEL_X = 556


def run_native(script, folder):
    """Runs the native program headless on the script in folder."""
    result = subprocess.run([NATIVE, "--headless", "--cpu", "386", "--script", script,
                             "--trace", "trace.jsonl"],
                            cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=120)
    return result.returncode


def png_rgb(data):
    """Rows of (r, g, b) bytes of a PNG without filters, as the program writes
    them (8-bit RGB, filter 0 on every row)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = int.from_bytes(body[:4], "big"), int.from_bytes(body[4:8], "big")
            assert body[8:10] == b"\x08\x02"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = 1 + 3 * width
    rows = [raw[y * stride:(y + 1) * stride] for y in range(height)]
    assert all(row[0] == 0 for row in rows)
    return width, height, [row[1:] for row in rows]


def canvas_rgb(browser, x, y, w, h):
    """RGB bytes of a box of the page's canvas, row after row."""
    encoded = browser.evaluate(
        "(() => { const d = document.getElementById('screen').getContext('2d')"
        ".getImageData(%d, %d, %d, %d).data; let s = '';"
        "for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);"
        "return btoa(s); })()" % (x, y, w, h))
    return base64.b64decode(encoded)


# The left edge of the worm selection's frame: the first run of WORM_W
# cursor-coloured pixels (full red, no blue) on row WORM_Y; null when none.
FRAME_X = (
    "(() => { const c = document.getElementById('screen');"
    " if (c.width != 640) return null;"
    " const d = c.getContext('2d').getImageData(0, %d, 640, 1).data; let run = 0;"
    " for (let x = 0; x < 640; x++) {"
    "  const red = d[4 * x] > 200 && d[4 * x + 2] < 60; run = red ? run + 1 : 0;"
    "  if (run == %d) return x - %d + 1; }"
    " return null; })()" % (WORM_Y, WORM_W, WORM_W))



def worm_picture(x):
    """JavaScript for the picture inside the frame at x (without the pulsing frame)."""
    return "btoa(String.fromCharCode.apply(null, document.getElementById('screen')" \
           ".getContext('2d').getImageData(%d, %d, %d, %d).data))" % \
           (x + 8, WORM_Y + 8, WORM_W - 16, WORM_H - 16)


# The element that has the focus: its id, else its tag.
FOCUSED = "(document.activeElement.id || document.activeElement.tagName)"

# The game's own start, as the page's remembered set-up: no worm, no keys.
GAME_START = "# nothing\n"


def open_page(b, site_url, setup=None):
    """Opens the page; with a set-up, the browser remembers it first, as if
    an earlier visit had left it."""
    if setup is None:
        b.open(site_url + "index.html")
        return
    # The page's origin, without the page: a 404 of the same server.
    b.open(site_url + "no-page-here")
    b.evaluate("localStorage.setItem('kivo.setup', %s)" % json.dumps(setup))
    b.navigate(site_url + "index.html")


def selection_ready(b, timeout=60):
    """Waits for the worm selection to take keys; returns the frame's left edge."""
    first = b.wait_for(FRAME_X, timeout, "the worm selection")
    # Keys count once the selection runs, which the frame's pulse shows; a
    # key already down when it starts is taken as held from before.
    b.wait_for(b.changed("document.getElementById('screen').getContext('2d')"
                         ".getImageData(%d, %d, 1, 1).data[1]" % (first, WORM_Y)),
               10, "the frame to pulse")
    return first


# True once the play screen shows (its score panel) and the title is gone.
PLAY_SCREEN = ("(() => { const c = document.getElementById('screen');"
               " return c.width == 640 && c.getContext('2d').getImageData(%d, 0, 1, 1)"
               ".data[0] != 0 && %s === null; })()" % (PANEL_X + 4, FRAME_X))


def start_match(b):
    """Esc ends the selection as it goes down, and the match starts once it is
    up again: nothing shows while it is held, so it is held longer than a
    stall of the page could last."""
    b.hold_for("escape", 0.5)
    b.wait_for(PLAY_SCREEN, 30, "the play screen")


def enter_match(b):
    """From the page's start in real time with the game's own start: waits
    for the worm selection, takes in worms one and two by their keys and
    starts the match. Returns the frame's left edge before and after the
    Right arrow."""
    first = selection_ready(b)
    # Each key is held until its effect shows, as a player's press lasts: a
    # tap shorter than a stall of the page would be gone before the game
    # looked at the keys.
    b.hold_until("space", b.changed(worm_picture(first)), "the worm to join")
    moved = b.hold_until("right", "(() => { const x = %s; return x !== null && x != %d && x; })()"
                         % (FRAME_X, first), "the frame to move")
    b.hold_until("space", b.changed(worm_picture(moved)), "the worm to join")
    start_match(b)
    return first, moved


def stored_setup(b):
    return b.evaluate("localStorage.getItem('kivo.setup')") or ""


class SiteTest(unittest.TestCase):
    """The page's site copied to a folder of the test's own and served
    statically, and a browser for each test."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="kivo-web-test-")
        cls.site = os.path.join(cls.work, "site")
        shutil.copytree(PAGE, cls.site)
        shutil.copy(SCRIPT, cls.site)
        cls.static = StaticServer(cls.site)
        os.makedirs(OUTPUT, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.static.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.browser = Browser()

    def tearDown(self):
        self.browser.close()

    def script_folder(self, name, script):
        """A folder of the test's with script.txt in it."""
        folder = os.path.join(self.work, name)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "script.txt"), "w") as f:
            f.write(script)
        return folder


class PageTest(SiteTest):
    def native_run(self, name, script_text):
        folder = self.script_folder(name, script_text)
        self.assertEqual(run_native("script.txt", folder), 0)
        return folder

    def test_scripted_page_matches_native_program(self):
        with open(SCRIPT) as f:
            native = self.native_run("native-scripted", f.read())
        self.browser.open(self.static.url + "index.html?script=front_end.script&cpu=386")
        run = self.browser.wait_for("window.kivoRun", 180, "the scripted run to end")
        self.assertEqual(run["status"], 0, run["console"])
        expected_names = sorted(n for n in os.listdir(native) if n != "script.txt")
        self.assertEqual(sorted(run["files"]), expected_names)
        for name in expected_names:
            page_bytes = base64.b64decode(run["files"][name])
            with open(os.path.join(native, name), "rb") as f:
                native_bytes = f.read()
            if name == "trace.jsonl":
                self.assertEqual(self.trace_events(page_bytes), self.trace_events(native_bytes))
            elif page_bytes != native_bytes:
                actual = os.path.join(OUTPUT, name.replace(".pcx", ".actual.pcx"))
                with open(actual, "wb") as f:
                    f.write(page_bytes)
                shutil.copy(os.path.join(native, name), OUTPUT)
                self.fail("%s differs from the native program's; the page's is %s" %
                          (name, actual))

    @staticmethod
    def trace_events(data):
        """Trace lines with screenshot paths cut to their file names."""
        events = []
        for line in data.decode().splitlines():
            event = json.loads(line)
            if "file" in event:
                event["file"] = os.path.basename(event["file"])
            events.append(event)
        return events

    def test_real_keys_move_the_frame_and_start_a_match(self):
        # The native program's play screen with worms one and two in, for the
        # score panel the page must show once its match starts.
        native = self.native_run("native-match", "500 press 57\n504 release 57\n"
                                 "510 press 205\n514 release 205\n520 press 57\n524 release 57\n"
                                 "530 press 1\n534 release 1\n600 shot match.png\n605 quit\n")
        with open(os.path.join(native, "match.png"), "rb") as f:
            width, height, rows = png_rgb(f.read())
        panel = b"".join(row[3 * PANEL_X:] for row in rows)

        b = self.browser
        open_page(b, self.static.url, GAME_START)
        first, moved = enter_match(b)
        self.assertGreater(moved, first)
        # The panel is drawn over a few frames.
        deadline = time.monotonic() + 10
        shown = canvas_rgb(b, PANEL_X, 0, width - PANEL_X, height)
        while shown != panel and time.monotonic() < deadline:
            time.sleep(0.05)
            shown = canvas_rgb(b, PANEL_X, 0, width - PANEL_X, height)
        b.screenshot(os.path.join(OUTPUT, "page-in-match.png"))
        self.assertEqual(shown, panel, "the page's score panel differs from the native program's")
        self.assertEqual(b.evaluate("document.getElementById('failure').textContent"), "")

    def test_a_first_visit_plays_at_once_and_a_match_guards_the_page(self):
        b = self.browser
        b.open(self.static.url + "index.html")
        selection_ready(b)
        console = b.evaluate("document.getElementById('console').value")
        self.assertIn("no remembered set-up", console)
        # Leaving the page asks first only while a match runs.
        leave = ("(() => { const e = new Event('beforeunload', {cancelable: true});"
                 " window.dispatchEvent(e); return e.defaultPrevented; })()")
        self.assertFalse(b.evaluate(leave))
        start_match(b)
        b.wait_for(leave, 30, "the page to guard the match")
        self.assertIn("Num Lock", b.evaluate("document.getElementById('hint').textContent"))
        b.screenshot(os.path.join(OUTPUT, "page-first-match.png"))

    def test_leaving_from_the_menus_starts_again_with_the_set_up_kept(self):
        b = self.browser
        b.open(self.static.url + "index.html")
        first = selection_ready(b)
        # Worm 1 out, worm 2 (the computer's) out: no worm left for Esc.
        b.hold_until("space", b.changed(worm_picture(first)), "worm 1 to leave")
        moved = b.hold_until("right", "(() => { const x = %s; return x !== null && x != %d && x; })()"
                             % (FRAME_X, first), "the frame to move")
        b.hold_until("space", b.changed(worm_picture(moved)), "worm 2 to leave")
        worm1 = b.evaluate(worm_picture(first))
        b.hold_for("escape", 0.3)
        b.wait_for("window.kivoRuns === 2", 30, "the program to start again")
        setup = stored_setup(b)
        for line in ("worm1.enabled = 0", "worm1.left = 203", "worm2.enabled = 0"):
            self.assertIn(line, setup)
        # Again the selection, without the intro, with both worms out and
        # the frame back on worm 1.
        again = selection_ready(b, 5)
        self.assertEqual(again, first)
        self.assertEqual(b.evaluate(worm_picture(first)), worm1)
        self.assertEqual(b.evaluate("document.getElementById('failure').textContent"), "")

    def test_a_game_controllers_buttons_become_a_worms_keys(self):
        b = self.browser
        b.open(self.static.url + "index.html")
        first = selection_ready(b)
        # A controller with the standard layout, as the browser shows one
        # once a button is pressed; buttons[0] is A, buttons[1] is B.
        b.evaluate("(() => { const buttons = [];"
                   " for (let i = 0; i < 17; i++) buttons.push({pressed: false, value: 0});"
                   " window.testPad = {connected: true, mapping: 'standard', index: 0,"
                   " buttons: buttons};"
                   " navigator.getGamepads = () => [window.testPad, null, null, null];"
                   " document.getElementById('pads-button').click();"
                   " window.dispatchEvent(new Event('gamepadconnected')); })()")
        b.hold_for("enter", 0.3)
        for button in (0, 1):
            b.evaluate("testPad.buttons[%d].pressed = true" % button)
            time.sleep(0.3)
            b.evaluate("testPad.buttons[%d].pressed = false" % button)
            time.sleep(0.3)
        # The key set-up is over once the arrows move the frame again.
        b.hold_until("right", "(() => { const x = %s; return x !== null && x != %d; })()"
                     % (FRAME_X, first), "the frame to move")
        b.reload()
        selection_ready(b)
        setup = stored_setup(b)
        self.assertIn("worm1.left = 244", setup)
        self.assertIn("worm1.right = 245", setup)

    def test_the_long_esc_that_leaves_full_screen_does_not_end_the_match(self):
        b = self.browser
        open_page(b, self.static.url, GAME_START)
        enter_match(b)
        # Full screen by the page's button, clicked as a player clicks it.
        place = b.evaluate("(() => { const r = document.getElementById('full')"
                           ".getBoundingClientRect(); return [r.left + r.width / 2,"
                           " r.top + r.height / 2]; })()")
        for kind in ("mousePressed", "mouseReleased"):
            b.call("Input.dispatchMouseEvent", {"type": kind, "x": place[0], "y": place[1],
                                                "button": "left", "clickCount": 1})
        b.wait_for("!!document.fullscreenElement && %s == 'screen'" % FOCUSED, 10, "full screen")
        # Esc held until the browser leaves full screen: the game never sees it.
        b.key("escape", True)
        time.sleep(0.5)
        b.evaluate("document.exitFullscreen()")
        b.wait_for("!document.fullscreenElement", 10, "full screen left")
        b.key("escape", False)
        time.sleep(1)
        self.assertTrue(b.evaluate("kivoInstance.kivoMatchUnderway"), "the match goes on")
        # A short Esc in full screen ends the match once it is let go.
        for kind in ("mousePressed", "mouseReleased"):
            b.call("Input.dispatchMouseEvent", {"type": kind, "x": place[0], "y": place[1],
                                                "button": "left", "clickCount": 1})
        b.wait_for("!!document.fullscreenElement", 10, "full screen again")
        b.press("escape")
        b.wait_for("!kivoInstance.kivoMatchUnderway", 10, "the match to end")

    def test_a_hidden_page_pauses_its_game(self):
        b = self.browser
        b.open(self.static.url + "index.html")
        selection_ready(b)
        start_match(b)
        waits = "kivoInstance.kivoFrameStats.count"
        other = b.call("Target.createTarget", {"url": "about:blank"}, session=False)
        b.wait_for("document.hidden", 30, "another tab in front")
        paused_at = b.evaluate(waits)
        time.sleep(1.5)
        self.assertLessEqual(b.evaluate(waits) - paused_at, 2, "the game went on unseen")
        b.call("Target.closeTarget", {"targetId": other["targetId"]}, session=False)
        b.wait_for("!document.hidden", 30, "the page in front again")
        b.wait_for("%s > %d" % (waits, paused_at + 30), 30, "the game to go on")

    def test_the_set_up_outlives_a_reload_and_a_damaged_line(self):
        b = self.browser
        open_page(b, self.static.url, "worm3.enabled = 1\nworm3.left = 30\nno such line\n")
        first = selection_ready(b)
        console = b.evaluate("document.getElementById('console').value")
        self.assertIn("damaged or unknown line", console)
        # Worm 1 becomes a computer worm; the page goes away and comes back.
        b.hold_until("c", b.changed(worm_picture(first)), "worm 1 to become the computer's")
        b.reload()
        selection_ready(b)
        setup = stored_setup(b)
        for line in ("worm1.computer = 1", "worm1.enabled = 1", "worm3.enabled = 1",
                     "worm3.left = 30"):
            self.assertIn(line, setup)
        # A line the program does not know is skipped, and kept as written,
        # as in the set-up file a person edits.
        self.assertEqual(setup.count("no such line"), 1)

    def test_the_picture_takes_the_room_by_whole_steps(self):
        b = self.browser
        b.open(self.static.url + "index.html")
        b.wait_for(FRAME_X, 60, "the worm selection")
        # A laptop's browser: 1:1. A 1366x768 window: 1:1 would leave most of
        # the room empty, so the picture fills the height beside the bar. A
        # full HD window: twice the size.
        for width, height, fits in ((1366, 657, "r.width == 640 && r.height == 480"),
                                    (1366, 768, "r.height > 720 && Math.abs(r.width * 3 - "
                                                "r.height * 4) < 4"),
                                    (1920, 1080, "r.width == 1280 && r.height == 960")):
            b.set_viewport(width, height)
            b.wait_for("(() => { const r = document.getElementById('screen')"
                       ".getBoundingClientRect(); return innerWidth == %d && innerHeight == %d"
                       " && %s; })()" % (width, height, fits), 10,
                       "the picture to fit %dx%d" % (width, height))
            b.screenshot(os.path.join(OUTPUT, "page-%dx%d.png" % (width, height)))

    def test_tab_goes_round_the_page_and_a_button_gives_the_picture_the_keys(self):
        b = self.browser
        b.open(self.static.url + "index.html")
        b.wait_for("!!window.kivoInstance && %s == 'screen'" % FOCUSED, 30,
                   "the picture to take the keys")
        # The picture takes Tab for the game, and leaves F6, the browser's
        # way out of it, to the browser.
        b.evaluate("window.addEventListener('keydown', e => { window.cancelled ="
                   " e.defaultPrevented; })")
        for name, cancelled in (("tab", True), ("f6", False)):
            b.press(name)
            self.assertEqual(b.evaluate("window.cancelled"), cancelled, name)
        # With the keys on the page, Tab and Shift+Tab from the end of the
        # console go round all the page's controls, never onto the picture.
        b.evaluate("document.getElementById('console-button').click();"
                   " document.getElementById('console').focus()")
        for modifiers in (0, SHIFT):
            stops = []
            for _ in range(10):
                b.press("tab", modifiers)
                stops.append(b.evaluate(FOCUSED))
            self.assertNotIn("screen", stops)
            self.assertLessEqual({"back-to-game", "online-button", "help-button",
                                  "console-button", "full", "console"}, set(stops))
        b.evaluate("document.getElementById('back-to-game').focus()")
        b.press("enter")
        b.wait_for("%s == 'screen' && document.getElementById('away').hidden" % FOCUSED, 5,
                   "the picture to take the keys again")

    def test_the_hint_reads_whole_beside_the_buttons(self):
        b = self.browser
        b.open(self.static.url + "index.html")
        b.wait_for("!!window.kivoInstance", 30, "the program to start")
        # The title's line and the match's: one line in a 1024 pixel wide
        # window, two at most in an 800 pixel one, never cut, and the page
        # still without a scroll bar.
        shown = ("(() => { const h = document.getElementById('hint');"
                 " return {text: h.textContent, cut: h.scrollWidth > h.clientWidth ||"
                 " h.scrollHeight > h.clientHeight, lines: Math.round(h.clientHeight /"
                 " parseFloat(getComputedStyle(h).lineHeight)), scrolls:"
                 " document.documentElement.scrollHeight > innerHeight}; })()")
        for width, lines in ((1024, 1), (800, 2)):
            b.set_viewport(width, 700)
            for in_match in ("true", "false"):
                b.evaluate("kivoInstance.kivoMatchChanged(%s)" % in_match)
                hint = b.evaluate(shown)
                with self.subTest(width=width, text=hint["text"]):
                    self.assertFalse(hint["cut"])
                    self.assertLessEqual(hint["lines"], lines)
                    self.assertFalse(hint["scrolls"])
            b.screenshot(os.path.join(OUTPUT, "page-title-%dx700.png" % width))

    def test_loading_shows_progress(self):
        b = self.browser
        b.open("about:blank")
        # About 1.6 Mbit/s: the files take a few seconds.
        b.call("Network.enable")
        b.call("Network.emulateNetworkConditions", {"offline": False, "latency": 20,
                                                     "downloadThroughput": 200000,
                                                     "uploadThroughput": 200000})
        b.navigate(self.static.url + "index.html")
        text = b.wait_for("(() => { const n = document.getElementById('notice');"
                          " const p = n.querySelector('progress');"
                          " return !n.hidden && p && p.value > 0 && p.value < p.max &&"
                          " n.textContent; })()", 30, "the loading progress")
        self.assertIn("Loading KIVO", text)
        b.wait_for("document.getElementById('notice').hidden", 60, "the loading to end")

    def test_missing_or_unserved_program_is_named(self):
        # The program's files are fetched and named; a script module the
        # browser fetches itself is named with the module that imports it.
        for missing, said in (("kivo.js", "kivo.js is missing on the server (HTTP 404)"),
                              ("kivo.wasm", "kivo.wasm is missing on the server (HTTP 404)"),
                              ("room_address.js",
                               "room_address.js is missing on the server (HTTP 404)"),
                              ("fit.js", "page.js or a module it imports is missing")):
            with self.subTest(missing=missing):
                site = os.path.join(self.work, "site-without-" + missing)
                shutil.copytree(self.site, site)
                os.remove(os.path.join(site, missing))
                server = StaticServer(site)
                try:
                    self.browser.open(server.url + "index.html")
                    text = self.browser.wait_for(
                        "(() => { const n = document.getElementById('notice');"
                        " return n.className == 'failure' && n.textContent; })()", 30,
                        "the message")
                finally:
                    server.close()
                self.assertIn(said, text)
        self.browser.navigate("file://" + os.path.join(self.site, "index.html"))
        text = self.browser.wait_for("document.getElementById('notice').textContent", 10,
                                     "the message")
        self.assertIn("python3 -m http.server", text)

    def test_the_first_key_press_of_a_fresh_browser_counts(self):
        # Sound may start only with a key press, as for a person.
        b = Browser(autoplay=False)
        try:
            b.open(self.static.url + "index.html")
            first = selection_ready(b)
            b.key("right", True)
            b.key("right", False)
            moved = b.wait_for("(() => { const x = %s; return x !== null && x != %d && x; })()"
                               % (FRAME_X, first), 30, "the frame to move")
            self.assertGreater(moved, first)
            # That key let sound start: the match's first sound plays, and
            # the audio context sleeps again once all is quiet.
            audio = "kivoInstance.kivoAudio.context.state"
            self.assertEqual(b.evaluate(audio), "suspended")
            start_match(b)
            b.wait_for("%s === 'running'" % audio, 30, "the sound of the match's start")
        finally:
            b.close()

    def test_missing_data_file_gives_the_programs_message(self):
        site = os.path.join(self.work, "site-without-font")
        shutil.copytree(self.site, site)
        os.remove(os.path.join(site, "data", "data.001"))
        server = StaticServer(site)
        try:
            self.browser.open(server.url + "index.html")
            status = self.browser.wait_for("window.kivoExit", 60, "the program to end")
            message = self.browser.evaluate("document.getElementById('failure').textContent")
        finally:
            server.close()
        self.assertEqual(status, 255)
        self.assertIn("Error opening pcx file data.001", message)
        # A failure is no reason to start again.
        time.sleep(0.5)
        self.assertEqual(self.browser.evaluate("window.kivoRuns"), 1)


class Program:
    """A native program (kivo or kivo-server) as a process; its output lines
    are collected as they come."""

    def __init__(self, args, folder=None):
        self.lines = []
        self.process = subprocess.Popen(args, cwd=folder, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def wait_line(self, prefix, timeout=20):
        """The first output line that starts with prefix."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for line in list(self.lines):
                if line.startswith(prefix):
                    return line
            if self.process.poll() is not None and not self.reader.is_alive():
                break
            time.sleep(0.05)
        raise AssertionError("no line %r in: %s" % (prefix, "\n".join(self.lines)))

    def finish(self, timeout=60, stop=False):
        """Its exit status, once it has ended (SIGTERM first with stop)."""
        if stop and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise
        self.reader.join(5)
        self.process.stdout.close()
        return status


def room_server(site):
    """kivo-server on 127.0.0.1 at a free port, serving the page; its port."""
    server = Program([SERVER, "--listen", "127.0.0.1", "--port", "0", "--web", site])
    port = int(server.wait_line("kivo-server: listening on port ").split()[-1])
    return server, port


def closed_port():
    """A port of 127.0.0.1 nothing listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# What the online tests read of the page.
NOTICE = "document.getElementById('notice')"
FAILURE = "document.getElementById('failure').textContent"
WAIT_NOTE = ("(() => { const w = document.getElementById('wait');"
             " return !w.hidden && w.textContent; })()")
ROOM_CODE = ("(() => { const line = document.getElementById('room-line');"
             " const code = document.getElementById('room-code').textContent;"
             " return !line.hidden && /^[A-Z0-9]{6}$/.test(code) && code; })()")


class OnlineTest(SiteTest):
    def setUp(self):
        super().setUp()
        self.programs = []

    def tearDown(self):
        super().tearDown()
        for program in self.programs:
            if program.process.poll() is None:
                program.process.kill()
            program.finish()

    def start(self, args, folder=None):
        program = Program(args, folder)
        self.programs.append(program)
        return program

    def server(self):
        server, port = room_server(self.site)
        self.programs.append(server)
        return server, port

    def test_play_online_opens_a_room_a_desktop_program_joins(self):
        server, port = self.server()
        b = self.browser
        b.open("http://127.0.0.1:%d/index.html" % port)
        b.wait_for("!!window.kivoInstance", 30, "the program to start")
        b.evaluate("document.getElementById('online-button').click()")
        code = b.wait_for(ROOM_CODE, 30, "the room's code")
        self.assertEqual(b.evaluate("document.getElementById('room-link').value"),
                         "http://127.0.0.1:%d/#%s" % (port, code))
        self.assertEqual(b.evaluate("location.hash"), "#" + code)
        # Until a second machine is in, the page says how it joins and who is in.
        waiting = b.wait_for("!%s.hidden && %s.textContent" % (NOTICE, NOTICE), 10,
                             "the notice of the room")
        self.assertIn("Room %s: waiting for 1 more machine" % code, waiting)
        self.assertIn("machine 1 (this machine)", waiting)
        # Beside the text, the room's link as a QR code.
        self.assertEqual(b.wait_for("(() => { const q = document.querySelector('#notice .qr svg');"
                                    " return q && q.parentNode.dataset.link; })()", 10,
                                    "the QR code of the room's link"),
                         "http://127.0.0.1:%d/#%s" % (port, code))
        b.screenshot(os.path.join(OUTPUT, "page-online-room.png"))
        # Copy link leaves the keys with the picture, not in the link's field.
        b.evaluate("document.getElementById('copy-link').click()")
        b.wait_for("%s == 'screen'" % FOCUSED, 10, "the picture to get the keys back")

        folder = self.script_folder("joins", "5000 quit\n")
        desktop = self.start([NATIVE, "--headless", "--script", "script.txt", "--room",
                              "127.0.0.1:%d/%s" % (port, code.lower())], folder)
        desktop.wait_line("kivo: joined room %s" % code)
        b.wait_for("%s.hidden && document.getElementById('console').value"
                   ".includes('machine 2 joined')" % NOTICE, 30, "the game to start")
        self.assertEqual(b.evaluate("document.getElementById('room-status').textContent"),
                         "In the room: machine 1 (this one), machine 2.")
        # In a hidden tab the game keeps its pace (70 retraces a second; the
        # tab's own timers would give one).
        waits = "kivoInstance.kivoFrameStats.count"
        other = b.call("Target.createTarget", {"url": "about:blank"}, session=False)
        b.wait_for("document.hidden", 30, "another tab in front")
        hidden_at = b.evaluate(waits)
        b.wait_for("%s > %d" % (waits, hidden_at + 60), 30, "the game to go on while hidden")
        b.call("Target.closeTarget", {"targetId": other["targetId"]}, session=False)
        b.wait_for("!document.hidden", 30, "the page in front again")
        # The page's player steers worm 1 (a first visit's, on the arrows),
        # marked "YOU" on the title; the desktop program's player gets worm 3.
        b.wait_for("!document.getElementById('you').hidden", 60, "the page's own worm marked")
        self.assertEqual(b.evaluate("document.getElementById('your-worm').textContent"),
                         'You steer worm 1 (Left/Right arrows), marked "YOU" on the title.')
        b.screenshot(os.path.join(OUTPUT, "page-online-your-worm.png"))
        desktop.wait_line("kivo: your worm is worm 3 (Left/Right arrows)")
        # A machine that falls behind holds the game, and the picture's
        # note says so at once.
        desktop.process.send_signal(signal.SIGSTOP)
        try:
            stopped = time.monotonic()
            waiting = b.wait_for(WAIT_NOTE, 10, "the waiting note")
            seconds = time.monotonic() - stopped
            b.screenshot(os.path.join(OUTPUT, "page-online-waiting.png"))
        finally:
            desktop.process.send_signal(signal.SIGCONT)
        self.assertEqual(waiting, "waiting for machine 2 (its connection is slow)")
        self.assertLess(seconds, 2, "the note comes within half a second of the wait (and "
                                    "the game had a delay's retraces to run first)")
        b.wait_for("document.getElementById('wait').hidden", 30, "the game to go on")

        # The server goes away: both machines say so and leave in order.
        self.assertEqual(server.finish(stop=True), 0)
        message = b.wait_for("(() => { const n = %s; return n.className == 'failure' &&"
                             " n.textContent; })()" % NOTICE, 30, "the reason")
        self.assertIn("Online play ended: The room server closed the connection (the server is "
                      "shutting down)", message)
        self.assertEqual(b.evaluate("location.hash"), "")
        b.screenshot(os.path.join(OUTPUT, "page-online-server-gone.png"))
        self.assertEqual(desktop.finish(), 3)

    def test_a_room_server_gone_without_a_word_is_said_as_such(self):
        server, port = self.server()
        b = self.browser
        b.open("http://127.0.0.1:%d/index.html" % port)
        b.wait_for("!!window.kivoInstance", 30, "the program to start")
        b.evaluate("document.getElementById('online-button').click()")
        code = b.wait_for(ROOM_CODE, 30, "the room's code")
        folder = self.script_folder("joins-then-server-dies", "100000 quit\n")
        self.start([NATIVE, "--headless", "--script", "script.txt", "--room",
                    "127.0.0.1:%d/%s" % (port, code)], folder)
        b.wait_for("%s.hidden && document.getElementById('room-status').textContent =="
                   " 'In the room: machine 1 (this one), machine 2.'" % NOTICE, 30,
                   "the game to start")
        server.process.kill()
        server.finish()
        note = b.wait_for("(() => { const n = %s; return n && n.includes('server') && n; })()"
                          % WAIT_NOTE, 10, "the note about the server")
        self.assertRegex(note, r"^the room server does not answer - trying again \((2\d|30) s "
                               r"left\)$")
        b.screenshot(os.path.join(OUTPUT, "page-online-server-silent.png"))
        # The room's line names the server too, not the other machine.
        status = b.wait_for("(() => { const s = document.getElementById('room-status')"
                            ".textContent; return s.includes('waiting') && s; })()", 10,
                            "the room's line to say what the game waits for")
        self.assertEqual(status, "In the room: machine 1 (this one), machine 2; waiting for "
                                 "the room server.")

    def test_a_static_page_asks_for_the_room_server_and_opens_a_room_there(self):
        server, port = self.server()
        address = "127.0.0.1:%d" % port
        b = self.browser
        b.open(self.static.url + "index.html")
        b.wait_for("!!window.kivoInstance", 30, "the program to start")
        b.evaluate("document.getElementById('online-button').click()")
        form = b.wait_for("(() => { const f = document.getElementById('server-form');"
                          " return !f.hidden && !document.getElementById('online').hidden &&"
                          " f.textContent; })()", 10, "the form asking for the room server")
        self.assertIn("This page is not served by a KIVO room server", form)
        self.assertEqual(b.evaluate(FOCUSED), "server-address")
        self.assertEqual(b.evaluate("document.getElementById('server-address').placeholder"),
                         "host:7471")
        b.call("Input.insertText", {"text": address})
        b.screenshot(os.path.join(OUTPUT, "page-online-server-form.png"))
        b.evaluate("document.querySelector('#server-form button[type=submit]').click()")
        code = b.wait_for(ROOM_CODE, 30, "a room opened on %s after Connect" % address)
        self.assertTrue(b.evaluate("document.getElementById('server-form').hidden"))
        self.assertEqual(b.evaluate("localStorage.getItem('kivo.server')"), address)
        link = urllib.parse.urlsplit(b.evaluate("document.getElementById('room-link').value"))
        self.assertEqual((link.netloc, link.path, link.fragment),
                         (urllib.parse.urlsplit(self.static.url).netloc, "/index.html", code))
        self.assertEqual(link.query, "server=" + address, "the server as typed, colon and all")

        folder = self.script_folder("joins-static", "5000 quit\n")
        desktop = self.start([NATIVE, "--headless", "--script", "script.txt", "--room",
                              "%s/%s" % (address, code)], folder)
        desktop.wait_line("kivo: joined room %s" % code)
        b.wait_for("document.getElementById('room-status').textContent =="
                   " 'In the room: machine 1 (this one), machine 2.'", 30,
                   "the page to say that machine 2 is in")
        b.wait_for("%s.hidden" % NOTICE, 30, "the game to start")
        self.assertEqual(b.evaluate(FAILURE), "")

    def test_a_page_and_a_desktop_program_in_one_room_show_the_same_screens(self):
        shots = "400 shot title.png\n600 shot match.png\n700 shot later.png\n"
        desktop_folder = self.script_folder(
            "cross-desktop", "500 press 57\n504 release 57\n510 press 205\n514 release 205\n"
            "520 press 57\n524 release 57\n530 press 1\n534 release 1\n" + shots + "720 quit\n")
        with open(os.path.join(self.site, "cross.script"), "w") as f:
            f.write("550 press 205\n554 release 205\n" + shots + "730 quit\n")
        server, port = self.server()
        desktop = self.start([NATIVE, "--headless", "--cpu", "386", "--script", "script.txt",
                              "--trace", "trace.jsonl", "--room", "127.0.0.1:%d" % port,
                              "--players", "2"], desktop_folder)
        link = desktop.wait_line("http://127.0.0.1:%d/#" % port)
        code = link.split("#")[1]
        # The page of a static host, with the server in its link.
        self.browser.open(self.static.url + "index.html?script=cross.script&server=127.0.0.1:%d#%s"
                          % (port, code))
        run = self.browser.wait_for("window.kivoRun", 120, "the page's run to end")
        self.assertEqual(run["status"], 0, run["console"])
        self.assertEqual(desktop.finish(), 0, "\n".join(desktop.lines))
        for name in ("title.png", "match.png", "later.png"):
            with open(os.path.join(desktop_folder, name), "rb") as f:
                expected = f.read()
            actual = base64.b64decode(run["files"][name])
            if actual != expected:
                path = os.path.join(OUTPUT, name.replace(".png", ".page.png"))
                with open(path, "wb") as f:
                    f.write(actual)
                shutil.copy(os.path.join(desktop_folder, name),
                            os.path.join(OUTPUT, name.replace(".png", ".desktop.png")))
                self.fail("%s differs between the page and the desktop program; see %s" %
                          (name, path))
        server.finish(stop=True)

    def test_a_phone_joins_a_desktop_programs_room_and_steers_with_touches(self):
        # Worm 1 on the arrows against a computer worm, as a first run has it.
        setup = "".join("0 setup %s\n" % line for line in (
            "worm1.enabled = 1", "worm1.left = 203", "worm1.right = 205", "worm2.enabled = 1",
            "worm2.computer = 2"))
        for width, height in ((390, 844), (844, 390)):
            with self.subTest(viewport="%dx%d" % (width, height)):
                server, port = self.server()
                folder = self.script_folder("phone-%d" % width, setup + "2400 quit\n")
                desktop = self.start([NATIVE, "--headless", "--script", "script.txt", "--room",
                                      "127.0.0.1:%d" % port, "--players", "2"], folder)
                link = desktop.wait_line("http://127.0.0.1:%d/#" % port)
                self.assertEqual(desktop.wait_line("kivo://"),
                                 "kivo://127.0.0.1:%d/%s" % (port, link.split("#")[1]))
                b = Browser(width, height)
                try:
                    self.phone_plays(b, width, height, link)
                    # The machines compare their screens as they go: the
                    # desktop program ends at its quit, not at a difference,
                    # and the phone plays on in the room.
                    self.assertEqual(desktop.finish(), 0, "\n".join(desktop.lines))
                    b.wait_for("document.getElementById('room-status').textContent =="
                               " 'In the room: machine 2 (this one).'", 30,
                               "the phone to play on alone")
                    self.assertEqual(b.evaluate(FAILURE), "")
                finally:
                    b.close()
                server.finish(stop=True)
                for line in desktop.lines + server.lines:
                    self.assertNotIn("differ", line)

    def phone_plays(self, b, width, height, link):
        b.open("about:blank")
        b.call("Emulation.setDeviceMetricsOverride",
               {"width": width, "height": height, "deviceScaleFactor": 3, "mobile": True})
        b.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        b.navigate(link)
        b.wait_for("document.body.classList.contains('touch') && !!window.kivoInstance", 30,
                   "the page to start as on a phone")
        # No keyboard is asked for, and nothing scrolls sideways.
        self.assertNotIn("played on a keyboard", b.evaluate("%s.textContent" % NOTICE))
        self.assertLessEqual(b.evaluate("document.documentElement.scrollWidth"), width)
        portrait = height > width
        self.assertEqual(b.evaluate("document.body.classList.contains('portrait')"), portrait)
        b.wait_for("!kivoInstance.kivoMatchUnderway && "
                   "document.getElementById('hint').textContent == 'Tap the picture to start.' &&"
                   " %s.hidden" % NOTICE, 60, "the title after the intro")
        shot = "phone-%dx%d" % (width, height)
        b.screenshot(os.path.join(OUTPUT, shot + "-title.png"))
        self.assertLessEqual(b.evaluate("document.documentElement.scrollWidth"), width)
        picture = b.evaluate("(() => { const r = document.getElementById('screen')"
                             ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height];"
                             " })()")
        # The picture as large as the screen allows.
        self.assertGreaterEqual(max(picture[2] / width, picture[3] / height), 0.6, picture)
        # Keys the page hands the game, as the game's own key events.
        b.evaluate("window.turns = []; document.getElementById('screen').addEventListener("
                   "'keydown', e => turns.push(e.code))")

        def touch(kind, x, y):
            b.call("Input.dispatchTouchEvent",
                   {"type": kind, "touchPoints": [] if kind == "touchEnd" else
                    [{"x": x, "y": y, "id": 1}]})

        middle = (picture[0] + picture[2] / 2, picture[1] + picture[3] / 2)
        touch("touchStart", *middle)
        touch("touchEnd", *middle)
        b.wait_for("kivoInstance.kivoMatchUnderway === true", 30, "the tap to start the match")
        if portrait:
            zones = ["turn-left", "turn-right"]
            places = [b.evaluate("(() => { const r = document.getElementById('%s')"
                                 ".getBoundingClientRect(); return [r.left + r.width / 2,"
                                 " r.top + r.height / 2]; })()" % z) for z in zones]
        else:
            places = [(picture[0] + picture[2] / 4, middle[1]),
                      (picture[0] + picture[2] * 3 / 4, middle[1])]
        for place in places:
            touch("touchStart", *place)
            time.sleep(0.4)
            touch("touchEnd", *place)
        b.screenshot(os.path.join(OUTPUT, shot + "-match.png"))
        self.assertEqual(b.evaluate("turns"), ["Escape", "ArrowLeft", "ArrowRight"])

    def test_an_absent_server_or_a_wrong_code_is_said(self):
        server, port = self.server()
        cases = (("127.0.0.1:%d" % closed_port(), "no answer"),
                 ("127.0.0.1:%d" % port, "no such room"))
        self.browser.open("about:blank")
        for where, reason in cases:
            with self.subTest(reason=reason):
                self.browser.navigate(self.static.url + "index.html?server=%s#ZZZZZZ" % where)
                message = self.browser.wait_for(
                    "(() => { const n = %s; return n.className == 'failure' && n.textContent;"
                    " })()" % NOTICE, 30, "the reason")
                self.assertIn("Online play ended: Cannot join %s: %s." % (where, reason), message)
                self.assertEqual(self.browser.evaluate(FAILURE),
                                 "Online play ended: Cannot join %s: %s." % (where, reason))
        # A code typed after the server's address on a page of another host.
        b = self.browser
        b.navigate(self.static.url + "index.html")
        b.wait_for("!!window.kivoInstance", 30, "the program to start")
        b.evaluate("document.getElementById('online-button').click()")
        b.wait_for("!document.getElementById('server-form').hidden", 10, "the server's form")
        b.call("Input.insertText", {"text": "127.0.0.1:%d/zzzzzz" % port})
        b.evaluate("document.querySelector('#server-form button[type=submit]').click()")
        message = b.wait_for("(() => { const n = %s; return n.className == 'failure' &&"
                             " n.textContent; })()" % NOTICE, 30, "the reason")
        self.assertIn("Online play ended: Cannot join 127.0.0.1:%d: no such room." % port, message)
        # A link whose code is no room's: said, and the page plays here.
        b.navigate("about:blank")
        b.navigate(self.static.url + "index.html#ABCDE0")
        b.wait_for("!!window.kivoInstance", 30, "the program to start")
        self.assertEqual(b.evaluate("document.getElementById('note').textContent"),
                         "This link names no room: 'ABCDE0' is not a room code (six of "
                         "23456789ABCDEFGHJKMNPQRSTVWXYZ).")
        self.assertEqual(b.evaluate(FAILURE), "")
        server.finish(stop=True)


def newest_source():
    """The file among the page's sources that changed last."""
    paths = []
    for name in PAGE_SOURCES:
        top = os.path.join(ROOT, name)
        if os.path.isfile(top):
            paths.append(top)
        for folder, _, files in os.walk(top):
            paths.extend(os.path.join(folder, f) for f in files)
    return max(paths, key=os.path.getmtime)


def main():
    global NATIVE, SERVER, PAGE, OUTPUT
    if sys.argv[1:2] == ["--list"]:
        # The cases, one a line, as ctest registers them.
        suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])
        for group in suite:
            for case in group:
                print(case.id().split(".", 1)[1])
        return 0
    if not sys.argv[3]:
        print("skipped: no page build given (configure with -DKIVO_WEB_PAGE=DIR; ./test gives "
              "build-web/)")
        return SKIP
    NATIVE, SERVER, PAGE, OUTPUT = (os.path.abspath(arg) for arg in sys.argv[1:5])
    if not CHROMIUM:
        print("skipped: needs chromium (scripts/install-deps.sh webtest)")
        return SKIP
    wasm = os.path.join(PAGE, "kivo.wasm")
    if not os.path.exists(wasm):
        print("no page in %s: scripts/build-web.sh builds it" % PAGE)
        return 1
    # A page built before the sources last changed may hold other code: held
    # to the native program, it would fail or pass for the wrong reason.
    changed = newest_source()
    if os.path.getmtime(wasm) < os.path.getmtime(changed):
        print("the page in %s is older than %s: scripts/build-web.sh builds it again"
              % (PAGE, changed))
        return 1
    program = unittest.main(argv=sys.argv[:1] + sys.argv[5:], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
