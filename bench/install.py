"""Brings the peer servers, iperf3 and the test user onto this Debian machine.

vsftpd, pure-ftpd and proftpd conflict with each other as packages, so they are not installed:
their .deb files are fetched with apt-get download and unpacked with dpkg -x into the work
folder, and run from there. Only the shared libraries they need, pyftpdlib and iperf3 are
installed with apt-get."""

import glob
import os
import shutil
import subprocess
import warnings

UNPACKED = ["vsftpd", "pure-ftpd", "proftpd-core", "proftpd-mod-crypto"]
# A module package must come at the version of the server it loads into.
SAME_VERSION_AS = {"proftpd-mod-crypto": "proftpd-core"}
INSTALLED = [
    "python3-pyftpdlib", "python3-openssl", "iperf3", "curl", "openssl", "libpam-modules", "libpam-runtime",
    # run-time libraries of the three unpacked servers
    "libcap2", "libpam0g", "libssl3", "libwrap0", "libsodium23", "libcrypt1", "libacl1",
    "libhiredis0.14", "libidn2-0", "libmemcached11", "libmemcachedutil2", "libpcre2-posix3",
]

TEST_USER = "ftpbench"
PAM_SERVICE = "brindle-bench-ftp"


def _run(cmd, **kw):
    print("  $", " ".join(cmd), flush=True)
    subprocess.run(cmd, check=True, **kw)


def _installed(package):
    r = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                       capture_output=True, text=True)
    return "install ok installed" in r.stdout


def install_packages():
    missing = [p for p in INSTALLED if not _installed(p)]
    if not missing:
        return
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    _run(["apt-get", "update", "-qq"], env=env)
    _run(["apt-get", "install", "-y", "-qq", "--no-install-recommends", *missing], env=env)


def unpack_servers(work):
    """Unpacks each conflicting server into work/pkgs/NAME; returns {name: root folder}."""
    debs = os.path.join(work, "debs")
    roots = {}
    os.makedirs(debs, exist_ok=True)
    for package in UNPACKED:
        root = os.path.join(work, "pkgs", package)
        roots[package] = root
        if os.path.isdir(os.path.join(root, "usr")):
            continue
        found = glob.glob(os.path.join(debs, f"{package}_*.deb"))
        if not found:
            wanted = package
            if package in SAME_VERSION_AS:
                base = glob.glob(os.path.join(debs, f"{SAME_VERSION_AS[package]}_*.deb"))[0]
                wanted = f"{package}={os.path.basename(base).split('_')[1]}"
            _run(["apt-get", "download", wanted], cwd=debs)
            found = glob.glob(os.path.join(debs, f"{package}_*.deb"))
        os.makedirs(root, exist_ok=True)
        _run(["dpkg", "-x", found[0], root])
    return roots


def ensure_test_user(home, password):
    """A system account that vsftpd, pure-ftpd and proftpd log in as, home = the shared folder."""
    if subprocess.run(["id", TEST_USER], capture_output=True).returncode != 0:
        _run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
              "--home-dir", home, TEST_USER])
    else:
        subprocess.run(["usermod", "--home", home, TEST_USER], check=True)
    subprocess.run(["chpasswd", "--encrypted"], input=f"{TEST_USER}:{password_hash(password)}\n",
                   text=True, check=True)
    # vsftpd authenticates through PAM and needs a service file of its own.
    pam = f"/etc/pam.d/{PAM_SERVICE}"
    text = "auth required pam_unix.so nodelay\naccount required pam_unix.so\n"
    if not os.path.exists(pam) or open(pam).read() != text:
        with open(pam, "w") as f:
            f.write(text)


def password_hash(password):
    """SHA-512 crypt: the peers' logins then measure the servers, not the seconds that yescrypt
    or argon2 spend by design on a busy 2-core machine."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        import crypt
    return crypt.crypt(password, crypt.mksalt(crypt.METHOD_SHA512))


def remove_test_user():
    subprocess.run(["userdel", TEST_USER], capture_output=True)
    pam = f"/etc/pam.d/{PAM_SERVICE}"
    if os.path.exists(pam):
        os.remove(pam)


def chown_to_test_user(path):
    shutil.chown(path, TEST_USER, TEST_USER)
