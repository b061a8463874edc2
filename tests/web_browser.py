"""Headless Chromium driven over its DevTools protocol through a pipe
(--remote-debugging-pipe: requests on fd 3, replies on fd 4, each message a
JSON text ended by a NUL byte), and a static web server on 127.0.0.1 for the
page. Every wait is bounded and fails with a message rather than hanging."""

import base64
import fcntl
import functools
import http.server
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")


# KeyboardEvent code, key and key code of the keys the tests press.
KEYS = {"right": ("ArrowRight", "ArrowRight", 39), "left": ("ArrowLeft", "ArrowLeft", 37),
        "space": ("Space", " ", 32), "escape": ("Escape", "Escape", 27), "c": ("KeyC", "c", 67),
        "enter": ("Enter", "Enter", 13), "tab": ("Tab", "Tab", 9), "f6": ("F6", "F6", 117)}
# What the keys that type something type (Enter presses a focused button).
TYPED = {"space": " ", "c": "c", "enter": "\r"}
# The modifier bit of Shift in a key event.
SHIFT = 8


class BrowserError(Exception):
    pass


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class QuietServer(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A page that goes away while a file is on its way closes the
        # connection: nothing to report.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


class StaticServer:
    """Serves a folder on 127.0.0.1 at an ephemeral port."""

    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=folder)
        handler.extensions_map = dict(QuietHandler.extensions_map, **{".wasm": "application/wasm"})
        self.server = QuietServer(("127.0.0.1", 0), handler)
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Browser:
    """One headless Chromium with one page."""

    def __init__(self, width=800, height=760, autoplay=True):
        """autoplay=False leaves the browser's rule that sound starts only after
        a key press or click on the page."""
        if not CHROMIUM:
            raise BrowserError("chromium is not installed")
        self.profile = tempfile.mkdtemp(prefix="kivo-chromium-")
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        # The child finds its ends of the pipes at fds 3 and 4; copies above
        # them keep dup2 from overwriting one end with the other.
        high_r = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD, 10)
        high_w = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD, 10)
        os.close(to_browser_r)
        os.close(from_browser_w)

        def child_fds():
            os.dup2(high_r, 3)
            os.dup2(high_w, 4)

        self.process = subprocess.Popen(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--mute-audio",
             # The omnibox popup that headless Chromium prepares would take a few
             # per cent of a core all the time, in the page's figures.
             "--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup",
             "--user-data-dir=" + self.profile, "--remote-debugging-pipe",
             "--window-size=%d,%d" % (width, height), "about:blank"] +
            (["--autoplay-policy=no-user-gesture-required"] if autoplay else []),
            pass_fds=(3, 4), preexec_fn=child_fds,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(high_r)
        os.close(high_w)
        self.next_id = 0
        self.buffer = b""
        self.session = None
        self.events = []

    def _send(self, method, params, session):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        return self.next_id

    def _receive(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise BrowserError("the browser did not answer in time")
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if ready:
                chunk = os.read(self.from_browser, 1 << 20)
                if not chunk:
                    raise BrowserError("the browser closed its pipe")
                self.buffer += chunk
        text, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(text)

    def call(self, method, params=None, timeout=30, session=True):
        """Sends one command (to the page unless session=False) and returns its result."""
        ident = self._send(method, params, self.session if session else None)
        deadline = time.monotonic() + timeout
        while True:
            message = self._receive(deadline)
            if message.get("id") == ident:
                if "error" in message:
                    raise BrowserError("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            if "method" in message:
                self.events.append(message)

    def open(self, url):
        target = self.call("Target.createTarget", {"url": "about:blank"}, session=False)
        attached = self.call("Target.attachToTarget",
                             {"targetId": target["targetId"], "flatten": True}, session=False)
        self.session = attached["sessionId"]
        self.call("Page.enable")
        self.navigate(url)

    def navigate(self, url):
        """The page goes to url; returns once it has loaded."""
        self.call("Page.navigate", {"url": url})
        self.wait_for("location.href === %s && document.readyState === 'complete'" %
                      json.dumps(url), 30, "the page to load")

    def set_viewport(self, width, height):
        """The page's viewport in CSS pixels, one device pixel each."""
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})

    def reload(self):
        """Reloads the page and waits until it has loaded again."""
        self.evaluate("window.kivoBeforeReload = true")
        self.call("Page.reload")
        self.wait_for("window.kivoBeforeReload === undefined && document.readyState === 'complete'",
                      30, "the page to load again")

    def evaluate(self, expression, timeout=30):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, timeout=timeout)
        if "exceptionDetails" in result:
            raise BrowserError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, timeout, what):
        """Polls a JavaScript expression until it is true; returns its value."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            # A headless run in the page keeps its thread until it ends.
            value = self.evaluate(expression, timeout=max(1, deadline - time.monotonic()))
            if value:
                return value
            time.sleep(0.05)
        raise BrowserError("timed out after %g s waiting for %s" % (timeout, what))

    def key(self, name, down, modifiers=0):
        """A key of KEYS goes down or up, as the keyboard would send it."""
        code, key, key_code = KEYS[name]
        event = {"type": "keyDown" if down else "keyUp", "code": code, "key": key,
                 "windowsVirtualKeyCode": key_code, "nativeVirtualKeyCode": key_code,
                 "modifiers": modifiers}
        if down and name in TYPED:
            event["text"] = TYPED[name]
        self.call("Input.dispatchKeyEvent", event)

    def press(self, name, modifiers=0):
        """A key of KEYS goes down and up at once."""
        self.key(name, True, modifiers)
        self.key(name, False, modifiers)

    def hold_for(self, name, seconds):
        self.key(name, True)
        time.sleep(seconds)
        self.key(name, False)

    def hold_until(self, name, condition, what):
        """Holds the key down until the condition holds; returns its value."""
        self.key(name, True)
        value = self.wait_for(condition, 10, what)
        self.key(name, False)
        return value

    def changed(self, expression):
        """JavaScript that is true once the expression's value differs from now."""
        return "%s != %s" % (expression, json.dumps(self.evaluate(expression)))

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        try:
            self.call("Browser.close", session=False, timeout=5)
        except (BrowserError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)
