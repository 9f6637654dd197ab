"""The measurements, each with real clients: curl for whole files, Python's ftplib for the rest."""

import ftplib
import json
import os
import socket
import subprocess
import threading
import time

import procstat
from servers import HOST

MB = 1e6
GIB = float(1 << 30)


class Failed(Exception):
    pass


def _curl(server, args):
    return ["curl", "--silent", "--show-error", "--disable-epsv", "--ftp-method", "nocwd",
            "--max-time", "600", "--user", f"{server.user}:{server.password}", *args]


def _wait_sessions_gone(server, timeout=10.0):
    """A forking server's session processes end a little after the client: wait for them, so
    that their CPU time has reached the listener and their memory is gone."""
    deadline = time.monotonic() + timeout
    while server.sessions() and time.monotonic() < deadline:
        time.sleep(0.01)


def _transfer(server, args, expect_bytes, field):
    _wait_sessions_gone(server)
    cpu0 = server.cpu_seconds()
    r = subprocess.run(_curl(server, [*args, "--write-out",
                                      f"%{{{field}}} %{{time_pretransfer}} %{{time_total}}"]),
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise Failed(f"curl exit {r.returncode}: {r.stderr.strip()[:200]}")
    _wait_sessions_gone(server)
    cpu = server.cpu_seconds() - cpu0
    size, pre, total = r.stdout.split()
    size, pre, total = int(float(size)), float(pre), float(total)
    if size != expect_bytes:
        raise Failed(f"moved {size} bytes instead of {expect_bytes}")
    seconds = max(total - pre, 1e-6)
    return size / seconds / MB, cpu / (size / GIB)


def retr(server, fx):
    """RETR of the big file to /dev/null: MB/s of the transfer itself (after the login), and the
    server's CPU seconds per GiB."""
    name = fx.big_name
    mbs, cpu = _transfer(server, [server.url(name), "--output", "/dev/null"], fx.sizes[name],
                         "size_download")
    return {"retr_mbs": mbs, "retr_cpu": cpu}


def stor(server, fx, extra=()):
    """STOR of the big file; EXTRA: more curl options (those of FTP over TLS)."""
    name = fx.big_name
    target = f"upload-{server.name}.bin"
    try:
        mbs, cpu = _transfer(server, [*extra, "--upload-file", fx.path(name), server.url(target)],
                             fx.sizes[name], "size_upload")
        stored = os.path.getsize(fx.path(target))
        if stored != fx.sizes[name]:
            raise Failed(f"stored file has {stored} bytes")
    finally:
        if os.path.exists(fx.path(target)):
            os.remove(fx.path(target))
    return {"stor_mbs": mbs, "stor_cpu": cpu}


def _login(server, timeout=30):
    ftp = ftplib.FTP()
    ftp.connect(HOST, server.port, timeout=timeout)
    ftp.login(server.user, server.password)
    return ftp


def _fetch(ftp, command):
    """One data command on a logged-in connection: (bytes, seconds from PASV to the final reply)."""
    start = time.perf_counter()
    conn = ftp.transfercmd(command)
    received = 0
    chunks = []
    while True:
        block = conn.recv(1 << 16)
        if not block:
            break
        received += len(block)
        chunks.append(block)
    conn.close()
    ftp.voidresp()
    return b"".join(chunks), time.perf_counter() - start


def listings(server, fx):
    ftp = _login(server)
    try:
        ftp.voidcmd("TYPE A")
        ftp.cwd(fx.dir_name)
        out = {}
        for command, key in (("LIST", "list_s"), ("NLST", "nlst_s")):
            data, seconds = _fetch(ftp, command)
            lines = sum(1 for line in data.split(b"\n") if b"entry-" in line)
            if lines != fx.entries:
                raise Failed(f"{command} gave {lines} entries of {fx.entries}")
            out[key] = seconds
        ftp.quit()
    finally:
        ftp.close()
    return out


def small_retrs(server, fx, count):
    """COUNT downloads of the small file one after another on one control connection."""
    ftp = _login(server)
    try:
        ftp.voidcmd("TYPE I")
        size = fx.sizes[fx.small_name]
        start = time.perf_counter()
        for _ in range(count):
            data, _seconds = _fetch(ftp, "RETR " + fx.small_name)
            if len(data) != size:
                raise Failed(f"small RETR gave {len(data)} bytes")
        elapsed = time.perf_counter() - start
        ftp.quit()
    finally:
        ftp.close()
    return {"small_ops": count / elapsed}


def logins(server, fx, count):
    """COUNT sessions one after another: connect, greeting, USER, PASS, QUIT."""
    start = time.perf_counter()
    for _ in range(count):
        ftp = _login(server)
        ftp.quit()
        ftp.close()
    return {"logins": count / (time.perf_counter() - start)}


def concurrent(server, fx, clients):
    """CLIENTS curl processes fetch the middle-sized file at once."""
    name = fx.mid_name
    _wait_sessions_gone(server)
    start = time.perf_counter()
    procs = [subprocess.Popen(_curl(server, [server.url(name), "--output", "/dev/null", "--write-out",
                                             "%{size_download} %{time_total}"]),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
             for _ in range(clients)]
    results = [p.communicate() for p in procs]
    wall = time.perf_counter() - start
    slowest = 0.0
    for p, (out, err) in zip(procs, results):
        if p.returncode != 0:
            raise Failed(f"a client's curl exit {p.returncode}: {err.strip()[:200]}")
        size, seconds = out.split()
        if int(float(size)) != fx.sizes[name]:
            raise Failed(f"a client got {size} bytes")
        slowest = max(slowest, float(seconds))
    return {"multi_mbs": clients * fx.sizes[name] / wall / MB, "multi_slowest": slowest}


def concurrent_among_strangers(server, fx, clients, strangers):
    """The concurrent fetch while STRANGERS addresses (127.0.1.2 and up, a /24 apart from the
    clients') connect without pause and never log in: each holds up to 16 connections and opens a
    new one as soon as the server greets or drops one, as someone trying to hold every place."""
    stop = threading.Event()
    made = [0]

    def stranger(address):
        held = []
        while not stop.is_set():
            try:
                s = socket.create_connection((HOST, server.port), timeout=2, source_address=(address, 0))
                s.settimeout(2)
                s.recv(256)  # the greeting, or the server's word that it drops the oldest
                made[0] += 1
                held.append(s)
            except OSError:
                pass
            while len(held) > 16:
                held.pop(0).close()
            for h in list(held):  # those the server closed make room for new ones
                try:
                    h.setblocking(False)
                    if h.recv(256) == b"":
                        held.remove(h)
                        h.close()
                except BlockingIOError:
                    pass
                except OSError:
                    held.remove(h)
                    h.close()
        for h in held:
            h.close()

    threads = [threading.Thread(target=stranger, args=(f"127.0.1.{2 + i}",), daemon=True)
               for i in range(strangers)]
    for t in threads:
        t.start()
    try:
        time.sleep(0.5)  # the strangers are at it before the clients come
        values = concurrent(server, fx, clients)
    finally:
        stop.set()
        for t in threads:
            t.join(10)
    if made[0] < strangers:
        raise Failed(f"the strangers made only {made[0]} connections")
    return {"churn_mbs": values["multi_mbs"], "churn_slowest": values["multi_slowest"]}


def idle_memory(server, fx, count):
    """Memory of the server's processes with COUNT logged-in idle connections, per connection,
    and what is left of it after they leave (proportional set size, so pages that forked
    sessions share count once)."""
    _wait_sessions_gone(server)
    time.sleep(0.2)
    before = procstat.pss_kib(server.processes())
    conns = []
    try:
        for _ in range(count):
            conns.append(_login(server))
        time.sleep(0.3)
        loaded = procstat.pss_kib(server.processes())
    finally:
        for ftp in conns:
            try:
                ftp.quit()
            except (OSError, EOFError, ftplib.Error):
                pass
            ftp.close()
    _wait_sessions_gone(server)
    deadline = time.monotonic() + 3
    after = procstat.pss_kib(server.processes())
    while after > before and time.monotonic() < deadline:
        time.sleep(0.1)
        after = procstat.pss_kib(server.processes())
    return {"idle_kib": (loaded - before) / count, "idle_after_kib": after - before}


def loopback(iperf, fx):
    r = subprocess.run(["iperf3", "--client", HOST, "--port", str(iperf.port), "--bytes",
                        str(fx.sizes[fx.big_name]), "--json"], capture_output=True, text=True)
    if r.returncode != 0:
        raise Failed(f"iperf3 exit {r.returncode}")
    result = json.loads(r.stdout)
    return {"retr_mbs": result["end"]["sum_received"]["bits_per_second"] / 8 / MB}
