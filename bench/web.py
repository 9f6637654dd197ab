"""HTTPS rows: brindle-share's web page against two peer web servers from the npm registry, HFS
and http-server (Node.js from Debian), each serving the same folder over HTTPS with one test
certificate, measured in interleaved rounds like the FTP rows.

Figures (median of the rounds; beside each peer, Brindle's figure divided by the peer's, as the
median of the per-round ratios):
  big MB/s        one download of the big file (curl, to /dev/null)
  small/s         300 downloads of the small file on one keep-alive connection
  crowd MB/s      50 downloads of the mid file at once (50 browsers' worth)
  zip files/s     the folder of many small files as one ZIP, in files per second (the ZIP's own
                  size depends on whether a server compresses; http-server has no ZIP: "-")
  idle KiB        resident memory per idle HTTPS connection (200 connections, handshake done)

Run: flock /tmp/brindle-bench.lock bench/run --web [--rounds N] [--quick]"""

import argparse
import json
import os
import shutil
import signal
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PASSWORD = "bench web password"
PORTS = {"brindle-share": 21450, "hfs": 21451, "http-server": 21452}


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True, **kw)


def make_certificate(folder):
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "web"))
    import web_helper  # the tests' own authority maker
    return web_helper.make_certificates(folder)


def npm_install(work):
    prefix = os.path.join(work, "npm")
    bins = os.path.join(prefix, "node_modules", ".bin")
    if not (os.path.exists(os.path.join(bins, "hfs")) and os.path.exists(os.path.join(bins, "http-server"))):
        os.makedirs(prefix, exist_ok=True)
        subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--prefix", prefix, "hfs@0.52.9",
                        "http-server@14.1.1"], check=True)
    return bins


def fixtures(share, big_mib, mid_mib, entries):
    os.makedirs(share, exist_ok=True)
    sizes = {"big.bin": big_mib << 20, "mid.bin": mid_mib << 20, "small.bin": 4096}
    for name, size in sizes.items():
        path = os.path.join(share, name)
        if os.path.exists(path) and os.path.getsize(path) == size:
            continue
        with open(path, "wb") as f:
            left = size
            while left:
                n = min(left, 1 << 20)
                f.write(os.urandom(n))
                left -= n
    many = os.path.join(share, "many")
    os.makedirs(many, exist_ok=True)
    if len(os.listdir(many)) != entries:
        for name in os.listdir(many):
            os.remove(os.path.join(many, name))
        for i in range(entries):
            with open(os.path.join(many, "entry-%06d.txt" % i), "wb") as f:
                f.write(b"x" * (i % 97))


class Peer:
    def __init__(self, name, command, env=None, cwd=None):
        self.name, self.command, self.env, self.cwd = name, command, env, cwd
        self.port = PORTS[name]
        self.proc = None
        self.cookie = None

    def start(self):
        self.proc = subprocess.Popen(self.command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     env=self.env, cwd=self.cwd, start_new_session=True)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.1)
        raise RuntimeError(self.name + " did not start")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()

    def rss_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def url(self, path):
        return "https://127.0.0.1:%d%s" % (self.port, path)

    def file_url(self, name):
        return self.url("/f/" + name) if self.name == "brindle-share" else self.url("/" + name)

    def zip_url(self):
        if self.name == "brindle-share":
            return self.url("/zip/many/")
        if self.name == "hfs":
            return self.url("/many/?get=zip")
        return None


def curl(peer, ca, *args):
    extra = ["-H", "Cookie: " + peer.cookie] if peer.cookie else []
    return run(["curl", "-sS", "--cacert", ca, "--max-time", "600", *extra, *args])


def timed(fn):
    start = time.monotonic()
    fn()
    return time.monotonic() - start


def figures(peer, ca, a, small_repeats=300, crowd=50, entries=20000):
    out = {}
    big = (a.big_mib << 20) / 1e6
    out["big MB/s"] = big / timed(lambda: curl(peer, ca, "-o", "/dev/null", peer.file_url("big.bin")))
    urls = []
    for _ in range(small_repeats):
        urls += ["-o", "/dev/null", peer.file_url("small.bin")]
    out["small/s"] = small_repeats / timed(lambda: curl(peer, ca, *urls))
    many = []
    for _ in range(crowd):
        many += ["-o", "/dev/null", peer.file_url("mid.bin")]
    out["crowd MB/s"] = crowd * (a.mid_mib << 20) / 1e6 / timed(
        lambda: curl(peer, ca, "--parallel", "--parallel-max", str(crowd), "--parallel-immediate", *many))
    zip_url = peer.zip_url()
    if zip_url:
        with tempfile.NamedTemporaryFile() as z:
            seconds = timed(lambda: curl(peer, ca, "-f", "-o", z.name, zip_url))
            # A ZIP that does not hold the whole folder is not a figure.
            try:
                with zipfile.ZipFile(z.name) as archive:
                    count = sum(1 for info in archive.infolist() if not info.is_dir())
            except zipfile.BadZipFile:
                count = 0
            if count >= entries:
                out["zip files/s"] = count / seconds
            else:
                print("%s: the ZIP held %d of %d files (%d bytes)" % (peer.name, count, entries,
                                                                      os.path.getsize(z.name)), flush=True)
    return out


def idle_kib(peer, ca, count=200):
    context = ssl.create_default_context(cafile=ca)
    before = peer.rss_kib()
    held = []
    try:
        for _ in range(count):
            s = socket.create_connection(("127.0.0.1", peer.port), timeout=10)
            held.append(context.wrap_socket(s, server_hostname="127.0.0.1"))
        time.sleep(0.5)  # let the server settle what the handshakes left
        return (peer.rss_kib() - before) / count
    finally:
        for s in held:
            s.close()


