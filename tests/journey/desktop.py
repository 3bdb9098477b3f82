"""The virtual desktop a journey runs on: an X display of its own (Xvfb) with a window manager
(openbox, which minimises, as the window's own title bar asks it to) and, when a phase wants
one, a system tray (trayer); the program's windows found and measured from outside (xdotool,
xwininfo, xprop), real pointer and key input through the X test extension (xdotool), and the
screen read back as pixels (straight from the X server) and saved as pictures (ImageMagick's
import).

Every wait here is a wait on state: a probe polled until it holds or its deadline passes.
"""

import ctypes
import ctypes.util
import os
import select
import subprocess
import time
from dataclasses import dataclass


class JourneyFailure(Exception):
    """A step that could not be carried out; the journey stops there."""


def wait_until(what, probe, timeout=15.0, interval=0.05):
    """Polls probe() until it returns a true value, which is returned; fails after timeout s."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise JourneyFailure(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


@dataclass(frozen=True)
class Spot:
    """A point of a window, placed the way its layout places it: fx, fy of the window's width and
    height plus dx, dy logical pixels. Spot(1, 0, -71, 67) is 71 from the right, 67 from the top;
    on a desktop whose programs run scaled the logical pixels are scaled with them."""

    fx: float
    fy: float
    dx: float
    dy: float


@dataclass(frozen=True)
class Window:
    id: int
    name: str
    x: int
    y: int
    width: int
    height: int
    scale: float = 1  # device pixels per logical pixel

    def point(self, spot):
        return (round(self.x + spot.fx * self.width + spot.dx * self.scale),
                round(self.y + spot.fy * self.height + spot.dy * self.scale))

    def inside(self, screen_width, screen_height):
        return (self.x >= 0 and self.y >= 0 and self.x + self.width <= screen_width
                and self.y + self.height <= screen_height)

    def __str__(self):
        return f"{self.width}x{self.height} at {self.x},{self.y}"


class Image:
    """A picture of the whole screen: rows of stride bytes, a pixel every step bytes, its red,
    green and blue at the offsets rgb."""

    def __init__(self, width, height, pixels, stride, step, rgb):
        self.width = width
        self.height = height
        self.pixels = pixels
        self.stride = stride
        self.step = step
        self.rgb = rgb

    def pixel(self, x, y):
        i = y * self.stride + x * self.step
        return tuple(self.pixels[i + o] for o in self.rgb)

    def rows_differing(self, other, window):
        """How many pixel rows of the window's rectangle differ between two pictures."""
        left = max(0, window.x) * self.step
        right = min(self.width, window.x + window.width) * self.step
        differing = 0
        for y in range(max(0, window.y), min(self.height, window.y + window.height)):
            start = y * self.stride
            if self.pixels[start + left:start + right] != other.pixels[start + left:start + right]:
                differing += 1
        return differing

    def count(self, left, top, width, height, matches):
        """How many pixels of the rectangle (clipped to the screen) satisfy matches(rgb)."""
        found = 0
        for y in range(max(0, top), min(self.height, top + height)):
            for x in range(max(0, left), min(self.width, left + width)):
                if matches(self.pixel(x, y)):
                    found += 1
        return found


class _XImageFuncs(ctypes.Structure):
    _fields_ = [(name, ctypes.c_void_p)
                for name in ("create_image", "destroy_image", "get_pixel", "put_pixel", "sub_image", "add_pixel")]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p), ("f", _XImageFuncs)]


class _ScreenReader:
    """Reads the screen straight from the X server (XGetImage through libX11): a picture in a
    few tens of milliseconds, where starting an image tool takes a third of a second, so that a
    probe can be polled as often as a wait needs. It also tells who owns a selection, which no
    command-line tool does (a system tray is the owner of the selection _NET_SYSTEM_TRAY_S0)."""

    _Z_PIXMAP = 2
    _ALL_PLANES = 0xFFFFFFFF

    def __init__(self, display, width, height):
        self._x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self._x.XOpenDisplay.restype = ctypes.c_void_p
        self._x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self._x.XDefaultRootWindow.restype = ctypes.c_ulong
        self._x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self._x.XGetImage.restype = ctypes.POINTER(_XImage)
        self._x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                      ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self._x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._x.XInternAtom.restype = ctypes.c_ulong
        self._x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self._x.XGetSelectionOwner.restype = ctypes.c_ulong
        self._x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self._display = self._x.XOpenDisplay(display.encode())
        if not self._display:
            raise JourneyFailure(f"cannot open the X display {display}")
        self._root = self._x.XDefaultRootWindow(self._display)
        self._size = (width, height)

    def grab(self):
        image = self._x.XGetImage(self._display, self._root, 0, 0, *self._size, self._ALL_PLANES, self._Z_PIXMAP)
        if not image:
            raise JourneyFailure("the X server gave no picture of the screen")
        try:
            c = image.contents
            if c.bits_per_pixel != 32 or c.red_mask != 0xFF0000 or c.byte_order != 0:
                raise JourneyFailure(f"unexpected screen format: {c.bits_per_pixel} bits, red mask {c.red_mask:#x}")
            pixels = ctypes.string_at(c.data, c.bytes_per_line * c.height)
            # Little-endian 0x00RRGGBB: blue, green, red, pad.
            return Image(c.width, c.height, pixels, c.bytes_per_line, 4, (2, 1, 0))
        finally:
            ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(_XImage))(image.contents.f.destroy_image)(image)

    def selection_owner(self, name):
        """The window that owns the selection, or 0 when none does."""
        return self._x.XGetSelectionOwner(self._display, self._x.XInternAtom(self._display, name.encode(), False))

    def close(self):
        self._x.XCloseDisplay(self._display)


