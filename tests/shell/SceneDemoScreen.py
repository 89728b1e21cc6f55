#!/usr/bin/env python3
"""The scene demo as a player sees it: under an Xvfb screen of its own
(1024 x 768), the X screen itself is photographed (ImageMagick's import of
the root window) while the demo runs; its window must show the 0.5 grey
background and the cursor's two colours, and after xdotool resizes the
window, the window and the back buffer must have the new size and the grey
must fill it. Exit 77 (skipped) when Xvfb or the tools are missing."""
import os
import select
import shutil
import subprocess
import sys
import time

SKIP = 77
GREY = (128, 128, 128)
CORNER = (0xE0, 0x20, 0x10)
REST = (0x20, 0xC0, 0xF0)


def start_xvfb():
    """An Xvfb on a display it picks itself (-displayfd), so parallel runs
    cannot take one display twice: (process, display number) or (None, None)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
    os.close(write_end)
    text = b""
    # The number is written once the server accepts connections.
    while not text.endswith(b"\n") and select.select([read_end], [], [], 30)[0]:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        text += chunk
    os.close(read_end)
    if not text.strip().isdigit():
        xvfb.kill()
        xvfb.wait()
        return None, None
    return xvfb, int(text)


def screenshot(env):
    """The root window as (width, height, rows of RGB tuples)."""
    data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=env, check=True,
                          stdout=subprocess.PIPE, timeout=30).stdout
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos:pos + width * height * 3]
    return width, height, pixels


def pixel(shot, x, y):
    width, _, pixels = shot
    i = (y * width + x) * 3
    return tuple(pixels[i:i + 3])


def near(a, b, tolerance=3):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


class Lines:
    """The demo's output line by line, with a time limit on each wait."""

    def __init__(self, stream):
        self.fd = stream.fileno()
        self.pending = b""

    def next(self, deadline):
        while b"\n" not in self.pending:
            ready, _, _ = select.select([self.fd], [], [], max(0.0, deadline - time.time()))
            if not ready:
                return None
            chunk = os.read(self.fd, 4096)
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode() + "\n"


def read_frame(lines, deadline):
    """The next "frame" line of the demo: x, y, w, h, back-buffer w, h, cursor x, y."""
    while True:
        line = lines.next(deadline)
        if line is None:
            return None
        sys.stdout.write("demo: " + line)
        if line.startswith("frame "):
            return [int(v) for v in line.split()[1:]]


def check_window(shot, frame, failures, label):
    x, y, w, h, bw, bh, cx, cy = frame
    if (bw, bh) != (w, h):
        failures.append("%s: back buffer %d x %d in a %d x %d window" % (label, bw, bh, w, h))
    for px, py in [(x + 3, y + 3), (x + w - 4, y + 3), (x + 3, y + h - 4), (x + w - 4, y + h - 4),
                   (x + w // 4, y + h // 2)]:
        if not near(pixel(shot, px, py), GREY):
            failures.append("%s: screen (%d, %d) is %s, not the grey background" % (label, px, py,
                                                                                  pixel(shot, px, py)))
    for px, py, colour in [(cx + 4, cy + 4, CORNER), (cx + 12, cy + 3, CORNER), (cx + 28, cy + 28, REST),
                           (cx + 6, cy + 27, REST)]:
        if not near(pixel(shot, x + px, y + py), colour):
            failures.append("%s: cursor texel at window (%d, %d) is %s, not %s" % (
                label, px, py, pixel(shot, x + px, y + py), colour))
    # Outside the window the screen is Xvfb's black root.
    if x + w + 10 < shot[0] and near(pixel(shot, x + w + 8, y + h // 2), GREY):
        failures.append("%s: the grey reaches past the window's right edge" % label)


def main():
    demo_path = sys.argv[1]
    for tool in ("Xvfb", "import", "xdotool"):
        if not shutil.which(tool):
            print("skipped: %s is missing" % tool)
            return SKIP
    xvfb, number = start_xvfb()
    if xvfb is None:
        print("the X server did not start")
        return 1
    env = dict(os.environ, DISPLAY=":%d" % number, SDL_VIDEODRIVER="x11")
    env.pop("XAUTHORITY", None)
    demo = None
    failures = []
    try:
        demo = subprocess.Popen([demo_path, "60", "--hold"], env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, text=True)
        lines = Lines(demo.stdout)
        frame = read_frame(lines, time.time() + 60)
        if frame is None:
            failures.append("the demo reported no frame")
            return 1
        check_window(screenshot(env), frame, failures, "first frame")

        # A resize the way a window manager makes it, from outside.
        ids = subprocess.run(["xdotool", "search", "--sync", "--pid", str(demo.pid)], env=env,
                             stdout=subprocess.PIPE, text=True, timeout=20).stdout.split()
        if not ids:
            failures.append("xdotool finds no window of the demo")
            return 1
        subprocess.run(["xdotool", "windowsize", ids[-1], "720", "450"], env=env, check=True, timeout=20)
        resized = read_frame(lines, time.time() + 30)
        if resized is None:
            failures.append("the demo reported nothing after the resize")
            return 1
        if resized[2:6] != [720, 450, 720, 450]:
            failures.append("after the resize the window and back buffer are %s, not 720 x 450" % resized[2:6])
        check_window(screenshot(env), resized, failures, "after the resize")
    finally:
        if demo is not None:
            try:
                demo.stdin.write("quit\n")
                demo.stdin.flush()
            except (BrokenPipeError, ValueError):
                pass
            try:
                demo.wait(timeout=30)
            except subprocess.TimeoutExpired:
                demo.kill()
                failures.append("the demo did not stop")
            if demo.returncode not in (0, None):
                failures.append("the demo exited with %d" % demo.returncode)
        xvfb.terminate()
        xvfb.wait(timeout=10)
        for failure in failures:
            print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