def main(argv):
    p = argparse.ArgumentParser(prog="bench/run --web")
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--quick", action="store_true")
    p.add_argument("--brindle", help="brindle-share binary (default: the Release build of bench/run)")
    p.add_argument("--work", default=os.path.join(HERE, "work"))
    a = p.parse_args(argv)
    a.big_mib, a.mid_mib, entries = (64, 8, 2000) if a.quick else (1024, 16, 20000)
    if a.quick:
        a.rounds = min(a.rounds, 2)
    binary = a.brindle or os.path.join(a.work, "build-release", "console", "share", "brindle-share")
    if not a.brindle and not os.path.exists(binary):
        subprocess.run(["cmake", "-S", os.path.join(HERE, ".."), "-B", os.path.dirname(os.path.dirname(
            os.path.dirname(binary))), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DBRINDLE_BUILD_TESTS=OFF",
            "-DBRINDLE_BUILD_GUI=OFF"], check=True)
        subprocess.run(["cmake", "--build", os.path.dirname(os.path.dirname(os.path.dirname(binary))),
                        "--target", "brindle-share"], check=True)
    share = os.path.join(a.work, "web-share")
    fixtures(share, a.big_mib, a.mid_mib, entries)
    certs = os.path.join(a.work, "web-certs")
    shutil.rmtree(certs, ignore_errors=True)
    os.makedirs(certs)
    ca, cert, key = make_certificate(certs)
    bins = npm_install(a.work)
    hfs_config = os.path.join(a.work, "run", "hfs")
    os.makedirs(hfs_config, exist_ok=True)
    with open(os.path.join(hfs_config, "config.yaml"), "w") as f:
        f.write("port: -1\nhttps_port: %d\ncert: %s\nprivate_key: %s\nvfs:\n  source: %s\n"
                % (PORTS["hfs"], cert, key, share))
    env = dict(os.environ, BRINDLE_PASSWORD=PASSWORD, XDG_CONFIG_HOME=os.path.join(a.work, "run", "brindle-web"))
    peers = [
        Peer("brindle-share", [binary, "--listen", "127.0.0.1", "--port", "0", "--web-port", str(PORTS["brindle-share"]),
                               "--no-port-mapping", "--tls-cert", cert, "--tls-key", key, "--max-per-address", "0",
                               "--max-clients", "0", share], env=env),
        Peer("hfs", [os.path.join(bins, "hfs"), "--cwd", hfs_config]),
        Peer("http-server", [os.path.join(bins, "http-server"), share, "-S", "-C", cert, "-K", key, "-a",
                             "127.0.0.1", "-p", str(PORTS["http-server"]), "-s", "-c-1"]),
    ]
    results = {peer.name: [] for peer in peers}
    idle = {}
    try:
        for peer in peers:
            peer.start()
        brindle = peers[0]
        login = run(["curl", "-sS", "--cacert", ca, "-D", "-", "-o", "/dev/null", "--data-urlencode",
                     "password=" + PASSWORD, brindle.url("/login")]).stdout.decode()
        brindle.cookie = [l.split(":", 1)[1].split(";")[0].strip() for l in login.splitlines()
                          if l.lower().startswith("set-cookie:")][0]
        for peer in peers:
            idle[peer.name] = idle_kib(peer, ca)
        figures(brindle, ca, argparse.Namespace(big_mib=a.mid_mib, mid_mib=1), small_repeats=20, crowd=5,
                entries=entries)  # warm-up
        for r in range(a.rounds):
            order = peers[r % len(peers):] + peers[:r % len(peers)]
            for peer in order:
                results[peer.name].append(figures(peer, ca, a, entries=entries))
            print("round %d done" % (r + 1), flush=True)
            with open(os.path.join(a.work, "last-web-results.json"), "w") as f:
                json.dump({"rounds": results, "idle": idle}, f, indent=1)
    finally:
        for peer in peers:
            peer.stop()
    report(results, idle, a)


def report(results, idle, a):
    names = list(results)
    keys = ["big MB/s", "small/s", "crowd MB/s", "zip files/s"]
    head = "| HTTPS figure | " + " | ".join(names) + " |"
    lines = [head, "|" + "---|" * (len(names) + 1)]
    subject = results[names[0]]
    for key in keys:
        row = ["%s" % key]
        for name in names:
            values = [r[key] for r in results[name] if key in r]
            if not values:
                row.append("-")
                continue
            cell = "%.1f" % statistics.median(values)
            if name != names[0]:
                ratios = [s[key] / r[key] for s, r in zip(subject, results[name])
                          if key in s and key in r and r[key] > 0]
                if ratios:
                    cell += " (%.2f)" % statistics.median(ratios)
            row.append(cell)
        lines.append("| " + " | ".join(row) + " |")
    row = ["idle KiB/connection"]
    for name in names:
        cell = "%.1f" % idle[name]
        if name != names[0] and idle[name] > 0:
            cell += " (%.2f)" % (idle[names[0]] / idle[name])
        row.append(cell)
    lines.append("| " + " | ".join(row) + " |")
    table = "\n".join(lines)
    note = ("\n\n%d rounds; big %d MiB, crowd 50 x %d MiB, small 4 KiB x 300 on one connection; ratios are "
            "brindle-share / peer (above 1 is ahead for speeds, below 1 is ahead for memory).\n"
            % (a.rounds, a.big_mib, a.mid_mib))
    print(table + note)
    with open(os.path.join(a.work, "last-web-table.md"), "w") as f:
        f.write(table + note)


if __name__ == "__main__":
    main(sys.argv[1:])
