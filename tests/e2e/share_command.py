"""brindle-share as a command: options, errors with exit code 2, the password sources, the log on
standard output and a clean stop on Ctrl-C and SIGTERM."""
import ftplib
import os
import re
import signal
import socket
import stat
import unittest

from share_helper import BINARY, PASSWORD, Share, run, temp_dir

STAMPED = re.compile(r"^.*?\d{1,2}:\d\d:\d\d(\s?[AaPp]\.?[Mm]\.?)?(?P<rest>[!<>] .*)$")


def pass_reply(sock_file, sock):
    """USER and PASS on a greeted raw connection: the reply to PASS."""
    sock.sendall(b"USER ann\r\n")
    sock_file.readline()
    sock.sendall(b"PASS " + PASSWORD.encode() + b"\r\n")
    return sock_file.readline()


def unstamped(lines):
    result = []
    for line in lines:
        m = STAMPED.match(line)
        if m:
            result.append(m.group("rest"))
    return result


class CommandLine(unittest.TestCase):
    def test_help_lists_the_options_and_exits_0(self):
        r = run([BINARY, "--help"])
        self.assertEqual(r.returncode, 0)
        out = r.stdout.decode()
        for option in ["--folder", "--port", "--pasv-start", "--pasv-size", "--max-clients", "--address",
                       "--password-file", "--allow-upload", "--allow-mkdir", "--allow-rmdir", "--allow-delete",
                       "--allow-rename", "BRINDLE_PASSWORD"]:
            self.assertIn(option, out)
        self.assertIn("--idle-timeout", out)
        self.assertRegex(out, r"--max-per-address <count>\s+Highest number of simultaneous connections from\s+one address \(default 8;")
        self.assertRegex(out, r"--max-clients <count>\s+Highest\s+number\s+of\s+friends'\s+connections\s+logged\s+in\s+at\s+once"
                              r"\s+\(default\s+10;\s+0:\s+no\s+limit\);\s+connections\s+that\s+have\s+not\s+logged\s+in"
                              r"\s+are\s+not\s+counted\.")

    def test_defaults_against_strangers(self):
        # Its own soft limit of open files raised to the hard one; ten clients by default.
        share = Share(temp_dir(self))
        try:
            with open(f"/proc/{share.proc.pid}/limits") as limits:
                row = next(line for line in limits if line.startswith("Max open files"))
            soft, hard = row.split()[3:5]
            self.assertEqual(soft, hard)
            # At most 8 from one address: the eleven come from three. All are greeted; the limit
            # counts logged-in clients, so the eleventh login is refused.
            sources = ["127.0.0.1"] * 5 + ["127.0.0.2"] * 5 + ["127.0.0.3"]
            socks = [socket.create_connection(("127.0.0.1", share.port), timeout=10, source_address=(a, 0))
                     for a in sources]
            files = [s.makefile("rb") for s in socks]
            greetings = [f.readline() for f in files]
            self.assertEqual(greetings, [b"220 FTP Server ready\r\n"] * 11)
            replies = [pass_reply(f, s) for f, s in zip(files, socks)]
            self.assertEqual([r[:4] for r in replies[:10]], [b"230 "] * 10)
            self.assertEqual(replies[10], b"421 Too many users connected.\r\n")
            for s in socks:
                s.close()
        finally:
            share.stop()

    def test_bad_options_fail_with_a_message_and_exit_2(self):
        folder = temp_dir(self)
        env = dict(os.environ, BRINDLE_PASSWORD=PASSWORD)
        cases = [
            ([folder, "--port", "70000"], "--port"),
            ([folder, "--port", "abc"], "--port"),
            ([folder, "--bogus"], "bogus"),
            ([folder, "--password", "x"], "password"),  # never taken from the command line
            ([folder, "--pasv-size", "10"], "--pasv-start"),
            ([folder, "--pasv-start", "65530", "--pasv-size", "10"], "65535"),
            ([folder, "--address", "not-an-address"], "--address"),
            ([folder, "--max-clients", "-1"], "--max-clients"),
            ([folder, "--idle-timeout", "0"], "--idle-timeout"),
            ([folder, "--max-per-address", "x"], "--max-per-address"),
            ([], "folder"),
            ([folder, folder + "x"], "folder"),
            ([os.path.join(folder, "missing")], "does not exist"),
        ]
        for args, word in cases:
            with self.subTest(args=args):
                r = run([BINARY, *args], env=env)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(word, r.stderr.decode())
                self.assertEqual(r.stdout, b"")

    def test_a_port_in_use_fails_with_exit_2(self):
        folder = temp_dir(self)
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        self.addCleanup(taken.close)
        r = run([BINARY, "--listen", "127.0.0.1", "--port", str(taken.getsockname()[1]), folder],
                env=dict(os.environ, BRINDLE_PASSWORD=PASSWORD))
        self.assertEqual(r.returncode, 2)
        self.assertIn("cannot listen", r.stderr.decode())

    def test_password_comes_from_a_file_before_the_environment(self):
        folder = temp_dir(self)
        secret_file = os.path.join(temp_dir(self), "pw")
        with open(secret_file, "w") as f:
            f.write("from file\n")
        os.chmod(secret_file, stat.S_IRUSR | stat.S_IWUSR)
        share = Share(folder, "--password-file", secret_file, password="from environment")
        try:
            ftp = ftplib.FTP()
            ftp.connect("127.0.0.1", share.port, timeout=10)
            self.assertTrue(ftp.login("ann", "from file").startswith("230"))
            ftp.quit()
        finally:
            share.stop()

    def test_no_password_source_fails_with_exit_2(self):
        folder = temp_dir(self)
        env = {k: v for k, v in os.environ.items() if k != "BRINDLE_PASSWORD"}
        r = run([BINARY, folder], env=env, stdin=subprocess_devnull())
        self.assertEqual(r.returncode, 2)
        self.assertIn("password", r.stderr.decode())
        r = run([BINARY, folder, "--password-file", os.path.join(folder, "none")], env=env)
        self.assertEqual(r.returncode, 2)
        r = run([BINARY, folder], env=dict(env, BRINDLE_PASSWORD=""))
        self.assertEqual(r.returncode, 2, "an empty password would admit anybody")

    def test_a_password_with_a_blank_at_an_end_is_refused_as_the_window_refuses_it(self):
        # An FTP program drops blanks at a password's ends, so such a password could never log in.
        folder = temp_dir(self)
        secret_file = os.path.join(temp_dir(self), "pw")
        env = {k: v for k, v in os.environ.items() if k != "BRINDLE_PASSWORD"}
        for source, password in (("environment", " Open Sesame 7"), ("environment", "Open Sesame 7 "),
                                 ("environment", "\tOpen Sesame 7"), ("file", "Open Sesame 7 \r\n")):
            with self.subTest(source=source, password=password):
                if source == "file":
                    with open(secret_file, "w") as f:
                        f.write(password)
                    r = run([BINARY, folder, "--password-file", secret_file], env=env)
                else:
                    r = run([BINARY, folder], env=dict(env, BRINDLE_PASSWORD=password))
                self.assertEqual(r.returncode, 2)
                self.assertIn("The access password begins or ends with a blank.", r.stderr.decode())


