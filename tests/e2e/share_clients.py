"""A friend's visit with the FTP clients people use, each with its default settings: log in and list,
go into a nested folder, download a file, the whole tree, resume a download cut short and, with the
rights given, upload a file and a folder tree, rename a file and a folder, and delete. Every file is
checked by its checksum. A client that is not installed is skipped with a message that names it.

Only settings that bound a run are given (time-outs, no endless retries); nothing that changes how
a client talks to the server."""
import ftplib
import hashlib
import io
import os
import shutil
import subprocess
import unittest
import urllib.parse

from share_helper import Share, run, temp_dir, tree_digest
from share_helper import make_tree as make_share_tree

PASSWORD = "Sesame789"  # an invitation's password has no blanks
USER = "friend"
CLIENT_TIMEOUT = 120

FILES = {
    "readme.txt": b"hello\r\nworld\n",
    "binary.bin": bytes(range(256)) * 40,
    "Gr\u00fc\u00dfe.txt": "Gr\u00fc\u00dfe aus K\u00f6ln\n".encode(),
    "\u65e5\u672c.txt": "\u65e5\u672c\u8a9e\n".encode(),
    "sub dir/note.txt": b"note\n",
    "sub dir/deeper/big.bin": hashlib.sha256(b"seed").digest() * (1 << 16),  # 2 MiB
    "Ordner \u00e4/\u65e5\u672c/datei.txt": b"tief\n",
    "other/a.txt": b"a" * 5000,
}
BIG = "sub dir/deeper/big.bin"
NESTED = "sub dir/deeper"


def make_tree(root, files=FILES):
    make_share_tree(root, files)


def digest(data):
    return hashlib.sha256(data).hexdigest()


def file_digest(path):
    with open(path, "rb") as f:
        return digest(f.read())


def quoted(path):
    return urllib.parse.quote(path)


