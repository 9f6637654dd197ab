"""A friend's visit in a real browser: headless Chromium driven by selenium against brindle-share's
web page on loopback. Log in with the password and a name, open a sub-folder, download a file and
the folder as a ZIP, upload a file and a folder, rename, delete; without the rights the controls
are not there. The page must raise no content-policy complaint and work from the keyboard."""
import hashlib
import os
import shutil
import subprocess
import time
import unittest
import zipfile

import web_helper as w
from share_helper import make_tree, temp_dir, tree_digest

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service as ChromeService
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support import expected_conditions as EC
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:  # pragma: no cover
    webdriver = None

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
WAIT = 30


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


@unittest.skipIf(webdriver is None or not os.path.exists(DRIVER) or not shutil.which("certutil"),
                 "needs chromium-driver, python3-selenium and certutil (libnss3-tools)")
class BrowserVisit(unittest.TestCase):
    def open_browser(self, share):
        """Chromium that trusts the test authority through its own NSS database (no certificate
        error is ignored: the page must be served with a certificate the browser accepts)."""
        home = temp_dir(self)
        nssdb = os.path.join(home, ".pki", "nssdb")
        os.makedirs(nssdb)
        for step in (["certutil", "-N", "-d", "sql:" + nssdb, "--empty-password"],
                     ["certutil", "-A", "-d", "sql:" + nssdb, "-n", "brindle-test", "-t", "C,,", "-i", share.ca]):
            subprocess.run(step, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=WAIT)
        self.downloads = os.path.join(temp_dir(self), "downloads")
        os.makedirs(self.downloads)
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        options.add_argument("--headless=new")
        options.add_argument("--disable-gpu")
        options.add_argument("--user-data-dir=" + os.path.join(temp_dir(self), "profile"))
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.add_experimental_option("prefs", {"download.default_directory": self.downloads,
                                                  "download.prompt_for_download": False})
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        browser = webdriver.Chrome(service=ChromeService(DRIVER, env=dict(os.environ, HOME=home)), options=options)
        self.addCleanup(browser.quit)
        browser.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": self.downloads})
        browser.set_page_load_timeout(WAIT)
        return browser

    def start(self, *rights):
        self.folder = os.path.join(temp_dir(self), "share")
        make_tree(self.folder)
        share = w.WebShare(self.folder, *rights)
        self.addCleanup(share.stop)
        return share

    def downloaded(self, name):
        path = os.path.join(self.downloads, name)
        self.assertTrue(w.wait_until(lambda: os.path.exists(path) and not any(
            n.endswith(".crdownload") for n in os.listdir(self.downloads))), os.listdir(self.downloads))
        return path

    def log_in(self, browser, share, nickname="Ann"):
        browser.get(share.base() + "/")
        # From the keyboard: the password box has the focus, Tab leads to the name, Enter sends.
        WebDriverWait(browser, WAIT).until(lambda b: b.switch_to.active_element.get_attribute("id") == "password")
        browser.switch_to.active_element.send_keys(w.PASSWORD, Keys.TAB)
        browser.switch_to.active_element.send_keys(nickname, Keys.ENTER)
        WebDriverWait(browser, WAIT).until(EC.presence_of_element_located((By.CSS_SELECTOR, "nav.crumbs")))

    def assertNoPolicyComplaint(self, browser):
        complaints = [e["message"] for e in browser.get_log("browser") if "Content Security Policy" in e["message"]
                      or "Refused to" in e["message"]]
        self.assertEqual(complaints, [])

    def test_every_step_of_a_visit_with_all_rights(self):
        share = self.start("--allow-all")
        browser = self.open_browser(share)
        self.log_in(browser, share)
        names = [a.text for a in browser.find_elements(By.CSS_SELECTOR, "tbody td:first-child > a")]
        folders = [n for n in names if n.endswith("/")]
        self.assertEqual(names[:len(folders)], folders)  # folders first
        # A sub-folder, with its breadcrumb.
        browser.find_element(By.LINK_TEXT, "sub dir/").click()
        WebDriverWait(browser, WAIT).until(EC.presence_of_element_located((By.CSS_SELECTOR, "[aria-current=page]")))
        self.assertEqual(browser.find_element(By.CSS_SELECTOR, "[aria-current=page]").text, "sub dir")
        browser.find_element(By.LINK_TEXT, "note.txt").click()
        self.assertEqual(sha(self.downloaded("note.txt")), sha(os.path.join(self.folder, "sub dir", "note.txt")))
        # The whole folder as a ZIP.
        browser.find_element(By.PARTIAL_LINK_TEXT, "as a ZIP").click()
        archive = self.downloaded("sub dir.zip")
        unpacked = os.path.join(temp_dir(self), "unpacked")
        with zipfile.ZipFile(archive) as z:
            z.extractall(unpacked)
        self.assertEqual(tree_digest(unpacked), tree_digest(os.path.join(self.folder, "sub dir")))
        # Upload a file, then a folder.
        source = temp_dir(self)
        upload = os.path.join(source, "holiday photo.jpg")
        with open(upload, "wb") as f:
            f.write(os.urandom(700 * 1024))
        browser.find_element(By.CSS_SELECTOR, "input[type=file][multiple]").send_keys(upload)
        browser.find_element(By.XPATH, "//button[text()='Upload files']").click()
        target = os.path.join(self.folder, "sub dir", "holiday photo.jpg")
        self.assertTrue(w.wait_until(lambda: os.path.exists(target) and sha(target) == sha(upload)))
        WebDriverWait(browser, WAIT).until(EC.presence_of_element_located((By.LINK_TEXT, "holiday photo.jpg")))
        album = os.path.join(source, "album")
        os.makedirs(os.path.join(album, "inner"))
        with open(os.path.join(album, "inner", "a.txt"), "wb") as f:
            f.write(b"inside\n")
        browser.find_element(By.CSS_SELECTOR, "input[webkitdirectory]").send_keys(album)
        browser.find_element(By.XPATH, "//button[text()='Upload folder']").click()
        placed = os.path.join(self.folder, "sub dir", "album", "inner", "a.txt")
        self.assertTrue(w.wait_until(lambda: os.path.exists(placed)))
        WebDriverWait(browser, WAIT).until(EC.presence_of_element_located((By.LINK_TEXT, "album/")))
        # Rename, then delete, from the row's own controls.
        row = browser.find_element(By.XPATH, "//tr[td/a[text()='holiday photo.jpg']]")
        row.find_element(By.TAG_NAME, "summary").click()
        box = row.find_element(By.NAME, "name")
        box.clear()
        box.send_keys("beach.jpg")
        row.find_element(By.XPATH, ".//button[text()='Rename']").click()
        WebDriverWait(browser, WAIT).until(EC.presence_of_element_located((By.LINK_TEXT, "beach.jpg")))
        self.assertTrue(os.path.exists(os.path.join(self.folder, "sub dir", "beach.jpg")))
        row = browser.find_element(By.XPATH, "//tr[td/a[text()='beach.jpg']]")
        row.find_element(By.TAG_NAME, "summary").click()
        row.find_element(By.XPATH, ".//button[starts-with(text(),'Delete')]").click()
        WebDriverWait(browser, WAIT).until_not(EC.presence_of_element_located((By.LINK_TEXT, "beach.jpg")))
        self.assertFalse(os.path.exists(os.path.join(self.folder, "sub dir", "beach.jpg")))
        # A new folder.
        browser.find_element(By.CSS_SELECTOR, "section input[name=name]").send_keys("made here", Keys.ENTER)
        WebDriverWait(browser, WAIT).until(EC.presence_of_element_located((By.LINK_TEXT, "made here/")))
        self.assertTrue(os.path.isdir(os.path.join(self.folder, "sub dir", "made here")))
        self.assertNoPolicyComplaint(browser)
        self.assertIsNotNone(share.wait_for_line(r"< Ann@127\.0\.0\.1 STOR /sub dir/album/inner/a\.txt$"))
        # Log out: the folder is closed again.
        browser.find_element(By.XPATH, "//button[text()='Log out']").click()
        WebDriverWait(browser, WAIT).until(EC.presence_of_element_located((By.ID, "password")))
        browser.get(share.base() + "/f/")
        self.assertEqual(browser.find_elements(By.CSS_SELECTOR, "nav.crumbs"), [])

    def test_without_rights_the_friend_sees_no_change_controls(self):
        share = self.start()
        browser = self.open_browser(share)
        self.log_in(browser, share)
        for absent in ("input[type=file]", "summary", "section input[name=name]"):
            self.assertEqual(browser.find_elements(By.CSS_SELECTOR, absent), [], absent)
        browser.find_element(By.LINK_TEXT, "readme.txt").click()
        self.assertEqual(sha(self.downloaded("readme.txt")), sha(os.path.join(self.folder, "readme.txt")))
        self.assertNoPolicyComplaint(browser)

    def test_a_wrong_password_keeps_the_folder_closed(self):
        share = self.start()
        browser = self.open_browser(share)
        browser.get(share.base() + "/")
        browser.find_element(By.ID, "password").send_keys("wrong", Keys.ENTER)
        WebDriverWait(browser, WAIT).until(EC.presence_of_element_located((By.CSS_SELECTOR, ".problem")))
        self.assertIn("not the right one", browser.find_element(By.CSS_SELECTOR, ".problem").text)
        self.assertEqual(browser.find_elements(By.CSS_SELECTOR, "nav.crumbs"), [])


if __name__ == "__main__":
    unittest.main()
