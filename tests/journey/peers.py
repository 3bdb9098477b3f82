"""What a journey talks to and reads from outside the program: the development server (started on
a free port, with its request log and test controls), the program's process with its output,
and the program's local store and settings on disk (through the ostrel-box tool)."""

import configparser
import json
import os
import signal
import subprocess
import urllib.request

from desktop import JourneyFailure, wait_until


class DevServer:
    def __init__(self, server_js, work_dir):
        self._port_file = os.path.join(work_dir, "devserver.port")
        self.log_path = os.path.join(work_dir, "devserver.log")
        self._log = open(self.log_path, "wb")
        # Quiet: the journey polls its request log, which holds what the program sent.
        self._process = subprocess.Popen(
            ["node", server_js, "--port", "0", "--dev-controls", "--quiet", "--port-file", self._port_file],
            stdout=self._log, stderr=subprocess.STDOUT)
        port = wait_until("the development server's port", self._read_port, timeout=20)
        self.url = f"http://127.0.0.1:{port}"

    def _read_port(self):
        if self._process.poll() is not None:
            raise JourneyFailure(f"the development server ended at start (see {self.log_path})")
        try:
            with open(self._port_file) as f:
                return f.read().strip()
        except FileNotFoundError:
            return None

    def _call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.url + path, data=data, method=method,
                                         headers={"Content-Type": "application/json", "Accept": "application/json"})
        with urllib.request.urlopen(request, timeout=30) as reply:
            return json.loads(reply.read() or b"null")

    def get(self, path):
        return self._call("GET", path)

    def post(self, path, body):
        return self._call("POST", path, body)

    def requests(self):
        """The request log: every request the program made, in order, each with its method, path,
        query, parsed JSON body and status (headers are there too; they carry the session cookie,
        so they are never printed)."""
        return [Request(entry) for entry in self.get("/__dev/requests")]

    def client_env(self):
        return {
            "API_URL": self.url,
            "WEB_SOCKET_URL": f"{self.url}/user",
            "WEB_SOCKET_EMAIL_URL": f"{self.url}/email",
            "WEB_SOCKET_LOGIN_URL": f"{self.url}/login",
            "GOOGLE_CLIENT_ID": "ostrel-journey",
            "GOOGLE_OAUTH_REDIRECT_URL": f"{self.url}/auth/google/callback",
            "GOOGLE_AUTH_URL": f"{self.url}/dev/consent",
        }

    def close(self):
        if self._process.poll() is None:
            self._process.terminate()
            self._process.wait(10)
        self._log.close()


class Request:
    def __init__(self, entry):
        self.method = entry["method"]
        self.path = entry["path"]
        self.query = entry.get("query") or {}
        self.body = entry.get("body")
        self.status = entry.get("status")

    def field(self, name):
        return self.body.get(name) if isinstance(self.body, dict) else None

    @property
    def consent_action(self):
        """"login" or "email" for a consent page request (its state's action; the token beside it
        stays unread)."""
        if self.path != "/dev/consent":
            return None
        try:
            return json.loads(self.query.get("state", "")).get("action")
        except (ValueError, AttributeError):
            return None

    def __str__(self):
        text = f"{self.method} {self.path} -> {self.status}"
        if self.consent_action:
            text += f" ({self.consent_action})"
        fields = {k: self.field(k) for k in ("send_from", "to", "subject", "message") if self.field(k) is not None}
        if len(fields.get("message", "")) > 40:
            fields["message"] = fields["message"][:40] + "..."
        if fields:
            text += " " + json.dumps(fields, ensure_ascii=False)
        return text


