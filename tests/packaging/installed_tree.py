"""What cmake --install puts on the disk: every file in its place under the chosen prefix and nothing
more, the service files naming that prefix, and the desktop's and the system's own checkers passing
on the menu entries, the metainfo, the manual page and the units. A check whose tool is missing is
skipped with a message (tools/install-deps --tests installs them)."""
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

BUILD_DIR = os.environ["BRINDLE_BUILD_DIR"]
VERSION = os.environ["BRINDLE_VERSION"]
GUI = os.environ.get("BRINDLE_GUI", "1") == "1"
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")

APP_ID = "example.corvale.Brindle"
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
UNITS = ["brindle-share@.service", "brindle-share-writable@.service"]
# The highest exposure systemd-analyze security may rate a unit at.
SECURITY_THRESHOLD = 2.0


def expected_files():
    files = {
        "bin/brindle-share",
        "share/man/man1/brindle-share.1",
        "lib/systemd/system/brindle-share@.service",
        "lib/systemd/system/brindle-share-writable@.service",
        "lib/sysusers.d/brindle.conf",
    }
    if GUI:
        files |= {
            "bin/brindle",
            "bin/walkthrough",
            f"share/applications/{APP_ID}.desktop",
            f"share/applications/{APP_ID}.Walkthrough.desktop",
            f"share/metainfo/{APP_ID}.metainfo.xml",
            f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
        }
        files |= {f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES}
    return files


def install(prefix, destdir=None):
    env = dict(os.environ)
    if destdir:
        env["DESTDIR"] = destdir
    r = subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", prefix], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
    if r.returncode != 0:
        raise AssertionError("cmake --install failed:\n" + r.stdout.decode(errors="replace"))


def files_under(root):
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n" or header[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", header[16:24])


def unit_settings(path):
    settings = {}
    with open(path) as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                settings.setdefault(key, []).append(value)
    return settings


