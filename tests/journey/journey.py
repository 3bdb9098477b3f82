#!/usr/bin/env python3
"""The mail journey: the real program on a virtual display of its own, against the development
server, used the way a person uses it (pointer clicks, real keys, the real window, the real save
dialog and a real system tray), and judged from outside: the server's request log, the window's
geometry and state, the screen's pixels, the local store read by ostrel-box and the process
itself. Three phases, each with a data folder of its own:

    mail: sign in -> import an account -> narrow the window, open a message, the bottom bar's
    Email, widen again -> compose, pick the other sender, send -> Escape a half-written form ->
    find it in Drafts, open it, finish and send it (Drafts then holds no copy, Sent holds it) ->
    cancel a save dialog (Escape, then its Cancel button) -> log out -> sign in again -> send
    again -> the light theme and back -> minimise, and a second start brings the window back ->
    the title bar's close button ends the program (there is no tray)

    tray: with a system tray, the close button hides the login window behind the tray icon ->
    a click on the icon shows it again -> the icon's menu's "Exit" ends the program

    200 %: the program scaled by 2 on a 1920 x 1080 screen: the login window and, signed in,
    the mailbox window fit the screen with their title bar drawn

Each check is reported as it is made, and the run fails if any check failed. A program that dies
in the mail phase fails the crash check and is started again on the same data folder, so that
the steps after it are still judged; a step that cannot be carried out otherwise (a window that
never comes) stops its phase, and the next phase runs. Either way the screen is saved and the
program's stderr printed.
"""

import argparse
import base64
import datetime
import json
import os
import secrets
import shutil
import signal
import stat
import sys
import tempfile
import time
import traceback

sys.dont_write_bytecode = True  # no __pycache__ beside the sources, where ctest runs it from
from desktop import Desktop, JourneyFailure, Spot, near, wait_until  # noqa: E402
from peers import DevServer, Program, Store, wait_for_requests  # noqa: E402

SCREEN = (1600, 1000)
SCALED_SCREEN = (1920, 1080)
SCALE = 2
LOGIN_SIZE = (400, 600)
WIDE_WIDTH = 1450
NARROW_WIDTH = 900  # below the 1024 breakpoint

ACCENT = (0xFF, 0x1C, 0x60)  # filled buttons, the selected rail and bottom-bar items
AVATAR = (0, 0, 0)  # every list row's placeholder avatar
DIMMED = (14, 13, 13)  # the empty pane under a modal dialog's shade
ATTACHMENT_CARD_COLOUR = (0x28, 0x28, 0x28)
HOVER = (0x2C, 0x29, 0x29)  # a list row under the pointer
DARK_BACKGROUND = (0x1D, 0x1B, 0x1B)  # pages and the rail, in the dark theme
LIGHT_BACKGROUND = (0xF9, 0xF9, 0xF9)  # the same in the light theme
ICON = (0x81, 0x81, 0x81)  # an icon button's glyph at rest (the title bar's), in both themes

# Where things are, in logical pixels, from the layouts of the login window (400 x 600), the wide
# mailbox (title bar 40; rail 90, menu 220, list 380, then the pane) and the narrow one (top bar,
# folder tabs, list, bottom bar 64 high).
LOGIN_GMAIL = Spot(0.5, 0, 0, 412)
ADD_ACCOUNT = Spot(0, 0, 200, 75)
IMPORT_GMAIL = Spot(0.5, 0.5, 0, 17)  # the dialog is centred on the window
EMPTY_PANE = Spot(1, 1, -120, -120)
RAIL_EMAIL = Spot(0, 0, 44, 172)
RAIL_LOGOUT = Spot(0, 1, 45, -121)
MENU_COMPOSE = Spot(0, 0, 178, 151)
# The folder menu's entries, 51 apart under its "Emails" heading: Inbox, Draft, Sent, ...
MENU_DRAFTS = Spot(0, 0, 170, 309)
MENU_SENT = Spot(0, 0, 170, 360)
MENU_INBOX = Spot(0, 0, 170, 258)
WIDE_SEARCH = Spot(0, 0, 500, 76)
WIDE_FIRST_ROW = Spot(0, 0, 500, 178)
WIDE_ROW_BARE = Spot(0, 0, 670, 215)  # a part of that row without text
WIDE_AVATARS = (350, 150)  # the avatar column's x, and where the rows start
COMPOSE_SEND = Spot(1, 0, -71, 67)
COMPOSE_FROM = Spot(0, 0, 749, 121)
COMPOSE_BODY = Spot(0, 1, 900, -150)
ATTACHMENT_CARD = Spot(0, 1, 847, -322)  # the first card, between the message text and the quick reply
ATTACHMENT_BARE = Spot(0, 1, 905, -322)  # a part of that card without text
NARROW_SEARCH = Spot(0.5, 0, 0, 217)
NARROW_FIRST_ROW = Spot(0.5, 0, 0, 318)
NARROW_AVATARS = (39, 260)
NARROW_COMPOSE = Spot(1, 1, -89, -109)  # the floating compose button, shown on the list only
BOTTOM_EMAIL = Spot(0.125, 1, 0, -40)
SAVE_DIALOG_CANCEL = Spot(1, 1, -55, -23)  # of the save dialog's own window
RAIL_BARE = Spot(0, 0.5, 12, 0)  # the rail's background, beside its buttons
RAIL_SUN = Spot(0, 1, 45, -78)  # the light-theme button, under Log out
RAIL_MOON = Spot(0, 1, 45, -35)  # the dark-theme button, at the rail's foot
# The title bar's buttons, 10 apart from the right edge: close, maximise (none on the login
# screen), minimise.
TITLE_CLOSE = Spot(1, 0, -25, 20)
TITLE_MINIMISE = Spot(1, 0, -103, 20)
LOGIN_MINIMISE = Spot(1, 0, -64, 20)
TRAY_ICON = Spot(0.5, 0.5, 0, 0)  # of the icon's own window in the tray
TRAY_MENU_EXIT = Spot(0.5, 0.75, 0, 0)  # of the menu's own window: "Show" above, "Exit" below


