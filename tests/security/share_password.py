"""brindle-share keeps the access password out of everything it writes and out of its command
line: help, version and error output, the log lines of a session with right and wrong logins, and
the process's argument list, whichever source (environment or file) gave the password."""
import ftplib
import os
import socket
import stat
import unittest

from share_helper import BINARY, Share, run, temp_dir

SECRET = "Kq7!zV pass-word 42"


def with_secret(**extra):
    return dict(os.environ, BRINDLE_PASSWORD=SECRET, **extra)


class OutputOfTheCommand(unittest.TestCase):
    def assertSecretAbsent(self, data, what):
        text = data.decode("utf-8", "replace") if isinstance(data, bytes) else data
        self.assertNotIn(SECRET, text, what)
        self.assertNotIn("pass-word", text, what)

    def test_help_version_and_every_error_path(self):
        folder = temp_dir(self)
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        self.addCleanup(taken.close)
        cases = [
            ["--help"],
            ["--version"],
            [folder, "--bogus"],
            [folder, "--password", SECRET],       # a password typed where none is taken
            [folder, "--password=" + SECRET],
            [folder, "--passwd=" + SECRET],
            [folder, "--port", "70000"],
            [os.path.join(folder, "missing")],
            [folder, "--password-file", os.path.join(folder, "none")],
            ["--listen", "127.0.0.1", "--port", str(taken.getsockname()[1]), folder],
        ]
        for args in cases:
            with self.subTest(args=args):
                r = run([BINARY, *args], env=with_secret())
                self.assertSecretAbsent(r.stdout, "standard output")
                self.assertSecretAbsent(r.stderr, "standard error")

    def test_session_log_and_argument_list_never_hold_the_password(self):
        folder = temp_dir(self)
        with open(os.path.join(folder, "f.txt"), "w") as f:
            f.write("data")
        password_file = os.path.join(temp_dir(self), "pw")
        with open(password_file, "w") as f:
            f.write(SECRET + "\n")
        os.chmod(password_file, stat.S_IRUSR | stat.S_IWUSR)
        for source in ("environment", "file"):
            with self.subTest(source=source):
                if source == "file":
                    share = Share(folder, "--password-file", password_file, password="unused")
                else:
                    share = Share(folder, password=SECRET)
                try:
                    with open("/proc/%d/cmdline" % share.proc.pid, "rb") as f:
                        self.assertSecretAbsent(f.read(), "argument list")
                    for attempt in (SECRET + "x", SECRET.upper(), SECRET):
                        ftp = ftplib.FTP()
                        ftp.connect("127.0.0.1", share.port, timeout=10)
                        try:
                            ftp.login("ann", attempt)
                            ftp.retrbinary("RETR f.txt", lambda b: None)
                        except ftplib.error_perm:
                            pass
                        ftp.close()
                    self.assertIsNotNone(share.wait_for_line(r"230 User ann logged in\.$"))
                    self.assertIsNotNone(share.wait_for_line(r"226 File sent ok$"))
                finally:
                    share.stop()
                self.assertSecretAbsent("\n".join(share.lines), "log lines")


if __name__ == "__main__":
    unittest.main()