def need(tool):
    path = shutil.which(tool)
    if not path:
        raise unittest.SkipTest(f"{tool} is not installed (tools/install-deps --tests installs it)")
    return path


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="brindle-install-")
        cls.prefix = os.path.join(cls.work, "prefix")
        install(cls.prefix)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def test_every_file_lands_under_the_prefix_and_nothing_else(self):
        # The configuration file sits in PREFIX/etc unless the prefix is /usr.
        self.assertEqual(files_under(self.prefix), expected_files() | {"etc/brindle/share.conf"})
        for program in [f for f in expected_files() if f.startswith("bin/")]:
            self.assertTrue(os.access(self.path(program), os.X_OK), program)

    def test_each_icon_has_the_size_its_folder_names(self):
        if not GUI:
            self.skipTest("built without the window programs")
        for n in ICON_SIZES:
            with self.subTest(size=n):
                self.assertEqual(png_size(self.path(f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png")), (n, n))

    def test_installed_share_command_reports_the_project_version(self):
        r = subprocess.run([self.path("bin/brindle-share"), "--version"], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((r.returncode, r.stdout.decode(), r.stderr), (0, f"brindle-share {VERSION}\n", b""))

    def test_metainfo_names_this_version_the_entry_and_the_icon(self):
        if not GUI:
            self.skipTest("built without the window programs")
        root = ElementTree.parse(self.path(f"share/metainfo/{APP_ID}.metainfo.xml")).getroot()
        self.assertEqual(root.findtext("id"), APP_ID)
        self.assertEqual([r.get("version") for r in root.iter("release")], [VERSION])
        self.assertEqual(root.findtext("launchable"), f"{APP_ID}.desktop")
        for image in root.iter("image"):
            self.assertTrue(image.text.startswith("https://"), image.text)

    def test_desktop_entries_validate(self):
        if not GUI:
            self.skipTest("built without the window programs")
        tool = need("desktop-file-validate")
        for name in (f"{APP_ID}.desktop", f"{APP_ID}.Walkthrough.desktop"):
            with self.subTest(entry=name):
                r = subprocess.run([tool, self.path("share/applications/" + name)], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, timeout=60)
                self.assertEqual((r.returncode, r.stdout.decode()), (0, ""))

    def test_metainfo_validates_with_the_installed_entry_and_icons(self):
        if not GUI:
            self.skipTest("built without the window programs")
        tool = need("appstreamcli")
        for command in (["validate", "--no-net", "--pedantic", self.path(f"share/metainfo/{APP_ID}.metainfo.xml")],
                        ["validate-tree", "--no-net", self.prefix]):
            with self.subTest(command=command[0]):
                r = subprocess.run([tool, *command], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   timeout=120)
                self.assertEqual(r.returncode, 0, r.stdout.decode())

    def test_manual_page_renders_without_warnings(self):
        tool = need("man")
        env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
        r = subprocess.run([tool, "--warnings", "-E", "UTF-8", "-l", self.path("share/man/man1/brindle-share.1")],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=60)
        self.assertEqual((r.returncode, r.stderr.decode()), (0, ""))
        text = r.stdout.decode()
        self.assertIn(f"Brindle {VERSION}", text.splitlines()[-1])  # the footer names this version
        for heading in ("NAME", "SYNOPSIS", "OPTIONS", "ENVIRONMENT", "EXIT STATUS", "EXAMPLES"):
            self.assertRegex(text, rf"(?m)^{heading}$")

    def test_manual_page_describes_every_option_of_the_help(self):
        r = subprocess.run([self.path("bin/brindle-share"), "--help"], stdout=subprocess.PIPE, timeout=60)
        options = set(re.findall(r"(?m)^\s+(?:-\w, )?--([a-z][a-z-]*)", r.stdout.decode()))
        self.assertIn("allow-upload", options)  # the help's format is still understood
        with open(self.path("share/man/man1/brindle-share.1")) as f:
            page = f.read()
        section = page.split(".SH OPTIONS\n", 1)[1].split("\n.SH ", 1)[0]
        entries = re.findall(r"(?m)^\.TP\n(.*)$", section)  # the line after .TP names the option
        described = {name.replace("\\-", "-") for entry in entries
                     for name in re.findall(r"\\-\\-([a-z](?:[a-z]|\\-)*)", entry)}
        self.assertEqual(options - described, set(), "options of --help missing from the manual page")
        self.assertEqual(described - options, set(), "the manual page describes options the program lacks")
        self.assertIn("BRINDLE_PASSWORD", page)

    def test_units_start_the_installed_program_with_the_sandbox(self):
        for unit in UNITS:
            with self.subTest(unit=unit):
                settings = unit_settings(self.path("lib/systemd/system/" + unit))
                self.assertTrue(settings["ExecStart"][0].startswith(self.path("bin/brindle-share") + " "))
                self.assertNotIn("BRINDLE_PASSWORD", "".join(settings["ExecStart"]))
                self.assertIn("--password-file %d/password", settings["ExecStart"][0])
                self.assertEqual(settings["LoadCredential"], [f"password:{self.path('etc/brindle/password')}"])
                self.assertEqual(settings["EnvironmentFile"], [f"-{self.path('etc/brindle/share.conf')}"])
                for key, value in [("NoNewPrivileges", "yes"), ("ProtectSystem", "strict"),
                                   ("PrivateTmp", "yes"), ("User", "brindle")]:
                    self.assertEqual(settings.get(key), [value], key)
                writable = "writable" in unit
                self.assertEqual(settings.get("ReadWritePaths"), ["%f"] if writable else None)
                self.assertEqual("$BRINDLE_RIGHTS" in settings["ExecStart"][0], writable)

    def start_as_the_service_would(self, settings, state):
        """The installed brindle-share with a unit's environment, as user brindle has it (a home
        that cannot be made: below a file here, since root could make /nonexistent), systemd's %S
        being STATE: its certificate fingerprint line."""
        blocker = os.path.join(self.work, "not-a-folder")
        open(blocker, "w").close()
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.path.join(blocker, "home"),
               "BRINDLE_PASSWORD": "service-test-password"}
        for entry in settings.get("Environment", []):
            key, value = entry.split("=", 1)
            env[key] = value.replace("%S", state)
        folder = os.path.join(self.work, "served")
        os.makedirs(folder, exist_ok=True)
        p = subprocess.Popen([self.path("bin/brindle-share"), "--folder", folder, "--listen", "127.0.0.1",
                              "--port", "0", "--no-port-mapping"], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
        try:
            seen = []
            for line in p.stdout:  # ends when the program does
                seen.append(line)
                if line.startswith("Certificate SHA-256 fingerprint: "):
                    return line.split(": ", 1)[1].strip()
                if line.startswith("Sharing "):
                    break
            self.fail("no fingerprint line:\n" + "".join(seen))
        finally:
            p.terminate()
            p.wait(timeout=30)
            p.stdout.close()

    def test_units_keep_the_certificate_in_their_state_folder_across_starts(self):
        # User brindle has no home: without the unit's settings folder the self-signed certificate
        # would be made anew at every start, and friends would see a new fingerprint each time.
        for unit in UNITS:
            with self.subTest(unit=unit):
                settings = unit_settings(self.path("lib/systemd/system/" + unit))
                state = tempfile.mkdtemp(prefix="brindle-state-", dir=self.work)
                state_dir = os.path.join(state, "brindle")
                os.mkdir(state_dir, 0o700)  # what systemd makes before the start
                first = self.start_as_the_service_would(settings, state)
                self.assertEqual(self.start_as_the_service_would(settings, state), first)
                key = os.path.join(state_dir, "Brindle", "SelfSigned.key")
                self.assertEqual(os.stat(key).st_mode & 0o777, 0o600)
                # ... and the folder systemd makes for it is the one above, closed to others.
                self.assertEqual(settings.get("StateDirectory"), ["brindle"])
                self.assertEqual(settings.get("StateDirectoryMode"), ["0700"])

    def test_units_pass_systemd_analyze_verify(self):
        tool = need("systemd-analyze")
        units = os.path.join(self.work, "units")
        os.makedirs(units, exist_ok=True)
        for unit in UNITS:
            with self.subTest(unit=unit):
                # A template is checked through an instance: a shared folder /srv/share.
                instance = os.path.join(units, unit.replace("@.", "@srv-share."))
                shutil.copy(self.path("lib/systemd/system/" + unit), instance)
                r = subprocess.run([tool, "verify", "--man=no", instance], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, timeout=120)
                output = r.stdout.decode()
                if r.returncode != 0 and "Failed to initialize manager" in output:
                    self.skipTest("systemd-analyze cannot run here: " + output.strip())
                self.assertEqual((r.returncode, output), (0, ""))

    def test_units_are_hardened_within_the_threshold(self):
        # systemd's own rating of the sandbox, 0 (nothing exposed) to 10; the units stood at 3.3
        # before the system-call filter, the umask, the hidden processes and the memory bounds.
        tool = need("systemd-analyze")
        units = os.path.join(self.work, "security")
        os.makedirs(units, exist_ok=True)
        for unit in UNITS:
            with self.subTest(unit=unit):
                instance = os.path.join(units, unit.replace("@.", "@srv-share."))
                shutil.copy(self.path("lib/systemd/system/" + unit), instance)
                r = subprocess.run([tool, "security", "--offline=yes", "--no-pager", instance],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
                output = r.stdout.decode()
                if "Unknown command" in output or "unrecognized option" in output:
                    self.skipTest("this systemd-analyze has no offline security check: " + output.strip())
                level = re.search(r"Overall exposure level for \S+: (\d+\.\d+)", output)
                self.assertTrue(level, output)
                self.assertLessEqual(float(level.group(1)), SECURITY_THRESHOLD, output)
                settings = unit_settings(instance)
                for key, value in [("UMask", "0027"), ("ProtectProc", "invisible"), ("ProcSubset", "pid"),
                                   ("MemoryDenyWriteExecute", "yes"), ("RemoveIPC", "yes"),
                                   ("PrivateMounts", "yes")]:
                    self.assertEqual(settings.get(key), [value], key)
                self.assertIn("@system-service", settings.get("SystemCallFilter", []))
                self.assertTrue(settings.get("MemoryMax") and settings.get("TasksMax"))


class MaintainerScripts(unittest.TestCase):
    """prerm stops the running instances when the package goes, postinst restarts them after an
    upgrade; both only where systemd runs. Run in a mount namespace of their own, where /run holds
    what the test says, with systemctl and systemd-sysusers replaced by recorders."""

    SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging", "deb")

    def run_script(self, script, *args, systemd=True):
        unshare = need("unshare")
        work = tempfile.mkdtemp(prefix="brindle-maint-")
        self.addCleanup(shutil.rmtree, work, True)
        tools = os.path.join(work, "bin")
        os.makedirs(tools)
        log = os.path.join(work, "calls")
        for name in ("systemctl", "systemd-sysusers"):
            with open(os.path.join(tools, name), "w") as f:
                f.write(f'#!/bin/sh\necho "{name} $*" >> {log}\n')
            os.chmod(os.path.join(tools, name), 0o755)
        setup = "mount -t tmpfs none /run && " + ("mkdir -p /run/systemd/system && " if systemd else "")
        r = subprocess.run([unshare, "--mount", "--propagation", "private", "sh", "-c",
                            setup + 'exec "$@"', "sh", os.path.join(self.SCRIPTS, script), *args],
                           env=dict(os.environ, PATH=tools + ":" + os.environ["PATH"]),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        if r.returncode != 0 and b"unshare" in r.stdout:
            self.skipTest("no mount namespace here: " + r.stdout.decode().strip())
        self.assertEqual(r.returncode, 0, r.stdout.decode())
        if not os.path.exists(log):
            return []
        with open(log) as f:
            return f.read().splitlines()

    def test_instances_stop_on_removal_and_restart_after_an_upgrade(self):
        instances = "'brindle-share@*.service' 'brindle-share-writable@*.service'".replace("'", "")
        cases = [
            ("prerm", ["remove"], True, [f"systemctl stop {instances}"]),
            ("prerm", ["upgrade", "1.1.0"], True, []),
            ("prerm", ["remove"], False, []),
            ("postinst", ["configure", ""], True, ["systemd-sysusers brindle.conf", "systemctl daemon-reload"]),
            ("postinst", ["configure", "1.0.0"], True,
             ["systemd-sysusers brindle.conf", "systemctl daemon-reload", f"systemctl try-restart {instances}"]),
            ("postinst", ["configure", "1.0.0"], False, ["systemd-sysusers brindle.conf"]),
        ]
        for script, args, systemd, calls in cases:
            with self.subTest(script=script, args=args, systemd=systemd):
                self.assertEqual(self.run_script(script, *args, systemd=systemd), calls)

    def test_the_package_carries_the_scripts(self):
        with open(os.path.join(self.SCRIPTS, "..", "CMakeLists.txt")) as f:
            rules = f.read()
        for script in ("postinst", "prerm", "postrm"):
            self.assertIn("deb/" + script, rules)
            self.assertTrue(os.access(os.path.join(self.SCRIPTS, script), os.X_OK), script)


class PackageTree(unittest.TestCase):
    """The layout of the Debian package: prefix /usr, everything under DESTDIR, configuration in /etc."""

    def test_usr_prefix_puts_the_configuration_in_etc_and_units_name_usr(self):
        work = tempfile.mkdtemp(prefix="brindle-destdir-")
        self.addCleanup(shutil.rmtree, work, True)
        install("/usr", destdir=work)
        found = files_under(work)
        self.assertEqual(found, {"usr/" + f for f in expected_files()} | {"etc/brindle/share.conf"})
        settings = unit_settings(os.path.join(work, "usr/lib/systemd/system/brindle-share@.service"))
        self.assertTrue(settings["ExecStart"][0].startswith("/usr/bin/brindle-share "))
        self.assertEqual(settings["EnvironmentFile"], ["-/etc/brindle/share.conf"])
        self.assertEqual(settings["LoadCredential"], ["password:/etc/brindle/password"])


if __name__ == "__main__":
    unittest.main()