def subprocess_devnull():
    import subprocess
    return subprocess.DEVNULL


class Running(unittest.TestCase):
    def test_log_lines_in_the_log_pane_format_with_the_password_masked(self):
        share = Share(temp_dir(self))
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", share.port, timeout=10)
        ftp.login("ann", PASSWORD)
        ftp.sendcmd("NOOP")
        ftp.quit()
        self.assertIsNotNone(share.wait_for_line(r"ann@127\.0\.0\.1 disconnected$"))
        self.assertEqual(share.stop(), 0)
        lines = unstamped(share.lines)
        self.assertEqual(lines[0], "! Server started")
        login = lines[1:7]
        self.assertEqual(login[0], "! @127.0.0.1 connected")
        self.assertEqual(login[1], "< @127.0.0.1 USER ann")
        self.assertEqual(login[2], "> ann@127.0.0.1 331 Password required for ann.")
        self.assertRegex(login[3], r"^< ann@127\.0\.0\.1 PASS \S+$")
        self.assertEqual(login[4], "! ann@127.0.0.1 User 'ann' is authenticated")
        self.assertEqual(login[5], "> ann@127.0.0.1 230 User ann logged in.")
        self.assertNotIn(PASSWORD, "\n".join(share.lines))
        self.assertEqual(lines[-1], "! Server stopped")

    def test_signals_stop_the_listener_and_disconnect_clients(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig):
                share = Share(temp_dir(self))
                clients = []
                for name in ("ann", "bob"):
                    ftp = ftplib.FTP()
                    ftp.connect("127.0.0.1", share.port, timeout=10)
                    ftp.login(name, PASSWORD)
                    clients.append(ftp)
                self.assertIsNotNone(share.wait_for_line(r"bob@127\.0\.0\.1 230 "))
                self.assertEqual(share.stop(sig), 0)
                tail = unstamped(share.lines)[-3:]
                self.assertEqual(tail, ["! Server stopped", "! ann@127.0.0.1 disconnected",
                                        "! bob@127.0.0.1 disconnected"])
                for ftp in clients:
                    with self.assertRaises((EOFError, OSError, ftplib.Error)):
                        ftp.sendcmd("NOOP")
                    ftp.close()
                with self.assertRaises(OSError):
                    socket.create_connection(("127.0.0.1", share.port), timeout=5).close()

    def test_client_limit(self):
        share = Share(temp_dir(self), "--max-clients", "2")
        try:
            socks = [socket.create_connection(("127.0.0.1", share.port), timeout=10) for _ in range(3)]
            files = [s.makefile("rb") for s in socks]
            greetings = [f.readline() for f in files]
            self.assertEqual(greetings, [b"220 FTP Server ready\r\n"] * 3)
            replies = [pass_reply(f, s) for f, s in zip(files, socks)]
            self.assertEqual([r[:4] for r in replies[:2]], [b"230 "] * 2)
            self.assertEqual(replies[2], b"421 Too many users connected.\r\n")
            for s in socks:
                s.close()
        finally:
            share.stop()


if __name__ == "__main__":
    unittest.main()
