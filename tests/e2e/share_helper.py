"""Starts brindle-share on a temporary folder and talks to it with real FTP clients.

Every wait is bounded; the server listens on 127.0.0.1 with a port chosen by the system."""
import hashlib
import os
import re
import select
import signal
import subprocess
import tempfile
import time

BINARY = os.environ.get("BRINDLE_SHARE", "brindle-share")
PASSWORD = "Open Sesame 7"
TIMEOUT = 30


class Share:
    """One running brindle-share; its standard output is collected line by line."""

    def __init__(self, folder, *options, password=PASSWORD, config=None):
        env = dict(os.environ)
        env["BRINDLE_PASSWORD"] = password
        # Its settings folder (the certificates it makes) stays out of the user's own.
        self._config = None if config else tempfile.TemporaryDirectory(prefix="brindle-e2e-config-")
        env["XDG_CONFIG_HOME"] = config or self._config.name
        line = self._launch([BINARY, "--listen", "127.0.0.1", "--port", "0", *options, folder], env,
                            r"^Sharing .* port (\d+)$")
        self.port = int(re.search(r"port (\d+)$", line).group(1))

    def _launch(self, command, env, started=r"^Sharing "):
        """Runs the brindle-share `command` and waits for the line that says it serves; gives it."""
        self.proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                     start_new_session=True)
        self.lines = []
        self._partial = b""
        line = self.wait_for_line(started)
        if line is None:
            self.proc.kill()
            raise RuntimeError("brindle-share did not start: " + self.proc.stderr.read().decode())
        return line

    def _read_some(self, timeout):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        if not ready:
            return False
        chunk = os.read(self.proc.stdout.fileno(), 65536)
        if not chunk:
            return False
        self._partial += chunk
        *complete, self._partial = self._partial.split(b"\n")
        self.lines += [c.decode("utf-8", "replace") for c in complete]
        return True

    def wait_for_line(self, pattern, timeout=TIMEOUT, start=0):
        """The first line from `start` on that matches, waiting for it at most `timeout` seconds."""
        deadline = time.monotonic() + timeout
        regex = re.compile(pattern)
        checked = start
        while True:
            for line in self.lines[checked:]:
                if regex.search(line):
                    return line
            checked = max(checked, len(self.lines))
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            if not self._read_some(min(remaining, 0.5)) and self.proc.poll() is not None:
                self._read_some(0)
                if not any(regex.search(l) for l in self.lines[checked:]):
                    return None

    def stop(self, sig=signal.SIGTERM):
        """Sends the signal and gives the exit code and the rest of standard output."""
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            rest, _ = self.proc.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            rest, _ = self.proc.communicate()
        self._partial += rest
        self.lines += [l.decode("utf-8", "replace") for l in self._partial.split(b"\n") if l]
        self._partial = b""
        if getattr(self, "_config", None):
            self._config.cleanup()
        return self.proc.returncode

    def url(self, path=""):
        return "ftp://127.0.0.1:%d/%s" % (self.port, path)


def run(args, timeout=TIMEOUT, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                          start_new_session=True, **kwargs)


def curl(share, *args, user="friend", password=PASSWORD):
    return run(["curl", "--silent", "--show-error", "--max-time", str(TIMEOUT), "--disable-epsv",
                "--user", "%s:%s" % (user, password), *args])


def lftp(share, script, password=PASSWORD):
    # use-tvfs: whole paths go to CWD (walking "/C:" one component at a time would keep the
    # current directory instead of going to the root).
    settings = ("set ftp:ssl-allow no; set ftp:use-tvfs yes; set ftp:prefer-epsv no; set net:max-retries 1; "
                "set net:timeout 10; set net:reconnect-interval-base 1; set cmd:fail-exit yes; "
                "set ftp:list-options ''; ")
    return run(["lftp", "-u", "friend," + password, "-p", str(share.port),
                "-e", settings + script + "; quit", "127.0.0.1"], timeout=120)


def make_tree(root, files=None):
    """A small tree with text, binary, empty and nested files; names with blanks too. `files`
    (name: bytes) gives other contents; the tree also has an empty folder."""
    if files is None:
        files = {
            "readme.txt": b"hello\r\nworld\n",
            "empty.dat": b"",
            "binary.bin": bytes(range(256)) * 40,
            "sub dir/note.txt": "K\u00f6ln und Z\u00fcrich\n".encode(),
            "sub dir/deeper/big.bin": os.urandom(300 * 1024),
            "other/a.txt": b"a" * 5000,
        }
    for name, content in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
    os.makedirs(os.path.join(root, "empty dir"), exist_ok=True)
    return files


def tree_digest(root):
    """Every file and directory below root with a checksum of each file."""
    result = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        for d in dirnames:
            result[os.path.normpath(os.path.join(rel, d))] = "dir"
        for f in filenames:
            with open(os.path.join(dirpath, f), "rb") as fh:
                result[os.path.normpath(os.path.join(rel, f))] = hashlib.sha256(fh.read()).hexdigest()
    return result


def temp_dir(test):
    d = tempfile.TemporaryDirectory(prefix="brindle-e2e-")
    test.addCleanup(d.cleanup)
    return d.name