def needs(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    return unittest.skipIf(missing, "%s not installed (tools/install-deps --tests installs it)" % ", ".join(missing))


class Visit(unittest.TestCase):
    """A share of the fixture tree; `rights` starts it with every right."""

    def start(self, *options):
        self.folder = temp_dir(self)
        make_tree(self.folder)
        share = Share(self.folder, *options, password=PASSWORD)
        self.addCleanup(share.stop)
        self.share = share
        return share

    def url(self, path="", with_password=True):
        auth = "%s:%s@" % (USER, PASSWORD) if with_password else USER + "@"
        return "ftp://%s127.0.0.1:%d/%s" % (auth, self.share.port, quoted(path))

    def call(self, args, **kwargs):
        r = run(args, timeout=CLIENT_TIMEOUT, stdin=subprocess.DEVNULL, **kwargs)
        self.assertEqual(r.returncode, 0, "%s failed:\n%s\n%s" % (args[0], r.stdout.decode(errors="replace"),
                                                                   r.stderr.decode(errors="replace")))
        return r

    def half_of_big(self, target_dir):
        """A download of the big file cut off half way, as a client leaves it."""
        path = os.path.join(target_dir, os.path.basename(BIG))
        with open(path, "wb") as f:
            f.write(FILES[BIG][: len(FILES[BIG]) // 2])
        return path

    def assert_resumed(self, path):
        self.assertEqual(file_digest(path), digest(FILES[BIG]))
        self.assertIsNotNone(self.share.wait_for_line(r"REST %d$" % (len(FILES[BIG]) // 2)),
                             "the client resumed at the half instead of starting over")

    def assert_whole_tree(self, target, empty_folders=True):
        expected = tree_digest(self.folder)
        if not empty_folders:  # a client that copies files only
            del expected["empty dir"]
        self.assertEqual(tree_digest(target), expected)

    def source_tree(self):
        source = temp_dir(self)
        make_tree(source, {"up/one.txt": b"one\n", "up/Gr\u00fc\u00dfe/zwei.bin": os.urandom(70000)})
        shutil.rmtree(os.path.join(source, "empty dir"))
        return os.path.join(source, "up")

    def assert_after_changes(self, uploaded_tree):
        """After the changing part of the visit: tree uploaded, readme renamed, folder renamed,
        binary deleted."""
        self.assertEqual(tree_digest(os.path.join(self.folder, "up")), tree_digest(uploaded_tree))
        self.assertFalse(os.path.exists(os.path.join(self.folder, "readme.txt")))
        self.assertEqual(file_digest(os.path.join(self.folder, "renamed.txt")), digest(FILES["readme.txt"]))
        self.assertFalse(os.path.exists(os.path.join(self.folder, "other")))
        self.assertEqual(file_digest(os.path.join(self.folder, "moved", "a.txt")), digest(FILES["other/a.txt"]))
        self.assertFalse(os.path.exists(os.path.join(self.folder, "binary.bin")))


class PythonFtplib(Visit):
    def test_visit(self):
        self.start("--allow-all")
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", self.share.port, timeout=30)
        self.addCleanup(ftp.close)
        ftp.login(USER, PASSWORD)
        self.assertIn("UTF8", ftp.sendcmd("FEAT"))
        self.assertEqual(ftp.sendcmd("OPTS UTF8 ON")[:3], "200")
        names = set(ftp.nlst())
        self.assertTrue({"Gr\u00fc\u00dfe.txt", "\u65e5\u672c.txt", "sub dir", "Ordner \u00e4"} <= names, names)
        with self.assertRaises(ftplib.error_perm):
            ftp.cwd("readme.txt")
        with self.assertRaises(ftplib.error_perm):
            ftp.cwd("missing")
        with self.assertRaises(ftplib.error_perm):
            ftp.nlst("missing")
        ftp.cwd("/" + NESTED)
        out = io.BytesIO()
        ftp.retrbinary("RETR big.bin", out.write)
        self.assertEqual(digest(out.getvalue()), digest(FILES[BIG]))
        half = len(FILES[BIG]) // 2
        out = io.BytesIO()
        ftp.retrbinary("RETR big.bin", out.write, rest=half)
        self.assertEqual(digest(out.getvalue()), digest(FILES[BIG][half:]))
        ftp.cwd("/")
        for name in ["Gr\u00fc\u00dfe.txt", "\u65e5\u672c.txt"]:
            out = io.BytesIO()
            ftp.retrbinary("RETR " + name, out.write)
            self.assertEqual(out.getvalue(), FILES[name])
        tree = self.source_tree()
        ftp.mkd("up")
        ftp.mkd("up/Gr\u00fc\u00dfe")
        for rel in ["one.txt", "Gr\u00fc\u00dfe/zwei.bin"]:
            with open(os.path.join(tree, rel), "rb") as f:
                ftp.storbinary("STOR up/" + rel, f)
        ftp.rename("readme.txt", "renamed.txt")
        ftp.rename("other", "moved")
        with self.assertRaises(ftplib.error_perm):
            ftp.rename("moved", "sub dir")  # never replaces
        ftp.delete("binary.bin")
        self.assert_after_changes(tree)


@needs("curl")
class Curl(Visit):
    def curl(self, *args):
        return self.call(["curl", "--silent", "--show-error", "--max-time", "60", *args])

    def test_visit(self):
        self.start("--allow-all")
        names = self.curl("--list-only", self.url()).stdout.decode().splitlines()
        self.assertIn("Gr\u00fc\u00dfe.txt", names)
        self.assertEqual(self.curl(self.url(BIG)).stdout, FILES[BIG])
        self.assertEqual(self.curl(self.url("Ordner \u00e4/\u65e5\u672c/datei.txt")).stdout,
                         FILES["Ordner \u00e4/\u65e5\u672c/datei.txt"])
        target = temp_dir(self)
        path = self.half_of_big(target)
        self.curl("-C", "-", "-o", path, self.url(BIG))
        self.assert_resumed(path)
        missing = run(["curl", "--silent", "--max-time", "60", self.url("missing/")], timeout=CLIENT_TIMEOUT)
        self.assertNotEqual(missing.returncode, 0, "a folder that is not there is not listed")
        tree = self.source_tree()
        for rel in ["one.txt", "Gr\u00fc\u00dfe/zwei.bin"]:
            self.curl("--ftp-create-dirs", "-T", os.path.join(tree, rel), self.url("up/" + rel))
        self.curl("-Q", "RNFR readme.txt", "-Q", "RNTO renamed.txt", "-Q", "RNFR other", "-Q", "RNTO moved",
                  "-Q", "DELE binary.bin", "--list-only", self.url())
        self.assert_after_changes(tree)


@needs("wget")
class Wget(Visit):
    def test_visit(self):
        self.start()
        target = temp_dir(self)
        self.call(["wget", "--no-verbose", "--timeout=30", "--tries=1", "-r", "-nH", "-P", target, self.url()],
                  cwd=target)
        self.assert_whole_tree(target)
        again = temp_dir(self)
        path = self.half_of_big(again)
        self.call(["wget", "--no-verbose", "--timeout=30", "--tries=1", "-c", "-O", path, self.url(BIG)])
        self.assert_resumed(path)


@needs("lftp")
class Lftp(Visit):
    def lftp(self, script):
        # Bounds only: a run that fails gives up instead of retrying for ever.
        bounds = "set net:max-retries 2; set net:timeout 20; set net:reconnect-interval-base 1; set cmd:fail-exit yes; "
        return self.call(["lftp", "-u", "%s,%s" % (USER, PASSWORD), "-p", str(self.share.port),
                          "-e", bounds + script + "; quit", "127.0.0.1"])

    def test_visit(self):
        self.start("--allow-all")
        listing = self.lftp("cls -1").stdout.decode()
        self.assertIn("\u65e5\u672c.txt", listing)
        target = temp_dir(self)
        self.lftp('cd "%s"; lcd %s; get big.bin' % (NESTED, target))
        self.assertEqual(file_digest(os.path.join(target, "big.bin")), digest(FILES[BIG]))
        again = temp_dir(self)
        path = self.half_of_big(again)
        self.lftp('cd "%s"; lcd %s; get -c big.bin' % (NESTED, again))
        self.assert_resumed(path)
        whole = temp_dir(self)
        self.lftp("mirror --verbose=0 . " + whole)
        self.assert_whole_tree(whole)
        tree = self.source_tree()
        self.lftp("mirror -R --no-perms --verbose=0 %s up; mv readme.txt renamed.txt; mv other moved; "
                  "rm binary.bin" % tree)
        self.assert_after_changes(tree)


@needs("ncftpget", "ncftpput", "ncftpls")
class Ncftp(Visit):
    def login(self):
        return ["-u", USER, "-p", PASSWORD, "-P", str(self.share.port), "-t", "30"]

    def test_visit(self):
        self.start("--allow-all")
        names = self.call(["ncftpls", *self.login(), self.url("", with_password=False)]).stdout.decode()
        self.assertIn("Gr\u00fc\u00dfe.txt", names)
        whole = temp_dir(self)
        # "/" would make ncftp ask for "//name", which names no place here (a UNC form).
        self.call(["ncftpget", "-R", "-V", *self.login(), "127.0.0.1", whole, "*"])
        self.assert_whole_tree(whole, empty_folders=False)
        again = temp_dir(self)
        path = self.half_of_big(again)
        self.call(["ncftpget", "-V", "-z", *self.login(), "127.0.0.1", again, "/" + BIG])
        self.assert_resumed(path)
        tree = self.source_tree()
        self.call(["ncftpput", "-R", "-V", *self.login(), "127.0.0.1", "/", tree])
        self.call(["ncftpls", *self.login(), "-Y", "RNFR readme.txt", "-Y", "RNTO renamed.txt", "-Y", "RNFR other",
                   "-Y", "RNTO moved", "-Y", "DELE binary.bin", self.url("", with_password=False)])
        self.assert_after_changes(tree)


@needs("tnftp")
class Tnftp(Visit):
    def session(self, commands, cwd):
        script = "\n".join(["user %s %s" % (USER, PASSWORD), "binary", *commands, "quit", ""])
        r = run(["tnftp", "-n", "-v", "127.0.0.1", str(self.share.port)], timeout=CLIENT_TIMEOUT,
                input=script.encode(), cwd=cwd)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        return r.stdout.decode(errors="replace")

    def test_visit(self):
        self.start("--allow-all")
        target = temp_dir(self)
        out = self.session(["ls", 'cd "%s"' % NESTED, "get big.bin"], target)
        self.assertIn("Gr\u00fc\u00dfe.txt", out)
        self.assertEqual(file_digest(os.path.join(target, "big.bin")), digest(FILES[BIG]))
        again = temp_dir(self)
        path = self.half_of_big(again)
        out = self.session(['cd "%s"' % NESTED, "reget big.bin"], again)
        self.assertNotIn("not supported", out)
        self.assert_resumed(path)
        tree = self.source_tree()
        self.session(["mkdir up", "cd up", "put one.txt", 'mkdir "Gr\u00fc\u00dfe"', 'cd "Gr\u00fc\u00dfe"',
                      "lcd \"Gr\u00fc\u00dfe\"", "put zwei.bin", "cd /", "rename readme.txt renamed.txt",
                      "rename other moved", "delete binary.bin"], tree)
        self.assert_after_changes(tree)


@needs("rclone")
class Rclone(Visit):
    def rclone(self, *args):
        obscured = run(["rclone", "obscure", PASSWORD]).stdout.decode().strip()
        env = dict(os.environ, RCLONE_CONFIG_SHARE_TYPE="ftp", RCLONE_CONFIG_SHARE_HOST="127.0.0.1",
                   RCLONE_CONFIG_SHARE_PORT=str(self.share.port), RCLONE_CONFIG_SHARE_USER=USER,
                   RCLONE_CONFIG_SHARE_PASS=obscured, RCLONE_CONFIG=os.devnull)
        bounds = ["--contimeout", "20s", "--timeout", "60s", "--retries", "1", "--low-level-retries", "1"]
        return self.call(["rclone", *bounds, *args], env=env)

    def test_visit(self):
        self.start("--allow-all")
        names = self.rclone("lsf", "share:").stdout.decode().splitlines()
        self.assertIn("\u65e5\u672c.txt", names)
        nested = temp_dir(self)
        self.rclone("copy", "share:" + NESTED, nested)
        self.assertEqual(file_digest(os.path.join(nested, "big.bin")), digest(FILES[BIG]))
        whole = temp_dir(self)
        self.rclone("copy", "--create-empty-src-dirs", "share:", whole)
        self.assert_whole_tree(whole)
        tree = self.source_tree()
        self.rclone("copy", tree, "share:up")
        self.rclone("moveto", "share:readme.txt", "share:renamed.txt")
        self.rclone("moveto", "share:other", "share:moved")
        self.rclone("deletefile", "share:binary.bin")
        self.assert_after_changes(tree)


@needs("gio", "dbus-run-session")
class Gvfs(Visit):
    def test_visit(self):
        share = self.start("--allow-all")
        # The invitation's link as the desktop opens it: no path.
        link = "ftp://%s:%s@127.0.0.1:%d" % (USER, PASSWORD, share.port)
        base = "ftp://%s@127.0.0.1:%d/" % (USER, share.port)
        target = temp_dir(self)
        tree = self.source_tree()
        steps = [
            ["gio", "list", base],
            ["gio", "list", base + quoted(NESTED)],
            ["gio", "copy", base + quoted(BIG), target],
            ["gio", "copy", base + quoted("Gr\u00fc\u00dfe.txt"), target],
            ["gio", "copy", base + quoted("Ordner \u00e4/\u65e5\u672c/datei.txt"), target],
            ["gio", "mkdir", base + "up"],
            ["gio", "copy", os.path.join(tree, "one.txt"), base + "up/"],
            ["gio", "mkdir", base + quoted("up/Gr\u00fc\u00dfe")],
            ["gio", "copy", os.path.join(tree, "Gr\u00fc\u00dfe", "zwei.bin"), base + quoted("up/Gr\u00fc\u00dfe/")],
            ["gio", "rename", base + "readme.txt", "renamed.txt"],
            ["gio", "rename", base + "other", "moved"],
            ["gio", "remove", base + "binary.bin"],
        ]

        def shell(step):
            return " ".join("'%s'" % a.replace("'", "'\\''") for a in step)

        # GVfs asks for the password even when the link carries it: typed as a person would.
        script = "printf '%s\\n' | %s && " % (PASSWORD, shell(["gio", "mount", link]))
        script += " && ".join(shell(step) + " </dev/null" for step in steps)
        script += "; status=$?; %s </dev/null; exit $status" % shell(["gio", "mount", "-u", base])
        r = self.call(["dbus-run-session", "--", "sh", "-c", script])
        listing = r.stdout.decode()
        for name in ["Gr\u00fc\u00dfe.txt", "\u65e5\u672c.txt", "sub dir", "big.bin"]:
            self.assertIn(name, listing)
        self.assertEqual(file_digest(os.path.join(target, "big.bin")), digest(FILES[BIG]))
        self.assertEqual(file_digest(os.path.join(target, "Gr\u00fc\u00dfe.txt")), digest(FILES["Gr\u00fc\u00dfe.txt"]))
        self.assertEqual(file_digest(os.path.join(target, "datei.txt")),
                         digest(FILES["Ordner \u00e4/\u65e5\u672c/datei.txt"]))
        self.assert_after_changes(tree)


if __name__ == "__main__":
    unittest.main()
