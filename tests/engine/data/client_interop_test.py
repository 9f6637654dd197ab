#!/usr/bin/env python3
"""Real FTP clients (Python's ftplib, curl, lftp) against the engine's test server.

Files holding every byte value go down and up unchanged in passive and active mode; resumed
transfers complete files; directory trees are mirrored both ways; the server's memory stays
bounded while it moves a large file.

    client_interop_test.py --server PATH [--large] [unittest arguments]
"""
import argparse
import ftplib
import hashlib
import os
import random
import select
import shutil
import subprocess
import sys
import tempfile
import unittest

SERVER = None
PASSWORD = "s3cret"
SIZES = [0, 1, 2047, 2048, 2049, 3 * 1024 * 1024 + 5]
TIMEOUT = 120  # seconds any single client run or wait may take


def pattern(size, seed):
    """Bytes of the given size that hold every byte value once the size allows it."""
    rnd = random.Random(seed)
    return (bytes(range(256)) + rnd.randbytes(size))[:size]


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 20)
            if not block:
                return h.hexdigest()
            h.update(block)


class TestServer:
    """The test server on a temporary home directory, for one test."""

    def __init__(self, root, extra=()):
        self.root = root
        self.proc = subprocess.Popen([SERVER, "--root", root, "--password", PASSWORD, *extra],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        if not ready:
            self.proc.kill()
            raise RuntimeError("the test server did not start")
        line = self.proc.stdout.readline().decode().split()
        if len(line) != 2 or line[0] != "PORT":
            self.proc.kill()
            raise RuntimeError("unexpected first line from the test server: %r" % line)
        self.port = int(line[1])

    def url(self, path=""):
        return "ftp://user:%s@127.0.0.1:%d/%s" % (PASSWORD, self.port, path)

    def memory_kib(self, field):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        return 0

    def stop(self):
        """Ends the server; its exit status tells whether it ended cleanly (sanitizers included)."""
        self.proc.stdin.close()
        try:
            return self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return -1


class ServerTestCase(unittest.TestCase):
    server_args = ()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="brindle-clients-")
        self.home = os.path.join(self.tmp, "home")
        self.local = os.path.join(self.tmp, "local")
        os.makedirs(self.home)
        os.makedirs(self.local)
        self.server = TestServer(self.home, self.server_args)

    def tearDown(self):
        status = self.server.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)
        self.assertEqual(status, 0, "the test server did not end cleanly")

    def ftp(self, passive=True):
        f = ftplib.FTP(timeout=TIMEOUT)
        f.connect("127.0.0.1", self.server.port)
        f.login("friend", PASSWORD)
        f.set_pasv(passive)
        return f

    def write(self, directory, name, data):
        path = os.path.join(directory, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_tool(self, args):
        result = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        self.assertEqual(result.returncode, 0, "%s failed:\n%s\n%s" % (
            " ".join(args), result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace")))
        return result


class FtplibTest(ServerTestCase):
    def test_every_size_goes_down_and_up_in_both_modes(self):
        for passive in (True, False):
            f = self.ftp(passive)
            for size in SIZES:
                with self.subTest(passive=passive, size=size):
                    data = pattern(size, size)
                    name = "down_%d_%s" % (size, passive)
                    self.write(self.home, name, data)
                    received = bytearray()
                    reply = f.retrbinary("RETR " + name, received.extend)
                    self.assertEqual(reply, "226 File sent ok")
                    self.assertEqual(hashlib.sha256(received).hexdigest(), hashlib.sha256(data).hexdigest())

                    up = "up_%d_%s" % (size, passive)
                    source = self.write(self.local, up, data)
                    with open(source, "rb") as src:
                        reply = f.storbinary("STOR " + up, src)
                    self.assertEqual(reply, "226 File received ok")
                    self.assertEqual(sha256_file(os.path.join(self.home, up)), sha256_file(source))
                    self.assertEqual(f.size(up), size)
            f.quit()

    def test_listing_and_file_commands(self):
        self.write(self.home, "a.txt", b"abc")
        os.makedirs(os.path.join(self.home, "sub"))
        self.write(os.path.join(self.home, "sub"), "inner.bin", b"x" * 10)
        f = self.ftp()
        names = f.nlst()
        self.assertEqual(sorted(n for n in names if n not in (".", "..")), ["a.txt", "sub"])
        lines = []
        f.retrlines("LIST -la sub", lines.append)
        self.assertTrue(any(l.endswith(" inner.bin") and " 10 " in l for l in lines), lines)
        f.rename("a.txt", "b.txt")
        self.assertTrue(os.path.exists(os.path.join(self.home, "b.txt")))
        f.mkd("made")
        self.assertTrue(os.path.isdir(os.path.join(self.home, "made")))
        f.rmd("made")
        f.delete("b.txt")
        self.assertFalse(os.path.exists(os.path.join(self.home, "b.txt")))
        f.quit()


class CurlTest(ServerTestCase):
    def test_download_upload_and_resume(self):
        for size in SIZES:
            with self.subTest(size=size):
                data = pattern(size, size + 1)
                self.write(self.home, "c%d" % size, data)
                out = os.path.join(self.local, "c%d" % size)
                self.run_tool(["curl", "-sS", "--max-time", str(TIMEOUT), self.server.url("c%d" % size), "-o", out])
                self.assertEqual(sha256_file(out), hashlib.sha256(data).hexdigest())
                self.run_tool(["curl", "-sS", "--max-time", str(TIMEOUT), "-T", out,
                               self.server.url("u%d" % size)])
                self.assertEqual(sha256_file(os.path.join(self.home, "u%d" % size)), hashlib.sha256(data).hexdigest())

        big = pattern(SIZES[-1], 99)
        self.write(self.home, "resume.bin", big)
        # Download resumed from a partial local copy
        partial = self.write(self.local, "resume.bin", big[:100000])
        self.run_tool(["curl", "-sS", "--max-time", str(TIMEOUT), "-C", "-", "-o", partial,
                       self.server.url("resume.bin")])
        self.assertEqual(sha256_file(partial), hashlib.sha256(big).hexdigest())
        # Upload resumed onto a partial remote copy
        self.write(self.home, "resume_up.bin", big[:123457])
        full = self.write(self.local, "full.bin", big)
        self.run_tool(["curl", "-sS", "--max-time", str(TIMEOUT), "-C", "-", "-T", full,
                       self.server.url("resume_up.bin")])
        self.assertEqual(sha256_file(os.path.join(self.home, "resume_up.bin")), hashlib.sha256(big).hexdigest())

    def test_active_mode(self):
        data = pattern(SIZES[-1], 7)
        self.write(self.home, "act.bin", data)
        out = os.path.join(self.local, "act.bin")
        self.run_tool(["curl", "-sS", "--max-time", str(TIMEOUT), "-P", "127.0.0.1", self.server.url("act.bin"),
                       "-o", out])
        self.assertEqual(sha256_file(out), hashlib.sha256(data).hexdigest())
        self.run_tool(["curl", "-sS", "--max-time", str(TIMEOUT), "-P", "127.0.0.1", "-T", out,
                       self.server.url("act_up.bin")])
        self.assertEqual(sha256_file(os.path.join(self.home, "act_up.bin")), hashlib.sha256(data).hexdigest())


class LftpTest(ServerTestCase):
    def make_tree(self, root):
        files = {}
        for rel, size in [("top.bin", 2049), ("empty", 0), ("one/a.bin", 2048), ("one/two/deep.bin", 300000),
                          ("one/two/b.txt", 1), ("three/c.bin", 2047)]:
            data = pattern(size, len(rel))
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            files[rel] = hashlib.sha256(data).hexdigest()
        return files

    def tree_of(self, root):
        found = {}
        for directory, _, names in os.walk(root):
            for name in names:
                path = os.path.join(directory, name)
                found[os.path.relpath(path, root)] = sha256_file(path)
        return found

    def lftp(self, commands):
        # use-tvfs: send whole paths to CWD; without it lftp walks the path one component at a
        # time from "/C:", which keeps the current directory instead of going to the root.
        script = ("set ftp:ssl-allow no; set ftp:use-tvfs yes; set net:max-retries 1; set net:timeout 30; "
                  "set cmd:fail-exit yes; "
                  "open -u friend,%s -p %d 127.0.0.1; %s" % (PASSWORD, self.server.port, commands))
        self.run_tool(["lftp", "-c", script])

    def test_mirror_both_ways(self):
        source = os.path.join(self.local, "tree")
        expected = self.make_tree(source)
        self.lftp("mirror -R --no-perms %s uploaded" % source)
        self.assertEqual(self.tree_of(os.path.join(self.home, "uploaded")), expected)
        back = os.path.join(self.local, "back")
        self.lftp("mirror uploaded %s" % back)
        self.assertEqual(self.tree_of(back), expected)


class MemoryTest(ServerTestCase):
    """The server reads and writes large files in bounded pieces, never as a whole."""

    SIZE = 256 * 1024 * 1024
    LIMIT_KIB = 64 * 1024

    def check_transfer(self, size, passive):
        name = "big.bin"
        path = os.path.join(self.home, name)
        with open(path, "wb") as f:
            # Sparse apart from a few marks, so the checksum notices misplaced blocks.
            for offset in range(0, size, size // 7):
                f.seek(offset)
                f.write(b"mark %d" % offset)
            f.truncate(size)
        expected = sha256_file(path)
        start_rss = self.server.memory_kib("VmRSS")
        f = self.ftp(passive)
        h = hashlib.sha256()
        count = [0]

        def take(block):
            h.update(block)
            count[0] += len(block)
        self.assertEqual(f.retrbinary("RETR " + name, take, blocksize=1 << 20), "226 File sent ok")
        self.assertEqual(count[0], size)
        self.assertEqual(h.hexdigest(), expected)
        self.assertEqual(f.size(name), size)
        with open(path, "rb") as src:
            self.assertEqual(f.storbinary("STOR copy.bin", src, blocksize=1 << 20), "226 File received ok")
        self.assertEqual(os.path.getsize(os.path.join(self.home, "copy.bin")), size)
        self.assertEqual(sha256_file(os.path.join(self.home, "copy.bin")), expected)
        f.quit()
        growth = self.server.memory_kib("VmHWM") - start_rss
        self.assertLess(growth, self.LIMIT_KIB, "the server grew by %d KiB while moving the file" % growth)

    def test_memory_stays_bounded(self):
        self.check_transfer(self.SIZE, True)


class LargeFileTest(MemoryTest):
    """A file over 4 GiB goes down and up with its size and checksum intact."""

    def test_memory_stays_bounded(self):
        pass

    def test_file_over_4_gib(self):
        self.check_transfer(4 * 1024 * 1024 * 1024 + 4099, True)


def main():
    global SERVER
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--large", action="store_true", help="run only the test with a file over 4 GiB")
    args, rest = parser.parse_known_args()
    SERVER = args.server
    loader = unittest.TestLoader()
    if args.large:
        suite = loader.loadTestsFromTestCase(LargeFileTest)
    else:
        suite = unittest.TestSuite(loader.loadTestsFromTestCase(c)
                                   for c in (FtplibTest, CurlTest, LftpTest, MemoryTest))
        if rest:
            suite = loader.loadTestsFromNames(rest, sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
