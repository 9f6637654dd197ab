"""Transfers through brindle-share with curl, lftp and Python's ftplib: a tree mirrored down and up
unchanged, and uploads refused or allowed by the rights given on the command line."""
import ftplib
import io
import os
import unittest

from share_helper import PASSWORD, Share, curl, lftp, make_tree, temp_dir, tree_digest


class Transfers(unittest.TestCase):
    def start(self, folder, *options):
        share = Share(folder, *options)
        self.addCleanup(share.stop)
        return share

    def test_curl_downloads_and_lists(self):
        folder = temp_dir(self)
        files = make_tree(folder)
        share = self.start(folder)
        r = curl(share, share.url("binary.bin"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, files["binary.bin"])
        r = curl(share, share.url("sub%20dir/deeper/big.bin"))
        self.assertEqual(r.stdout, files["sub dir/deeper/big.bin"])
        r = curl(share, "--list-only", share.url())
        names = sorted(set(r.stdout.decode().splitlines()) - {".", ".."})
        self.assertEqual(names, sorted(["readme.txt", "empty.dat", "binary.bin", "sub dir", "other", "empty dir"]))
        r = curl(share, share.url("readme.txt"), password="wrong")
        self.assertEqual(r.returncode, 67, "login refused")
        r = curl(share, share.url("%2E%2E/"))
        self.assertNotEqual(r.returncode, 0, "nothing above the shared folder")

    def test_lftp_mirrors_a_tree_down_unchanged(self):
        folder = temp_dir(self)
        make_tree(folder)
        share = self.start(folder)
        target = temp_dir(self)
        r = lftp(share, "mirror --verbose=0 . " + target)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(tree_digest(target), tree_digest(folder))

    def test_uploads_are_refused_without_the_rights(self):
        source = temp_dir(self)
        make_tree(source)
        folder = temp_dir(self)
        share = self.start(folder)
        r = lftp(share, "mirror -R --no-perms --verbose=0 %s ." % source)
        self.assertNotEqual(r.returncode, 0)
        self.assertEqual(os.listdir(folder), [])
        r = curl(share, "-T", os.path.join(source, "readme.txt"), share.url("readme.txt"))
        self.assertNotEqual(r.returncode, 0)
        self.assertEqual(os.listdir(folder), [])
        self.assertIsNotNone(share.wait_for_line(r"501 Permission Denied$"))

    def test_lftp_mirrors_a_tree_up_unchanged_with_the_rights(self):
        source = temp_dir(self)
        make_tree(source)
        folder = temp_dir(self)
        share = self.start(folder, "--allow-upload", "--allow-mkdir")
        r = lftp(share, "mirror -R --no-perms --verbose=0 %s ." % source)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(tree_digest(folder), tree_digest(source))

    def test_each_right_governs_its_commands(self):
        # One row per right: the right's own command is served and every other one refused, so an
        # option that switched on the wrong right (or none, or all) fails its row.
        refused = {"STOR": "501", "MKD": "550", "RMD": "500", "DELE": "550", "RNFR": "500"}
        served = {"STOR": "226", "MKD": "257", "RMD": "250", "DELE": "250", "RNFR": "350"}
        rows = [
            ([], set()),
            (["--allow-upload"], {"STOR"}),
            (["--allow-mkdir"], {"MKD"}),
            (["--allow-rmdir"], {"RMD"}),
            (["--allow-delete"], {"DELE"}),
            (["--allow-rename"], {"RNFR"}),
            (["--allow-all"], set(served)),
        ]
        for options, granted in rows:
            with self.subTest(options=options):
                folder = temp_dir(self)  # a fresh tree: a served command changes it
                make_tree(folder)
                share = Share(folder, *options)
                try:
                    ftp = ftplib.FTP()
                    ftp.connect("127.0.0.1", share.port, timeout=10)
                    ftp.login("ann", PASSWORD)
                    got = {}
                    try:
                        got["STOR"] = ftp.storbinary("STOR up.txt", io.BytesIO(b"up"))[:3]
                    except ftplib.Error as e:
                        got["STOR"] = str(e)[:3]
                    for command, argument in [("MKD", "made"), ("RMD", "empty dir"), ("DELE", "empty.dat"),
                                              ("RNFR", "readme.txt")]:
                        try:
                            got[command] = ftp.sendcmd("%s %s" % (command, argument))[:3]
                        except ftplib.Error as e:
                            got[command] = str(e)[:3]
                    expected = {c: served[c] if c in granted else refused[c] for c in served}
                    self.assertEqual(got, expected)
                    ftp.close()
                finally:
                    share.stop()

if __name__ == "__main__":
    unittest.main()