def sender_entry(index):
    """The index-th entry of the "From:" menu, which opens under its button."""
    return Spot(0, 0, 801, 165 + 48 * index)


def listed(requests):
    return "; ".join(map(str, requests)) or "none"


class Journey:
    PARCEL_WORD = "Quokkaparcel"  # in the subject of the journey's own message, and no other

    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.started = time.monotonic()
        self.results = []  # (passed, name, evidence)
        self.crashes = []  # how each program that died ended
        self.stops = []  # (phase, why) for each phase that could not be carried to its end
        self.programs = []
        self.screenshots = 0
        self.desktop = self.server = self.program = self.window = None
        self.desktops = []
        self.segments = {}  # step name -> (first, end) positions in the request log

    # --- reporting ---------------------------------------------------------------------------

    def say(self, text):
        print(f"[{time.monotonic() - self.started:6.1f} s] {text}", flush=True)

    def check(self, name, passed, evidence="", screen=True):
        """Records a check; a failed one made on what is on screen saves the screen (screen=False
        for checks made later, from the request log alone)."""
        self.results.append((bool(passed), name, evidence))
        self.say(f"{'PASS' if passed else 'FAIL'}: {name}" + (f" -- {evidence}" if evidence else ""))
        if not passed and screen:
            self.screenshot(name)
        return passed

    def screenshot(self, label):
        if not self.desktop:
            return
        self.screenshots += 1
        safe = "".join(c if c.isalnum() else "-" for c in label.lower())[:60]
        path = self.desktop.screenshot(os.path.join(self.work, f"shot-{self.screenshots:02d}-{safe}.png"))
        self.say(f"screenshot: {path}")

    def print_stderr(self):
        for program in self.programs:
            self.say(f"the program's stderr ({program.stderr_path}), last lines:\n{program.stderr_tail()}")

    # --- the program and its window ----------------------------------------------------------

    def alive(self):
        """Fails the step at once when the program has died."""
        if not self.program.alive():
            raise JourneyFailure(f"the program is gone ({self.program.ending()})")
        return True

    def main_window(self, what, matches, timeout=15.0):
        """Waits for the program's window (the one without a title of its own) to match."""
        def probe():
            self.alive()
            found = [w for w in self.desktop.windows_of(self.program.pid) if w.name in ("", "Ostrel")]
            return found[0] if len(found) == 1 and matches(found[0]) else None
        self.window = wait_until(what, probe, timeout)
        return self.window

    def shows(self, spot, colour, radius=12, at_least=40, tolerance=40):
        """Whether the screen shows colour around spot of the program's window (radius and
        at_least in logical pixels, scaled with the program)."""
        x, y = self.window.point(spot)
        scale = self.desktop.scale
        r = round(radius * scale)
        return self.desktop.grab().count(x - r, y - r, 2 * r, 2 * r,
                                         near(colour, tolerance)) >= at_least * scale * scale

    def wait_shows(self, what, spot, colour, present=True, timeout=15.0, **probe):
        wait_until(what, lambda: self.alive() and self.shows(spot, colour, **probe) == present, timeout)

    def comes_to_hold(self, probe, timeout=15.0):
        """Whether probe() comes to hold within timeout s: a wait on state whose end is a check's
        outcome, not a stop. A program that dies meanwhile still fails the step at once."""
        try:
            wait_until("", lambda: self.alive() and probe(), timeout)
            return True
        except JourneyFailure:
            self.alive()
            return False

    def list_rows(self, avatars):
        """How many rows the mail list shows: the placeholder avatars down its avatar column."""
        x, top = self.window.point(Spot(0, 0, *avatars))
        image = self.desktop.grab()
        rows, run = 0, 0
        for y in range(top, self.window.y + self.window.height - 70):
            run = run + 1 if near(AVATAR, 8)(image.pixel(x, y)) else 0
            if run == 20:  # an avatar is 36 high; no text is that tall and black
                rows += 1
        return rows

    def wait_rows(self, what, avatars, rows):
        wait_until(what, lambda: self.alive() and self.list_rows(avatars) == rows)

    def click(self, spot):
        """Clicks once the window is still, as a person does, never into a page still sliding in."""
        self.alive()
        self.desktop.wait_still("the window to settle before a click", self.window)
        self.alive()
        self.desktop.click(self.window, spot)

    def inside_screen(self, name, window):
        width, height = self.desktop.width, self.desktop.height
        self.check(name, window.inside(width, height), f"{window} on a {width}x{height} screen")

    def title_bar_drawn(self, name, buttons):
        """Checks that the title bar's buttons are drawn where the layout puts them, at rest: their
        glyphs' grey at each spot, the pointer being elsewhere (a hovered glyph is the accent)."""
        self.desktop.point_at(self.window, EMPTY_PANE)

        def missing():
            return [str(self.window.point(spot)) for spot in buttons
                    if not self.shows(spot, ICON, radius=10, at_least=12, tolerance=24)]
        drawn = self.comes_to_hold(lambda: not missing(), timeout=5)
        self.check(name, drawn, str(self.window) if drawn else f"no button glyph at rest at {', '.join(missing())}")

    def launch(self, env=None):
        self.program = Program(self.program_command, env or self.program_env, self.work,
                               f"ostrel-{len(self.programs) + 1}")
        self.programs.append(self.program)

    def phase_env(self, data_folder, **changes):
        """The program's environment for a phase with a data folder of its own, on the phase's
        desktop."""
        return dict(self.program_env, DISPLAY=self.desktop.display,
                    OSTREL_DATA_DIR=os.path.join(self.work, data_folder), **changes)

    # --- the server's log --------------------------------------------------------------------

    def mark(self):
        """A position in the request log: what the program sends from now on comes after it."""
        return len(self.server.requests())

    def requests_of(self, step, path=None):
        first, end = self.segments[step]
        return [r for r in self.server.requests()[first:end] if path is None or r.path == path]

    # --- set-up ------------------------------------------------------------------------------

    def set_up(self):
        missing = [tool for tool in ("Xvfb", "openbox", "trayer", "xdotool", "xwininfo", "xprop", "import", "node")
                   if not shutil.which(tool)]
        if missing:
            raise JourneyFailure(f"missing on this machine: {', '.join(missing)} (scripts/deps.sh installs them)")
        self.desktop = Desktop(*SCREEN, self.work)
        self.desktops.append(self.desktop)
        self.server = DevServer(self.args.devserver, self.work)
        self.say(f"display {self.desktop.display}, development server {self.server.url}")

        env_file = os.path.join(self.work, "journey.env")
        with open(env_file, "w") as f:
            f.writelines(f"{k}={v}\n" for k, v in self.server.client_env().items())

        # The browser: it completes the consent page the program opens, as a person's click on
        # "Continue" would, and notes the status only (the address carries a token).
        bin_dir = os.path.join(self.work, "bin")
        os.makedirs(bin_dir)
        browser = os.path.join(bin_dir, "xdg-open")
        with open(browser, "w") as f:
            f.write("#!/bin/sh\n"
                    f"curl -s -o /dev/null -w 'consent %{{http_code}}\\n' -H 'Accept: application/json' \"$1\" "
                    f">>'{self.work}/browser.log' 2>&1\n")
        os.chmod(browser, os.stat(browser).st_mode | stat.S_IXUSR)

        home = os.path.join(self.work, "home")
        os.makedirs(os.path.join(home, "Downloads"))
        runtime = os.path.join(self.work, "runtime")
        os.makedirs(runtime, mode=0o700)
        data_dir = os.path.join(self.work, "data")
        self.store = Store(self.args.box_tool, data_dir)
        # Nothing of the desktop the journey runs from: not its display, browser, scale or bus.
        env = {k: v for k, v in os.environ.items()
               if k not in ("QT_QPA_PLATFORM", "QT_QUICK_BACKEND", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                            "WAYLAND_DISPLAY", "BROWSER", "DEFAULT_BROWSER", "XDG_CURRENT_DESKTOP",
                            "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID")}
        env.update({
            "DISPLAY": self.desktop.display,
            "PATH": bin_dir + os.pathsep + env.get("PATH", ""),
            "HOME": home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(runtime, "no-bus"),
            "OSTREL_DATA_DIR": data_dir,
            "OSTREL_SECRET_STORE": "file",
        })
        self.program_env = env
        self.program_command = [self.args.ostrel, "--env", env_file]

    def linked_accounts(self):
        """The addresses of the sample user's linked accounts, as the server has them."""
        token = self.server.post("/__dev/token", {})["token"]
        payload = token.split(".")[1]
        user = json.loads(base64.urlsafe_b64decode(payload + "=" * (-len(payload) % 4)))["user"]
        return [g["email"] for g in user["google_information"]]

    # --- steps -------------------------------------------------------------------------------

    def start_program(self):
        self.launch()
        wait_until("\"first screen: /login\" on the program's stdout",
                   lambda: self.alive() and "first screen: /login" in self.program.stdout(), timeout=30)
        window = self.main_window("the login window", lambda w: (w.width, w.height) == LOGIN_SIZE)
        self.inside_screen("at start: the login window is inside the screen", window)

    def sign_in(self, label, mailbox=lambda w: w.width > 1024):
        # The sign-in completes on the login channel: clicked before it is open, the button
        # only times out.
        wait_until("the program's login channel",
                   lambda: self.alive() and self.server.get("/__dev/realtime/connections")["login"] > 0)
        mark = self.mark()
        self.desktop.focus(self.window)
        self.click(LOGIN_GMAIL)
        consent = wait_for_requests("the sign-in consent request", self.server,
                                    lambda r: r.consent_action == "login", since=mark)[0]
        if consent.status != 200:
            raise JourneyFailure(f"the consent page refused the sign-in: {consent}")
        window = self.main_window("the mailbox window", mailbox, timeout=20)
        self.inside_screen(f"{label}: the mailbox window is inside the screen", window)
        self.desktop.focus(window)

    def import_account(self):
        self.wait_shows("the \"Add Account\" button", ADD_ACCOUNT, ACCENT)
        mark = self.mark()
        self.click(ADD_ACCOUNT)
        self.wait_shows("the account dialog (the window dimmed around it)", EMPTY_PANE, DIMMED, radius=8,
                        at_least=200, tolerance=8)
        self.click(IMPORT_GMAIL)
        consent = wait_for_requests("the import consent request", self.server,
                                    lambda r: r.consent_action == "email", since=mark)[0]
        if consent.status != 200:
            raise JourneyFailure(f"the consent page refused the import: {consent}")
        wait_until("the imported mail in the local store", lambda: len(self.store.emails()) >= 40, timeout=20)
        self.say(f"imported: {len(self.store.emails())} messages stored")
        self.desktop.key("Escape")
        self.wait_shows("Escape to close the account dialog", EMPTY_PANE, DIMMED, present=False, radius=8,
                        at_least=200, tolerance=8)
        self.parcel = self.deliver_parcel()

    def deliver_parcel(self):
        """New mail with two attachments and a word in its subject that no other message has, so
        that a search finds it alone: the message the journey opens."""
        template = next(e for e in self.server.get("/__dev/emails?tag=INBOX") if len(e["attachments"]) >= 2)
        now = datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="milliseconds")
        parcel = dict(template, _id=secrets.token_hex(12), subject=f"{self.PARCEL_WORD} for the journey",
                      email_preview="Two files for the journey", tags=["INBOX", "UNREAD"],
                      received_date=now.replace("+00:00", "Z"))
        self.server.post("/__dev/realtime/new-email", {"message": parcel})
        wait_until("the new message in the local store", lambda: parcel["_id"] in self.store.emails())
        return parcel

    def narrow_round_trip(self):
        self.desktop.resize(self.window, NARROW_WIDTH, self.window.height)
        self.main_window(f"the window {NARROW_WIDTH} wide", lambda w: w.width == NARROW_WIDTH)
        self.wait_shows("the narrow list with its compose button", NARROW_COMPOSE, ACCENT)
        self.click(NARROW_SEARCH)
        self.desktop.type_text(self.PARCEL_WORD)
        self.wait_rows("the search to leave one message", NARROW_AVATARS, 1)
        mark = self.mark()
        self.click(NARROW_FIRST_ROW)
        # Opening an unread message takes its UNREAD tag off at the server.
        wait_for_requests("the opened message's request", self.server,
                          lambda r: self.parcel["_id"] in r.path, since=mark)
        self.wait_shows("the message's own screen (no compose button)", NARROW_COMPOSE, ACCENT, present=False)
        self.click(BOTTOM_EMAIL)
        self.wait_shows("the list again after the bottom bar's Email", NARROW_COMPOSE, ACCENT)
        self.desktop.wait_still("the list to settle", self.window)
        self.desktop.resize(self.window, WIDE_WIDTH, self.window.height)
        window = self.main_window("the window wide again", lambda w: w.width == WIDE_WIDTH)
        self.wait_shows("the wide mailbox (the rail's Email)", RAIL_EMAIL, ACCENT, radius=14, at_least=15)
        self.inside_screen("widened again: the mailbox window is inside the screen", window)

    def open_compose(self, how):
        if how == "shortcut":
            self.desktop.wait_still("the mailbox to settle", self.window)
            self.desktop.focus(self.window)
            self.desktop.key("ctrl+n")
            try:
                self.wait_shows("Ctrl+N to open the compose form", COMPOSE_SEND, ACCENT, timeout=5)
                opened = True
            except JourneyFailure:
                opened = False
            if self.check("Ctrl+N opens the compose form", opened, "" if opened else "no form 5 s after Ctrl+N"):
                return
        self.click(MENU_COMPOSE)
        self.wait_shows("the compose form's Send button", COMPOSE_SEND, ACCENT)

    def fill_form(self, to, subject, body=None):
        # The form opens with the keyboard in To; Tab goes on to Cc, Bcc and Subject.
        self.desktop.type_text(to)
        self.desktop.key("Tab", "Tab", "Tab")
        self.desktop.type_text(subject)
        if body is not None:
            self.click(COMPOSE_BODY)
            self.desktop.type_text(body)

    def light_text_at(self, spot):
        x, y = self.window.point(spot)
        return self.desktop.grab().count(x - 100, y - 10, 200, 20, lambda p: sum(p) > 500)

    def write_and_send(self, to, subject, pick_sender=None):
        """A new message, written and sent with one press of Send."""
        self.open_compose("button")
        self.fill_form(to, subject, "Written on the journey.")
        if pick_sender is not None:
            # The menu draws its entries' addresses as light text over the form's fields.
            before = self.light_text_at(sender_entry(pick_sender))
            self.click(COMPOSE_FROM)
            wait_until("the \"From:\" menu",
                       lambda: self.alive() and self.light_text_at(sender_entry(pick_sender)) > before + 20)
            self.click(sender_entry(pick_sender))
        mark = self.mark()
        self.click(COMPOSE_SEND)
        wait_for_requests("the send request", self.server, lambda r: r.path == "/email/send", since=mark)
        self.wait_shows("the compose form to close", COMPOSE_SEND, ACCENT, present=False)

    def escape_half_written_form(self):
        self.open_compose("shortcut")
        # With a body: a draft without one comes back as no valid message, and is not listed.
        self.fill_form("half.written@example.com", "Left unfinished", "Started, not finished.")
        mark = self.mark()
        self.desktop.key("Escape")
        self.wait_shows("Escape to close the compose form", COMPOSE_SEND, ACCENT, present=False)
        try:
            wait_for_requests("the closed form's draft", self.server, lambda r: r.path == "/email/draft/create",
                              since=mark)
        except JourneyFailure:
            pass  # judged with the step's requests: no draft is a failed check, not a stop

    def stored(self, subject, tag):
        """The ids of the stored messages with that subject and tag."""
        return [key for key, fields in self.store.emails().items()
                if fields.get("subject") == subject and tag in (fields.get("tags") or [])]

    def resume_draft(self):
        """The half-written message, found in Drafts, opened, finished and sent."""
        # The server gives the saved draft back a moment after the Escape.
        wait_until("the saved draft to come back and be stored",
                   lambda: self.stored("Left unfinished", "DRAFT"), timeout=20)
        self.click(MENU_DRAFTS)
        self.desktop.wait_still("the Drafts folder to settle", self.window)
        self.screenshot("the drafts folder")
        self.click(WIDE_FIRST_ROW)  # the newest draft is the first row
        self.wait_shows("the draft opened in the compose form", COMPOSE_SEND, ACCENT)
        self.click(COMPOSE_BODY)
        self.desktop.key("ctrl+End")
        self.desktop.type_text(" Finished after all.")
        mark = self.mark()
        self.click(COMPOSE_SEND)
        wait_for_requests("the finished draft's send", self.server, lambda r: r.path == "/email/send", since=mark)
        wait_for_requests("the old draft's deletion", self.server,
                          lambda r: r.method == "DELETE" and r.path.startswith("/email/delete/"), since=mark)
        self.wait_shows("the compose form to close", COMPOSE_SEND, ACCENT, present=False)
        wait_until("the sent message to come back and be stored", lambda: self.stored("Left unfinished", "SENT"),
                   timeout=20)
        self.click(MENU_SENT)
        self.desktop.wait_still("the Sent folder to settle", self.window)
        self.screenshot("the sent folder")
        self.click(MENU_INBOX)

    def show_parcel(self):
        """Makes sure the pane shows the journey's message with its attachments, opening it from
        the list through the search when it does not (after a new start, for one)."""
        if self.shows(ATTACHMENT_BARE, ATTACHMENT_CARD_COLOUR, radius=8, at_least=200, tolerance=3):
            return
        self.click(WIDE_SEARCH)
        self.desktop.key("ctrl+a")
        self.desktop.type_text(self.PARCEL_WORD)
        self.wait_rows("the search to leave one message", WIDE_AVATARS, 1)
        self.click(WIDE_FIRST_ROW)
        self.wait_shows("the message's attachments", ATTACHMENT_BARE, ATTACHMENT_CARD_COLOUR, radius=8,
                        at_least=200, tolerance=3)

    def save_dialogs(self):
        return [w for w in self.desktop.windows_of(self.program.pid) if w.name == "Save"]

    def cancel_save_dialog(self, how):
        self.show_parcel()
        self.click(ATTACHMENT_CARD)
        dialog = self.desktop.wait_for_window("the save dialog", self.program.pid, lambda w: w.name == "Save")
        self.inside_screen(f"the save dialog is inside the screen ({how})", dialog)
        self.desktop.wait_still("the save dialog to settle", dialog)
        if how == "Escape":
            self.desktop.focus(dialog)
            self.desktop.key("Escape")
        else:
            self.desktop.click(dialog, SAVE_DIALOG_CANCEL)
        wait_until("the save dialog to close", lambda: self.alive() and not self.save_dialogs())
        # What the program does once the dialog has answered runs at its next events: it has to
        # answer the pointer after that.
        self.desktop.point_at(self.window, WIDE_FIRST_ROW)
        self.wait_shows("the program to answer the pointer (a list row lit up under it)", WIDE_ROW_BARE, HOVER,
                        radius=12, at_least=300, tolerance=3)

    def log_out(self):
        self.click(RAIL_LOGOUT)
        window = self.main_window("the login window after logging out", lambda w: (w.width, w.height) == LOGIN_SIZE)
        self.inside_screen("after logging out: the login window is inside the screen", window)

    def sign_in_again(self):
        self.sign_in("second sign-in")
        self.wait_shows("the mailbox with its compose button", MENU_COMPOSE, ACCENT)

    def relaunch(self):
        """Starts the program again on the same data folder after it died, still signed in."""
        self.launch()
        self.say(f"the program started again (pid {self.program.pid})")
        wait_until("\"first screen: /emails\" on the program's stdout",
                   lambda: self.alive() and "first screen: /emails" in self.program.stdout(), timeout=30)
        self.main_window("the mailbox window", lambda w: w.width > 1024)
        self.desktop.focus(self.window)
        self.wait_shows("the mailbox with its compose button", MENU_COMPOSE, ACCENT)

    def switch_themes(self):
        """The rail's sun button turns the mailbox light, its moon button dark again; the theme
        fades from one to the other, so the rail's background is waited for."""
        def rail(colour):
            return lambda: self.shows(RAIL_BARE, colour, radius=8, at_least=200, tolerance=3)

        def rail_pixel():
            return f"the rail's background is {self.desktop.grab().pixel(*self.window.point(RAIL_BARE))}"
        self.check("before: the mailbox is in the dark theme, as every start is",
                   self.comes_to_hold(rail(DARK_BACKGROUND), timeout=5), rail_pixel())
        self.click(RAIL_SUN)
        self.check("the rail's sun button switches to the light theme", self.comes_to_hold(rail(LIGHT_BACKGROUND)),
                   rail_pixel())
        self.click(RAIL_MOON)
        self.check("the rail's moon button switches back to the dark theme",
                   self.comes_to_hold(rail(DARK_BACKGROUND)), rail_pixel())

    def shown_again(self, window):
        """Whether the window is on screen and in the window manager's normal state."""
        return self.desktop.window(window.id) is not None and self.desktop.wm_state(window.id) == "Normal"

    def minimise_and_start_again(self):
        """Minimised with the title bar's button, the window is brought back by a second start
        with the same data folder, which hands over and ends."""
        before = self.window
        self.click(TITLE_MINIMISE)
        minimised = self.comes_to_hold(lambda: self.desktop.window(before.id) is None
                                       and self.desktop.wm_state(before.id) == "Iconic")
        self.check("the title bar's minimise button minimises the window", minimised,
                   f"window state {self.desktop.wm_state(before.id)}, "
                   f"{'shown' if self.desktop.window(before.id) else 'not shown'}, "
                   f"{'active' if self.desktop.active_window() == before.id else 'not active'}")

        later = Program(self.program_command, self.program_env, self.work, "ostrel-later")
        self.programs.append(later)
        started = time.monotonic()
        code = later.wait(20)
        self.check("a second start with the same data folder ends at once, with status 0", code == 0,
                   f"{later.ending() or 'still running 20 s after it started'}, {time.monotonic() - started:.1f} s "
                   "after it started")
        said = later.stdout()
        self.check("the second start hands over and shows no screen of its own",
                   "already runs for" in said and "first screen:" not in said,
                   said.strip() or "nothing on its stdout")
        later.kill()

        asked = self.comes_to_hold(lambda: "shown at the request of a later start" in self.program.stdout())
        self.check("the running program is asked to show its window", asked,
                   "" if asked else "no \"shown at the request of a later start\" on its stdout")
        shown = self.comes_to_hold(lambda: self.shown_again(before))
        self.check("its window is shown again, out of the minimised state", shown,
                   f"window state {self.desktop.wm_state(before.id)}")
        active = self.comes_to_hold(lambda: self.desktop.active_window() == before.id, timeout=5)
        self.check("it comes to the front: the window manager's active window", active,
                   f"the active window is {self.desktop.active_window()}, the program's {before.id}")
        if not shown:
            raise JourneyFailure("the window did not come back")
        window = self.main_window("the window shown again", lambda w: w.id == before.id)
        self.check("it comes back as it was (the same window, place and size)", str(window) == str(before),
                   f"{window}, before {before}")
        self.title_bar_drawn("shown again: its title bar is drawn", (TITLE_MINIMISE, TITLE_CLOSE))
        self.desktop.focus(window)

    def judge_end(self, label, how):
        """After how, a click that is to end the program: it ends cleanly and leaves nothing
        running."""
        if self.program.wait(30) is None:
            self.check(f"{label}: {how} ends the program", False, "still running 30 s after the click")
            return
        self.check(f"{label}: {how} ends the program", *self.program.ended_cleanly())
        # What it started may take a moment to end by itself after it (a sanitizer's symbolizer).
        try:
            wait_until("", lambda: not self.program.left_behind(), timeout=10)
            left = []
        except JourneyFailure:
            left = self.program.left_behind()
        self.check(f"{label}: nothing of the program is left running", not left, "; ".join(left) or "none")

    def close_by_title_bar(self, label):
        """Presses the title bar's close button on a desktop with no tray, which ends the
        program."""
        self.click(TITLE_CLOSE)
        self.judge_end(label, "with no tray, the title bar's close button")

    # --- the tray phase ----------------------------------------------------------------------

    def tray_phase(self):
        """A signed-out program on a desktop with a system tray: the close button hides the window
        behind the tray icon, a click on the icon shows it again, and the icon's menu ends the
        program."""
        self.desktop.start_tray()
        self.launch(self.phase_env("data-tray"))
        wait_until("\"first screen: /login\" on the program's stdout",
                   lambda: self.alive() and "first screen: /login" in self.program.stdout(), timeout=30)
        login = self.main_window("the login window", lambda w: (w.width, w.height) == LOGIN_SIZE)
        icon = wait_until("the program's icon in the tray",
                          lambda: self.alive() and self.desktop.tray_icon(self.program.pid))
        self.say(f"the tray icon: {icon}")

        self.click(TITLE_CLOSE)
        hidden = self.comes_to_hold(lambda: self.desktop.window(login.id) is None)
        self.check("tray: the title bar's close button hides the window", hidden,
                   "" if hidden else "the window is still shown")
        self.desktop.click(icon, TRAY_ICON)
        back = self.comes_to_hold(lambda: self.desktop.window(login.id) is not None)
        self.check("tray: the program lives on behind the icon, and a click on it shows the window again", back,
                   "" if back else "the window stays hidden")
        if not back:
            raise JourneyFailure("the window did not come back from the tray")
        self.main_window("the login window shown again", lambda w: w.id == login.id)
        self.title_bar_drawn("tray: shown again, its title bar is drawn", (LOGIN_MINIMISE, TITLE_CLOSE))

        self.desktop.click(icon, TRAY_ICON, button=3)
        menu = wait_until("the tray icon's menu", lambda: self.alive() and next(
            (w for w in self.desktop.windows_of(self.program.pid) if w.id != login.id), None))
        self.desktop.wait_still("the menu to settle", menu)
        self.desktop.click(menu, TRAY_MENU_EXIT)
        self.judge_end("tray", "the icon's menu's \"Exit\"")

    # --- the 200 % phase ---------------------------------------------------------------------

    def scaled_phase(self):
        """The program scaled by 2 on a 1920 x 1080 screen, where neither its login window nor
        its mailbox window fits at the size it asks for: both are fitted to the screen, their
        title bars drawn."""
        self.desktop = Desktop(*SCALED_SCREEN, self.work, "scaled", scale=SCALE)
        self.desktops.append(self.desktop)
        self.say(f"display {self.desktop.display}, scaled by {SCALE}")
        # The sign-in waits for this program's login channel: the programs before it have gone.
        wait_until("no program on the login channel",
                   lambda: self.server.get("/__dev/realtime/connections")["login"] == 0)
        self.launch(self.phase_env("data-scaled", QT_SCALE_FACTOR=str(SCALE)))
        wait_until("\"first screen: /login\" on the program's stdout",
                   lambda: self.alive() and "first screen: /login" in self.program.stdout(), timeout=30)
        login = self.main_window("the login window", lambda w: True)
        self.inside_screen("200 %: the login window is inside the screen", login)
        self.desktop.wait_still("the login window to settle", login)
        self.title_bar_drawn("200 %: the login window's title bar is drawn", (LOGIN_MINIMISE, TITLE_CLOSE))
        self.sign_in("200 %", mailbox=lambda w: w.width > LOGIN_SIZE[0] * SCALE)
        self.desktop.wait_still("the mailbox window to settle", self.window)
        self.title_bar_drawn("200 %: the mailbox window's title bar is drawn", (TITLE_MINIMISE, TITLE_CLOSE))
        self.close_by_title_bar("200 %")

    # --- judging -----------------------------------------------------------------------------

    def judge_send(self, step, to, subject, sender):
        if step not in self.segments:
            return
        sends = self.requests_of(step, "/email/send")
        drafts = self.requests_of(step, "/email/draft/create")
        self.check(f"{step}: one press of Send, one send request", len(sends) == 1, listed(sends), screen=False)
        if sends:
            self.check(f"{step}: sent from the chosen sender", sends[0].field("send_from") == sender,
                       f"send_from {sends[0].field('send_from')!r}, expected {sender!r}", screen=False)
            self.check(f"{step}: sent what was typed",
                       sends[0].field("to") == to and sends[0].field("subject") == subject, str(sends[0]), screen=False)
        self.check(f"{step}: the sent form saves no draft", not drafts, listed(drafts), screen=False)

    def judge_escape(self, step):
        if step not in self.segments:
            return
        drafts = self.requests_of(step, "/email/draft/create")
        sends = self.requests_of(step, "/email/send")
        self.check(f"{step}: one draft", len(drafts) == 1, listed(drafts), screen=False)
        self.check(f"{step}: the draft holds what was typed",
                   any(d.field("to") == "half.written@example.com" and d.field("subject") == "Left unfinished"
                       for d in drafts), listed(drafts), screen=False)
        self.check(f"{step}: nothing sent", not sends, listed(sends), screen=False)

    def judge_resumed(self, step):
        if step not in self.segments:
            return
        sends = self.requests_of(step, "/email/send")
        drafts = self.requests_of(step, "/email/draft/create")
        deletes = [r for r in self.requests_of(step) if r.method == "DELETE"]
        self.check(f"{step}: one send", len(sends) == 1, listed(sends), screen=False)
        if sends:
            self.check(f"{step}: the draft's fields and the finished text went out",
                       sends[0].field("to") == "half.written@example.com"
                       and sends[0].field("subject") == "Left unfinished"
                       and "Finished after all." in (sends[0].field("message") or ""), str(sends[0]), screen=False)
        self.check(f"{step}: sending saves no new draft", not drafts, listed(drafts), screen=False)
        self.check(f"{step}: the old draft is deleted", len(deletes) == 1, listed(deletes), screen=False)
        left = self.stored("Left unfinished", "DRAFT")
        self.check(f"{step}: Drafts holds no copy of it", not left, f"stored drafts {left}", screen=False)
        sent = self.stored("Left unfinished", "SENT")
        self.check(f"{step}: Sent holds it", len(sent) == 1, f"stored sent {sent}", screen=False)

    def judge_cancel(self, step):
        if step not in self.segments:
            return
        downloads = [r for r in self.requests_of(step) if "/download/" in r.path]
        self.check(f"{step}: nothing downloaded", not downloads, listed(downloads), screen=False)

    def judge_whole_run(self):
        requests = self.server.requests()
        sends = [r for r in requests if r.path == "/email/send"]
        drafts = [r for r in requests if r.path == "/email/draft/create"]
        self.check("no send or draft without its sender (send_from)",
                   all(r.field("send_from") for r in sends + drafts),
                   listed([r for r in sends + drafts if not r.field("send_from")]), screen=False)
        self.check("in all, three presses of Send and three send requests", len(sends) == 3, listed(sends),
                   screen=False)
        self.check("in all, one form closed unsent and one draft", len(drafts) == 1, listed(drafts), screen=False)

    def end_program(self):
        self.check("no crash: the program lived to the end of the journey",
                   self.program.alive() and not self.crashes,
                   "; ".join(self.crashes + [self.program.ending() or "running at the end"]))
        self.close_by_title_bar("mail")

    # --- the journey -------------------------------------------------------------------------

    def run(self):
        self.set_up()
        for name, phase in (("mail", self.mail_phase), ("tray", self.tray_phase), ("200 %", self.scaled_phase)):
            self.run_phase(name, phase)

    def run_phase(self, name, phase):
        """Runs one phase; one that cannot be carried to its end is reported, and the next one
        runs all the same."""
        self.say(f"phase: {name}")
        for program in self.programs:
            program.kill()  # what a phase stopped early left running
        try:
            phase()
        except JourneyFailure as failure:
            self.stops.append((name, str(failure)))
            self.say(f"STOPPED ({name}): {failure}")
            self.screenshot(f"stopped {name}")
            self.say("the server's last requests:\n  " + "\n  ".join(map(str, self.server.requests()[-15:])))

    def mail_phase(self):
        accounts = self.linked_accounts()
        chosen = {}

        def first_send():
            # The menu offers the linked accounts but the one selected (after the import: the
            # imported account, which is none of them); the journey takes the last one.
            offered = [a for a in accounts if a != self.store.setting("selectedProfile")]
            chosen["sender"] = offered[-1]
            self.say(f"senders offered: {offered}; choosing {chosen['sender']}")
            self.write_and_send("first.reader@example.com", "Journey, first send", pick_sender=len(offered) - 1)

        steps = [
            ("start", self.start_program),
            ("first sign-in", lambda: self.sign_in("first sign-in")),
            ("import", self.import_account),
            ("narrow and back", self.narrow_round_trip),
            ("first send", first_send),
            ("Escape on a half-written form", self.escape_half_written_form),
            ("the draft found in Drafts, finished and sent", self.resume_draft),
            ("save dialog cancelled by Escape", lambda: self.cancel_save_dialog("Escape"), "watch"),
            ("save dialog cancelled by its Cancel button", lambda: self.cancel_save_dialog("Cancel"), "watch"),
            ("log out", self.log_out),
            ("sign in again", self.sign_in_again),
            # Not picked this time: the sender chosen before is remembered (stored) and shown
            # again after a new sign-in.
            ("send after signing in again",
             lambda: self.write_and_send("second.reader@example.com", "Journey, second send")),
            ("the light theme and back", self.switch_themes),
            ("minimised, then shown by a second start", self.minimise_and_start_again),
        ]
        try:
            for name, step, *watch in steps:
                self.run_step(name, step, bool(watch))
            self.end_program()
        finally:
            # What the steps done so far sent is judged also when a later one could not be done.
            self.judge_send("first send", "first.reader@example.com", "Journey, first send", chosen.get("sender"))
            self.judge_escape("Escape on a half-written form")
            self.judge_resumed("the draft found in Drafts, finished and sent")
            self.judge_cancel("save dialog cancelled by Escape")
            self.judge_cancel("save dialog cancelled by its Cancel button")
            self.judge_send("send after signing in again", "second.reader@example.com", "Journey, second send",
                            chosen.get("sender"))
        self.judge_whole_run()

    def run_step(self, name, step, watch):
        """Runs one step. A program that dies in it fails "the program lives on" (also reported
        when it lives, for the steps watched for a crash) and is started again."""
        self.say(f"step: {name}")
        first = self.mark()
        try:
            step()
            if watch:
                self.check(f"{name}: the program lives on", True, "running")
        except JourneyFailure:
            if self.program is None or self.program.alive():
                raise
            self.crashes.append(f"{self.program.ending()} in \"{name}\"")
            self.check(f"{name}: the program lives on", False,
                       f"{self.program.ending()}; its stderr ends:\n{self.program.stderr_tail(15)}")
            self.relaunch()
        self.segments[name] = (first, self.mark())

    def close(self):
        for program in self.programs:
            program.close()
        if self.server:
            self.server.close()
        for desktop in self.desktops:
            desktop.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ostrel", required=True, help="the program")
    parser.add_argument("--box-tool", required=True, help="ostrel-box")
    parser.add_argument("--devserver", required=True, help="tools/devserver/server.js")
    parser.add_argument("--work-dir", help="where the run keeps its files (default: a new temporary folder)")
    args = parser.parse_args()

    if args.work_dir:
        shutil.rmtree(args.work_dir, ignore_errors=True)
        os.makedirs(args.work_dir)
        work = args.work_dir
    else:
        work = tempfile.mkdtemp(prefix="ostrel-journey-")
    # Stopped from outside (ctest's time limit), it still takes down what it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("the journey was stopped (SIGTERM)"))
    journey = Journey(args, os.path.abspath(work))
    journey.say(f"files of this run: {journey.work}")
    stopped = None
    try:
        journey.run()
    except JourneyFailure as failure:
        stopped = str(failure)
    except Exception:  # a fault of the journey itself still leaves its evidence
        stopped = traceback.format_exc()
    finally:
        failed = [name for passed, name, _ in journey.results if not passed]
        stops = [f"{phase}: {why.strip().splitlines()[-1]}" for phase, why in journey.stops]
        if stopped:
            journey.say(f"STOPPED: {stopped}")
            journey.screenshot("stopped")
            if journey.server:
                journey.say("the server's last requests:\n  " + "\n  ".join(map(str, journey.server.requests()[-15:])))
        if stopped or stops or failed:
            journey.print_stderr()
        journey.close()

    if stopped:
        stops.append(f"the journey: {stopped.strip().splitlines()[-1]}")
    journey.say(f"{len(journey.results) - len(failed)} checks passed, {len(failed)} failed"
                + (f"; stopped early: {'; '.join(stops)}" if stops else ""))
    for name in failed:
        print(f"  FAILED: {name}")
    return 1 if failed or stops else 0


if __name__ == "__main__":
    sys.exit(main())
