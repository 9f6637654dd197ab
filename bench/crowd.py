"""Figures with many connections open at once: logins while thousands of idle logged-in clients
stay connected, the memory each of them costs, and a burst of simultaneous connects waiting for
their greetings. Only servers that serve every connection in one process take part (a forking
server would need a process per idle connection)."""

import ftplib
import os
import resource
import selectors
import socket
import time

import procstat
from figures import Failed, logins
from servers import HOST

# Servers whose memory per idle connection has been taken: only the first time a server holds
# the largest crowd says what a connection costs it; later it reuses the heap it grew then.
_MEMORY_TAKEN = set()

# A greeting that comes later than this has waited for a retransmitted handshake: the listener's
# queue was full when the connect came.
LATE_S = 1.0


def raise_open_file_limit(wanted):
    """Lets this process (and the servers it starts) hold WANTED descriptors, as far as the system
    allows; returns the soft limit now in force."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    for limit in (max(wanted, hard), hard):
        try:
            resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(limit, wanted)), max(hard, limit)))
            break
        except (ValueError, OSError):
            continue
    return resource.getrlimit(resource.RLIMIT_NOFILE)[0]


def _open_descriptors(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return 0


def _wait_descriptors(server, at_most, timeout=120.0):
    """Waits until the server holds at most AT_MOST descriptors (its clients have been released)."""
    deadline = time.monotonic() + timeout
    while _open_descriptors(server.measured_pid) > at_most and time.monotonic() < deadline:
        time.sleep(0.05)


def _idle_login(server):
    ftp = ftplib.FTP()
    ftp.connect(HOST, server.port, timeout=60)
    ftp.login(server.user, server.password)
    return ftp


def crowd(server, fx, counts, login_count, take_memory=True):
    """Logins one after another (as the login figure) with each count of idle logged-in
    connections open, and the memory per idle connection the first time the server holds the
    largest count (not in the warm-up, whose counts are smaller)."""
    if getattr(server, "forks", False):
        return {}
    counts = sorted(counts)
    raise_open_file_limit(counts[-1] + 4096)
    time.sleep(0.2)
    base_fds = _open_descriptors(server.measured_pid)
    before = procstat.pss_kib(server.processes())
    idle = []
    out = {}
    try:
        for count in counts:
            while len(idle) < count:
                idle.append(_idle_login(server))
            if take_memory and count == counts[-1] and count > 0 and server.name not in _MEMORY_TAKEN:
                time.sleep(0.3)
                out["crowd_kib"] = (procstat.pss_kib(server.processes()) - before) / count
                _MEMORY_TAKEN.add(server.name)
            out[f"crowd_logins_{count}"] = logins(server, fx, login_count)["logins"]
    finally:
        for ftp in idle:
            ftp.close()  # no QUIT: ten thousand goodbyes would only time the client
        _wait_descriptors(server, base_fds)
    return out


def burst(server, fx, count):
    """COUNT connects made at once (non-blocking, as fast as this process can start them):
    seconds until the last of them has its greeting, and how many waited longer than LATE_S."""
    if getattr(server, "forks", False):
        return {}
    raise_open_file_limit(count + 4096)
    time.sleep(0.2)
    base_fds = _open_descriptors(server.measured_pid)
    sel = selectors.DefaultSelector()
    sockets = []
    waiting = {}
    times = []
    try:
        start = time.perf_counter()
        for _ in range(count):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setblocking(False)
            sockets.append(s)
            s.connect_ex((HOST, server.port))
            waiting[s] = b""
            sel.register(s, selectors.EVENT_READ)
        deadline = start + 60
        while waiting and time.perf_counter() < deadline:
            for key, _events in sel.select(timeout=1):
                s = key.fileobj
                try:
                    data = s.recv(4096)
                except BlockingIOError:
                    continue
                except OSError as e:
                    raise Failed(f"a connect of the burst failed: {e}")
                if not data:
                    raise Failed("a connection of the burst was closed before its greeting")
                waiting[s] += data
                if b"\n" in waiting[s]:
                    if not waiting[s].startswith(b"220"):
                        raise Failed(f"greeting {waiting[s][:60]!r}")
                    times.append(time.perf_counter() - start)
                    del waiting[s]
                    sel.unregister(s)
        if waiting:
            raise Failed(f"{len(waiting)} of {count} connections were not greeted within 60 s")
    finally:
        sel.close()
        for s in sockets:
            s.close()
        _wait_descriptors(server, base_fds)
    return {"burst_s": max(times), "burst_late": float(sum(1 for t in times if t > LATE_S))}