class Program:
    """The program's process, with stdout and stderr kept in files. It leads a process group of
    its own, so that whatever it starts can be found after it has ended."""

    def __init__(self, command, env, work_dir, name):
        self.stdout_path = os.path.join(work_dir, f"{name}.stdout")
        self.stderr_path = os.path.join(work_dir, f"{name}.stderr")
        self._out = open(self.stdout_path, "wb")
        self._err = open(self.stderr_path, "wb")
        self._process = subprocess.Popen(command, env=env, stdout=self._out, stderr=self._err,
                                         start_new_session=True)
        self.pid = self._process.pid

    def alive(self):
        return self._process.poll() is None

    def ending(self):
        """How the process ended, in words, or None while it runs."""
        code = self._process.poll()
        if code is None:
            return None
        if code < 0:
            return f"killed by {signal.Signals(-code).name}"
        return f"exit status {code}"

    def stdout(self):
        with open(self.stdout_path, errors="replace") as f:
            return f.read()

    def ended_cleanly(self):
        """Whether the process ended with status 0, and in words how it ended.

        A sanitizer build's LeakSanitizer ends a program that leaked with status 1. Its report
        counts as clean when every leak in it was allocated from a library unloaded before the
        check ("<unknown module>" below the allocator): that memory was reachable from the
        library's own data until the library went, and none of this program's code is ever
        unloaded. Here that is Mesa's software GL driver (swrast_dri.so), which goes with the
        window's GL context at exit, taking with it what it points to."""
        code = self._process.poll()
        if code == 0:
            return True, "exit status 0"
        if code != 1:
            return False, self.ending() or "still running"
        report = self.stderr()
        marker = "ERROR: LeakSanitizer: detected memory leaks"
        if marker not in report or report.count("ERROR: ") != 1 or "runtime error:" in report:
            return False, f"exit status 1; its stderr ends:\n{self.stderr_tail(15)}"
        leaks = [block for block in report.split(marker, 1)[1].split("\n\n")
                 if block.lstrip().startswith(("Direct leak", "Indirect leak"))]
        unnamed = [block for block in leaks
                   if all("(<unknown module>)" in line for line in block.splitlines()[2:] if line.strip())]
        summary = next((line for line in report.splitlines() if line.startswith("SUMMARY: AddressSanitizer")), "")
        if leaks and len(unnamed) == len(leaks):
            return True, (f"exit status 1 from LeakSanitizer alone, for {len(leaks)} allocations made by a library "
                          f"unloaded before its check ({summary.partition(': ')[2].strip()})")
        return False, f"exit status 1, LeakSanitizer: {summary}; see {self.stderr_path}"

    def stderr(self):
        with open(self.stderr_path, errors="replace") as f:
            return f.read()

    def stderr_tail(self, lines=80):
        with open(self.stderr_path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])

    def wait(self, timeout):
        """Waits for the process to end and returns its status, or None while it still runs
        after timeout s."""
        try:
            return self._process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def left_behind(self):
        """The processes of its group still running, as "pid command" texts: once the program
        itself has ended and been waited for, what it started and did not wait for (an ended
        one that nobody has waited for yet runs no more)."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
            except OSError:
                continue  # ended meanwhile
            # pid (comm) state ppid pgrp ...: comm may hold spaces and parentheses.
            state, _, group = stat.rpartition(")")[2].split()[:3]
            if int(group) == self.pid and state != "Z":
                found.append(f"{entry} {command}")
        return found

    def kill(self):
        if self.alive():
            self._process.kill()
            self._process.wait(10)
        if self.left_behind():
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def close(self):
        self.kill()
        self._out.close()
        self._err.close()


class Store:
    """The program's data folder as it is on disk: the local mail store and the settings."""

    def __init__(self, box_tool, data_dir):
        self._box_tool = box_tool
        self.data_dir = data_dir

    def emails(self):
        """The stored messages by id (ostrel-box dump; it takes no lock, so it may read while the
        program has the store open)."""
        if not os.path.exists(os.path.join(self.data_dir, "emails.box")):
            return {}
        result = subprocess.run([self._box_tool, "dump", self.data_dir, "--box", "emails"], capture_output=True,
                                text=True, timeout=60)
        if result.returncode != 0:
            raise JourneyFailure(f"ostrel-box dump failed: {result.stderr.strip()}")
        entries = json.loads(result.stdout).get("emails", [])
        return {e["key"]: e["value"]["fields"] for e in entries}

    def setting(self, key):
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(os.path.join(self.data_dir, "settings.ini"))
        return parser.get("General", key, fallback=None)


def wait_for_requests(what, server, matches, since=0, count=1, timeout=15.0):
    """Waits until the request log holds at least count requests after position since for which
    matches(request) holds; returns them."""
    def probe():
        found = [r for r in server.requests()[since:] if matches(r)]
        return found if len(found) >= count else None
    return wait_until(what, probe, timeout, interval=0.1)