def near(colour, tolerance=40):
    """A pixel test: within tolerance of colour on every channel."""
    def matches(rgb):
        return all(abs(a - b) <= tolerance for a, b in zip(rgb, colour))
    return matches


class Desktop:
    """An Xvfb display of its own, on a display number the X server picks (-displayfd), with a
    window manager; programs run on it at scale (QT_SCALE_FACTOR) when scale is not 1."""

    _WINDOW_MANAGER_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "openbox.xml")

    def __init__(self, width, height, work_dir, name="desktop", scale=1):
        self.width = width
        self.height = height
        self.scale = scale
        self._work_dir = work_dir
        self._name = name
        self._clients = []  # the desktop's own programs (window manager, tray), with their logs
        self.tray_panel = None
        log_path = os.path.join(work_dir, f"{name}-xvfb.log")
        read_end, write_end = os.pipe()
        self._log = open(log_path, "wb")
        self._server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_end,), stdout=self._log, stderr=subprocess.STDOUT)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                os.close(read_end)
                self.close()
                raise JourneyFailure(f"Xvfb did not start (see {log_path})")
            number += chunk
        os.close(read_end)
        self.display = f":{number.decode().strip()}"
        self.env = dict(os.environ, DISPLAY=self.display)
        self._screen = None
        try:
            self._screen = _ScreenReader(self.display, width, height)
            self._start_client("openbox", ["openbox", "--sm-disable", "--config-file", self._WINDOW_MANAGER_CONFIG])
            # A window manager announces itself on the root window once it manages the screen.
            wait_until("the window manager", lambda: self._client_lives("openbox") and "window id #" in self._run(
                "xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False))
        except Exception:
            self.close()
            raise

    def _start_client(self, name, command):
        log = open(os.path.join(self._work_dir, f"{self._name}-{name}.log"), "wb")
        self._clients.append((name, subprocess.Popen(command, env=self.env, stdout=log, stderr=subprocess.STDOUT),
                              log))
        return self._clients[-1][1]

    def _client_lives(self, name):
        process = next(p for n, p, _ in self._clients if n == name)
        if process.poll() is not None:
            raise JourneyFailure(f"{name} ended (status {process.returncode}, see its log in {self._work_dir})")
        return True

    def start_tray(self):
        """Starts a system tray (trayer, a panel at the bottom right that grows with its icons) and
        waits until it takes icons: it owns the tray selection and its panel is on screen."""
        trayer = self._start_client("trayer", ["trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                                               "request", "--height", "32", "--SetDockType", "true"])

        def panel():
            self._client_lives("trayer")
            if not self._screen.selection_owner("_NET_SYSTEM_TRAY_S0"):
                return None
            ids = self._run("xdotool", "search", "--onlyvisible", "--pid", str(trayer.pid), "--name", "^panel$",
                            check=False).split()
            return int(ids[0]) if len(ids) == 1 else None
        self.tray_panel = wait_until("the system tray", panel)

    def close(self):
        for _, process, log in reversed(self._clients):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(10)
            log.close()
        self._clients = []
        if getattr(self, "_screen", None):
            self._screen.close()
            self._screen = None
        if self._server.poll() is None:
            self._server.terminate()
            self._server.wait(10)
        self._log.close()

    def _run(self, *command, check=True):
        result = subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=30)
        if check and result.returncode != 0:
            raise JourneyFailure(f"{' '.join(command)} failed: {result.stderr.strip()}")
        return result.stdout

    # --- windows -----------------------------------------------------------------------------

    def window(self, window_id):
        """The window's geometry and name, or None once it is gone or unmapped."""
        result = subprocess.run(["xwininfo", "-id", str(window_id)], env=self.env, capture_output=True, text=True,
                                timeout=30)
        if result.returncode != 0:
            return None
        info = {}
        for line in result.stdout.splitlines():
            key, _, value = line.strip().partition(":")
            info[key] = value.strip()
        if info.get("Map State") != "IsViewable":
            return None
        name = subprocess.run(["xdotool", "getwindowname", str(window_id)], env=self.env, capture_output=True,
                              text=True, timeout=30).stdout.strip()
        return Window(window_id, name, int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
                      int(info["Width"]), int(info["Height"]), self.scale)

    def wm_state(self, window_id):
        """The window's state as the window manager keeps it (ICCCM WM_STATE): "Normal",
        "Iconic" (minimised) or "Withdrawn", or None when the window manager does not manage it
        (a hidden window it has let go of)."""
        out = self._run("xprop", "-id", str(window_id), "WM_STATE", check=False)
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            if key == "window state":
                return value.strip()
        return None

    def active_window(self):
        """The window the window manager has made active (the one in front, with the keyboard),
        or None."""
        out = self._run("xprop", "-root", "_NET_ACTIVE_WINDOW", check=False)
        _, found, value = out.partition("window id # ")
        return int(value.split()[0].rstrip(","), 16) if found else None

    def _program_windows(self, pid, shown):
        command = ["xdotool", "search"] + (["--onlyvisible"] if shown else []) + ["--pid", str(pid)]
        return {int(i) for i in self._run(*command, check=False).split()}

    def _in_tray(self):
        """The windows inside the tray's panel: the icons it has taken in, and their parts."""
        if self.tray_panel is None:
            return set()
        tree = self._run("xwininfo", "-tree", "-id", str(self.tray_panel), check=False)
        return {int(word, 16) for line in tree.splitlines()[1:] for word in line.split()[:1]
                if word.startswith("0x")}

    def windows_of(self, pid):
        """The shown top-level windows of a process (a program's main window, its dialogs and
        menus), not its icon in the tray."""
        ids = sorted(self._program_windows(pid, shown=True) - self._in_tray())
        return [w for w in (self.window(i) for i in ids) if w is not None]

    def tray_icon(self, pid):
        """The process's icon in the tray, once the tray has taken it in and shows it, or None."""
        ids = sorted(self._program_windows(pid, shown=True) & self._in_tray())
        icons = [w for w in (self.window(i) for i in ids) if w is not None]
        return icons[0] if len(icons) == 1 else None

    def wait_for_window(self, what, pid, matches=lambda w: True, timeout=15.0):
        """Waits for a shown window of pid for which matches(window) holds, and returns it."""
        def probe():
            found = [w for w in self.windows_of(pid) if matches(w)]
            return found[0] if len(found) == 1 else None
        return wait_until(what, probe, timeout)

    # --- input -------------------------------------------------------------------------------

    def click(self, window, spot, button=1):
        """A click of the pointer's button (1 the left, 3 the right) at spot of the window."""
        x, y = window.point(spot)
        self._run("xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button))

    def point_at(self, window, spot):
        x, y = window.point(spot)
        self._run("xdotool", "mousemove", "--sync", str(x), str(y))

    def key(self, *keys):
        """Real key presses (X test extension) to the window that has the keyboard: "Return",
        "Escape", "Tab", "ctrl+n"."""
        self._run("xdotool", "key", "--clearmodifiers", *keys)

    def type_text(self, text):
        self._run("xdotool", "type", "--clearmodifiers", "--delay", "12", text)

    def focus(self, window):
        self._run("xdotool", "windowfocus", str(window.id))

    def resize(self, window, width, height):
        self._run("xdotool", "windowsize", str(window.id), str(width), str(height))

    # --- the screen --------------------------------------------------------------------------

    def grab(self):
        return self._screen.grab()

    def wait_still(self, what, window, quiet=0.3, timeout=15.0):
        """Waits until the window has not changed for quiet seconds: no picture in that time
        differs from the one before in more rows than a blinking text cursor covers (a page
        sliding in changes them all)."""
        state = {"picture": self.grab(), "changed": time.monotonic()}

        def settled():
            picture = self.grab()
            now = time.monotonic()
            if picture.rows_differing(state["picture"], window) > 30:
                state["changed"] = now
            state["picture"] = picture
            return now - state["changed"] >= quiet
        wait_until(what, settled, timeout)

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, capture_output=True, timeout=30)
        return path
