"""Figures of the browser build in headless Chromium: the size of the page's
files, the time from loading the page to the worm selection, the time the
program works per frame in a match, and the processor time of all the
browser's processes at the title, in a match, and in a match whose tab is
hidden behind another one.

    bench/web_page_bench.py [PAGE_FOLDER [SECONDS [KIVO KIVO_SERVER]]]
        (default: build-web/, 10 s a scene)

With the native program and room server it also measures an online match
(the page in a room a headless desktop program opened) with its tab in
front and hidden.

Goals: the title at most 5% of one core, a match at most 10%, a hidden tab
at most 1%. Beside them it measures the browser's own floor: a bare page that
only puts a box of pixels on a canvas like the game's, as often as the title
(30 a second) and a match (60) change their picture."""

import os
import subprocess
import sys
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))

from web_browser import Browser, StaticServer  # noqa: E402
from web_page_test import FRAME_X, GAME_START, enter_match, open_page  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def page_size(folder):
    sizes = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            sizes[os.path.relpath(path, folder)] = os.path.getsize(path)
    return sizes


def process_tree(pid):
    """The process and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            children.setdefault(parent, []).append(int(entry))
    tree, todo = [], [pid]
    while todo:
        p = todo.pop()
        tree.append(p)
        todo.extend(children.get(p, []))
    return tree


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total / TICKS


def measure_cpu(browser, scene, seconds):
    """Prints the share of one core all the browser's processes take."""
    pids = process_tree(browser.process.pid)
    before, t0 = cpu_seconds(pids), time.monotonic()
    time.sleep(seconds)
    used = cpu_seconds(process_tree(browser.process.pid)) - before
    print("browser %s: %.1f%% of one core (all its processes, %g s)" %
          (scene, 100 * used / (time.monotonic() - t0), seconds))


# A canvas like the page's that gets a 128 x 128 box of new pixels RATE
# times a second, and nothing else.
BARE_PAGE = """<!doctype html><canvas width=640 height=480></canvas><script>
const context = document.querySelector('canvas').getContext('2d',
    {desynchronized: true, alpha: false});
const box = new ImageData(128, 128);
let frame = 0;
setInterval(function () {
    box.data.fill(++frame & 1 ? 200 : 100);
    context.putImageData(box, 32, 160);
}, 1000 / RATE);
</script>"""


def measure_bare_frames(rate, seconds):
    browser = Browser()
    try:
        browser.open("data:text/html," + urllib.parse.quote(BARE_PAGE.replace("RATE", str(rate))))
        time.sleep(2)  # the browser's own start
        measure_cpu(browser, "showing a bare canvas's box %d times a second" % rate, seconds)
    finally:
        browser.close()


def measure_online(folder, seconds, native, room_server):
    """The browser's processor time in an online match, its tab in front and
    hidden: the page joins a room that a headless desktop program opened and
    started a match in (worm 1 on the arrows, worm 2 the computer's)."""
    server = subprocess.Popen([room_server, "--listen", "127.0.0.1", "--port", "0", "--web", folder],
                              stdout=subprocess.PIPE, text=True)
    desktop = browser = None
    try:
        port = None
        for line in server.stdout:
            if "listening on port " in line:
                port = int(line.split()[-1])
                break
        script = "".join("0 setup %s\n" % s for s in (
            "worm1.enabled = 1", "worm1.left = 203", "worm1.right = 205", "worm2.enabled = 1",
            "worm2.computer = 2")) + "700 press 1\n704 release 1\n%d quit\n" % (700 + 70 * (
                4 * seconds + 30))
        with open("/tmp/kivo-bench-online.txt", "w") as f:
            f.write(script)
        desktop = subprocess.Popen([native, "--headless", "--script", "/tmp/kivo-bench-online.txt",
                                    "--room", "127.0.0.1:%d" % port, "--players", "2"],
                                   stdout=subprocess.PIPE, text=True)
        link = None
        for line in desktop.stdout:
            if line.startswith("http://"):
                link = line.strip()
                break
        browser = Browser()
        browser.open(link)
        browser.wait_for("window.kivoInstance && kivoInstance.kivoMatchUnderway", 60,
                         "the online match")
        time.sleep(2)
        browser.evaluate("kivoInstance.kivoFrameStats = {count: 0, total: 0, max: 0}")
        measure_cpu(browser, "in an online match", seconds)
        visible = browser.evaluate("kivoInstance.kivoFrameStats")
        browser.call("Target.createTarget", {"url": "about:blank"}, session=False)
        browser.wait_for("document.visibilityState === 'hidden'", 10, "the tab to be hidden")
        time.sleep(2)
        browser.evaluate("kivoInstance.kivoFrameStats = {count: 0, total: 0, max: 0}")
        measure_cpu(browser, "with the online match's tab hidden", seconds)
        hidden = browser.evaluate("kivoInstance.kivoFrameStats")
        print("online waits: %d in front, %d hidden (%g s each)" %
              (visible["count"], hidden["count"], seconds))
    finally:
        if browser:
            browser.close()
        for process in (desktop, server):
            if process and process.poll() is None:
                process.terminate()
                process.wait(10)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-web")
    if not os.path.exists(os.path.join(folder, "kivo.wasm")):
        print("no page in %s: scripts/build-web.sh builds it there" % folder, file=sys.stderr)
        return 2
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    sizes = page_size(folder)
    print("page files: %d KB in all" % (sum(sizes.values()) // 1024))
    for name in ("index.html", "kivo.js", "kivo.wasm"):
        print("  %-10s %6d KB" % (name, sizes[name] // 1024))
    data = sum(v for k, v in sizes.items() if k.startswith("data"))
    print("  data/      %6d KB" % (data // 1024))

    server = StaticServer(folder)
    browser = Browser()
    try:
        open_page(browser, server.url, GAME_START)
        browser.wait_for("document.getElementById('console').value.length > 0", 30,
                         "the first console line")
        started = browser.evaluate("performance.now() - window.kivoLoadStart")
        browser.wait_for(FRAME_X, 60, "the worm selection")
        title = browser.evaluate("performance.now() - window.kivoLoadStart")
        print("load to the first console line: %.0f ms" % started)
        print("load to the worm selection: %.0f ms (the intro plays about 6.6 s of it)" % title)

        measure_cpu(browser, "at the title", seconds)

        enter_match(browser)
        browser.evaluate("kivoInstance.kivoFrameStats = {count: 0, total: 0, max: 0}")
        measure_cpu(browser, "in a match", seconds)
        stats = browser.evaluate("kivoInstance.kivoFrameStats")
        print("play loop: %.2f ms of work per wait on average, %.1f ms at most (%d waits in %g s)"
              % (stats["total"] / max(1, stats["count"]), stats["max"], stats["count"], seconds))

        # Another tab in front hides the page's.
        browser.call("Target.createTarget", {"url": "about:blank"}, session=False)
        browser.wait_for("document.visibilityState === 'hidden'", 10, "the tab to be hidden")
        time.sleep(2)  # the browser's own work of the change of tabs
        measure_cpu(browser, "with the match's tab hidden", seconds)
    finally:
        browser.close()
        server.close()
    for rate in (30, 60):
        measure_bare_frames(rate, seconds)
    if len(sys.argv) > 4:
        measure_online(folder, seconds, sys.argv[3], sys.argv[4])


if __name__ == "__main__":
    sys.exit(main())
