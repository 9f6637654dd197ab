"""Brindle's FTP server against vsftpd, pure-ftpd, proftpd and pyftpdlib, with loopback TCP
(iperf3) as the ceiling. Run through bench/run; see README.md."""

import argparse
import datetime
import ftplib
import os
import shutil
import signal
import subprocess
import sys
import time

import crowd
import figures
import ftps
import install
import servers
import table
from fixtures import Fixtures

BENCH = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(BENCH)
PASSWORD = "bench-Pw-4711"
SUBJECT = "brindle-share"
WINDOW = "brindle-window"
CEILING = "loopback TCP"
PEERS = ["vsftpd", "pure-ftpd", "proftpd", "pyftpdlib"]
BASELINE = "brindle-before"  # another brindle-share build, given with --baseline
# Strangers of the "churn" figure: one address each, in a /24 of their own.
STRANGERS = 20
GROUPS = ["retr", "stor", "list", "small", "logins", "multi", "churn", "idle", "crowd", "burst",
          "ftps-retr", "ftps-stor", "ftps-small"]
FTPS_GROUPS = [g for g in GROUPS if g.startswith("ftps-")]


def options():
    p = argparse.ArgumentParser(prog="bench/run", description=__doc__)
    p.add_argument("--quick", action="store_true",
                   help="a short run: 1 round, 64 MiB and 8 MiB files, 2000 entries, fewer clients")
    p.add_argument("--rounds", type=int, help="measured rounds (default 5; --quick 1)")
    p.add_argument("--warmup", type=int, default=1, help="rounds run first and not counted (default 1)")
    p.add_argument("--big-mib", type=int, help="size of the RETR/STOR file (default 1024)")
    p.add_argument("--mid-mib", type=int, help="size of the file the concurrent clients fetch (default 64)")
    p.add_argument("--small-kib", type=int, default=4, help="size of the small file (default 4)")
    p.add_argument("--entries", type=int, help="entries of the listed folder (default 20000)")
    p.add_argument("--clients", type=int, help="concurrent downloads (default 50)")
    p.add_argument("--ops", type=int, help="small RETRs on one connection (default 300)")
    p.add_argument("--logins", type=int, help="logins one after another (default 300)")
    p.add_argument("--idle", type=int, help="idle logged-in connections (default 100)")
    p.add_argument("--crowd", help="three counts of idle logged-in connections held open while the "
                   "logins are timed, the last also for the memory per connection (default 0,1000,10000)")
    p.add_argument("--burst", type=int, help="connects made at once, timed until all are greeted (default 1000)")
    p.add_argument("--servers", default=",".join([SUBJECT, WINDOW, *PEERS]),
                   help="comma-separated servers to run (default: all)")
    p.add_argument("--figures", default=",".join(GROUPS), help="comma-separated groups: " + ",".join(GROUPS))
    p.add_argument("--no-iperf", action="store_true", help="leave out loopback TCP")
    p.add_argument("--no-install", action="store_true", help="do not call apt-get")
    p.add_argument("--brindle", help="use this brindle-share binary instead of building one")
    p.add_argument("--baseline", help="another brindle-share binary (the build before a change, say), measured "
                   "in the same rounds as a peer named brindle-before; the ratios beside it are this build's "
                   "figure ÷ that build's")
    p.add_argument("--window-driver", help="use this brindle-bench-window binary instead of building one")
    p.add_argument("--wrap", default="", help="command put before brindle-share, e.g. 'perf record -g -o F --'")
    p.add_argument("--work", default=os.path.join(BENCH, "work"), help="work folder (default bench/work)")
    p.add_argument("--base-port", type=int, default=21210, help="first control port (default 21210)")
    p.add_argument("--markdown", action="store_true", help="print the table as Markdown")
    p.add_argument("--cleanup", action="store_true",
                   help="remove the test user, its PAM file and the work folder, then exit")
    a = p.parse_args()
    full = dict(rounds=5, big_mib=1024, mid_mib=64, entries=20000, clients=50, ops=300, logins=300, idle=100,
                crowd="0,1000,10000", burst=1000)
    quick = dict(rounds=1, big_mib=64, mid_mib=8, entries=2000, clients=10, ops=50, logins=30, idle=20,
                 crowd="0,200,1000", burst=200)
    for key, value in (quick if a.quick else full).items():
        if getattr(a, key) is None:
            setattr(a, key, value)
    a.crowd_counts = sorted(int(n) for n in a.crowd.split(","))
    if len(a.crowd_counts) != 3:
        p.error("--crowd takes three counts")
    return a


def _build_target(a, target, gui):
    """Configures a Release tree of the bench's own and builds one target; returns its path or None."""
    build_dir = os.path.join(a.work, "build-release-gui" if gui else "build-release")
    r = subprocess.run(["cmake", "-S", REPO, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DBRINDLE_BUILD_TESTS=OFF", f"-DBRINDLE_BUILD_GUI={'ON' if gui else 'OFF'}"],
                       stdout=subprocess.DEVNULL)
    if r.returncode == 0:
        r = subprocess.run(["cmake", "--build", build_dir, "-j2", "--target", target])
    path = os.path.join(build_dir, "console/share/brindle-share" if target == "brindle-share"
                        else f"bench/{target}")
    if r.returncode != 0 or not os.path.exists(path):
        print(f"  building {target} failed: left out", flush=True)
        return None
    return path


def build(a, want_share, want_window):
    """brindle-share and the window driver, built in Release unless given as binaries."""
    out = {}
    if a.brindle:
        out[SUBJECT] = os.path.abspath(a.brindle)
    elif want_share:
        if os.path.exists(os.path.join(REPO, "console", "share", "CMakeLists.txt")):
            out[SUBJECT] = _build_target(a, "brindle-share", gui=False)
        else:
            print("  brindle-share is not in this tree yet: left out", flush=True)
    if a.window_driver:
        out[WINDOW] = os.path.abspath(a.window_driver)
    elif want_window:
        out[WINDOW] = _build_target(a, "brindle-bench-window", gui=True)
    return {k: v for k, v in out.items() if v}


def make_servers(a, wanted, roots, binaries, certificate=None):
    """The servers to run; with CERTIFICATE each also offers FTP over TLS with it."""
    share = os.path.join(a.work, "share")
    made = []
    classes = [(SUBJECT, servers.Brindle), (WINDOW, servers.BrindleWindow), ("vsftpd", servers.Vsftpd),
               ("pure-ftpd", servers.PureFtpd), ("proftpd", servers.Proftpd), ("pyftpdlib", servers.Pyftpdlib),
               (BASELINE, servers.BrindleBaseline)]
    if a.baseline:
        wanted = [*wanted, BASELINE]
    for index, (name, cls) in enumerate(classes):
        if name not in wanted:
            continue
        s = cls(a.work, share, a.base_port + index, 30000 - 1000 * (index + 1), 500, PASSWORD)
        s.name = name
        s.tls = certificate if name != WINDOW else None  # the window's driver takes no certificate
        if name == SUBJECT:
            if SUBJECT not in binaries:
                continue
            s.binary = binaries[SUBJECT]
            s.wrap = a.wrap.split()
        elif name == BASELINE:
            if not a.baseline:
                continue
            s.binary = os.path.abspath(a.baseline)
        elif name == WINDOW:
            if WINDOW not in binaries:
                continue
            s.driver = binaries[WINDOW]
        elif name == "vsftpd":
            s.binary = os.path.join(roots["vsftpd"], "usr/sbin/vsftpd")
        elif name == "pure-ftpd":
            s.binary = os.path.join(roots["pure-ftpd"], "usr/sbin/pure-ftpd")
        elif name == "proftpd":
            s.binary = os.path.join(roots["proftpd-core"], "usr/sbin/proftpd")
            s.module_path = os.path.join(roots["proftpd-mod-crypto"], "usr/lib/proftpd")
        made.append(s)
    return made


def measure(group, server, fx, a):
    if group == "retr":
        return figures.retr(server, fx)
    if group == "stor":
        return figures.stor(server, fx)
    if group == "list":
        return figures.listings(server, fx)
    if group == "small":
        return figures.small_retrs(server, fx, a.ops)
    if group == "logins":
        return figures.logins(server, fx, a.logins)
    if group == "multi":
        return figures.concurrent(server, fx, a.clients)
    if group == "churn":
        return figures.concurrent_among_strangers(server, fx, a.clients, STRANGERS)
    if group == "idle":
        return figures.idle_memory(server, fx, a.idle)
    if group == "crowd":
        values = crowd.crowd(server, fx, a.crowd_counts, a.logins, take_memory=not getattr(a, "warm", False))
        return {k if k == "crowd_kib" else f"crowd_logins_{a.crowd_counts.index(int(k.rsplit('_', 1)[1]))}": v
                for k, v in values.items()}
    if group == "burst":
        return crowd.burst(server, fx, a.burst)
    if group == "ftps-retr":
        return ftps.retr(server, fx)
    if group == "ftps-stor":
        return ftps.stor(server, fx)
    if group == "ftps-small":
        return ftps.small_retrs(server, fx, a.ops)
    raise ValueError(group)


GROUP_KEYS = {"retr": ["retr_mbs", "retr_cpu"], "stor": ["stor_mbs", "stor_cpu"], "list": ["list_s", "nlst_s"],
              "small": ["small_ops"], "logins": ["logins"], "multi": ["multi_mbs", "multi_slowest"],
              "churn": ["churn_mbs", "churn_slowest"],
              "idle": ["idle_kib", "idle_after_kib"],
              "crowd": ["crowd_logins_0", "crowd_logins_1", "crowd_logins_2", "crowd_kib"],
              "burst": ["burst_s", "burst_late"],
              "ftps-retr": ["ftps_retr_mbs", "ftps_retr_cpu"], "ftps-stor": ["ftps_stor_mbs", "ftps_stor_cpu"],
              "ftps-small": ["ftps_small_ops"]}


def light(a):
    """The warm-up's counts: enough to fill caches and wake every server, not counted."""
    w = argparse.Namespace(**vars(a))
    w.ops, w.logins, w.idle = min(a.ops, 30), min(a.logins, 20), min(a.idle, 10)
    w.crowd_counts = [min(n, 100) for n in a.crowd_counts]
    w.warm = True
    w.burst = min(a.burst, 100)
    return w


def measure_round(label, groups, a, running, iperf, fx, res, turn=0):
    # Each round starts with another server, so that none is always the first to read a file
    # or the one measured right after the heaviest peer.
    shift = turn % len(running) if running else 0
    running = running[shift:] + running[:shift]
    for group in groups:
        line = [f"  {label:>11} {group:<7}"]
        if group == "retr" and iperf:
            try:
                res.record(CEILING, figures.loopback(iperf, fx))
                line.append(f"{CEILING} {res.rounds[-1][CEILING]['retr_mbs']:.0f}")
            except figures.Failed as e:
                res.fail(CEILING, ["retr_mbs"], str(e))
        for s in running:
            if s.process.poll() is not None:
                res.fail(s.name, GROUP_KEYS[group], f"the server had exited ({s.process.returncode})")
                line.append(f"{s.name} gone")
                continue
            if group in FTPS_GROUPS and not s.tls:
                continue
            try:
                values = measure(group, s, fx, a)
                res.record(s.name, values)
                line.append(f"{s.name} " + "/".join(f"{v:.3g}" for v in values.values()))
            except Exception as e:  # one server's failure must not stop the others' figures
                res.fail(s.name, GROUP_KEYS[group], f"{type(e).__name__}: {e}")
                line.append(f"{s.name} FAILED")
        print("  ".join(line), flush=True)


def run_rounds(a, running, iperf, fx, res, on_round):
    groups = [g for g in GROUPS if g in a.figures.split(",")]
    if "idle" in groups:
        # Once, on servers that have served nobody yet: a single-process server's later rounds
        # reuse memory that earlier figures freed, which hides part of a connection's cost.
        res.new_round()
        for s in running:
            try:
                res.fresh[s.name] = figures.idle_memory(s, fx, a.idle)["idle_kib"]
            except Exception as e:
                res.failures[(s.name, "idle_fresh_kib")] = f"{type(e).__name__}: {e}"
        res.rounds.pop()
        print("  fresh idle  " + "  ".join(f"{k} {v:.3g}" for k, v in res.fresh.items()), flush=True)
    for number in range(a.warmup):
        res.new_round()
        measure_round("warm-up", groups, light(a), running, iperf, fx, res)
        res.rounds.pop()
    for number in range(a.rounds):
        res.new_round()
        res.open_round = True
        measure_round(f"round {number + 1}/{a.rounds}", groups, a, running, iperf, fx, res, turn=number + 1)
        for name, value in res.fresh.items():
            res.rounds[-1][name]["idle_fresh_kib"] = value
        res.open_round = False
        on_round()


def window_notes(running):
    """What the window driver printed when it stopped: the log pane's size, the timer's lateness."""
    for s in running:
        if s.name == WINDOW and os.path.exists(s.log_path):
            with open(s.log_path, errors="replace") as f:
                return [line.strip() for line in f if line.startswith(("log pane:", "responsiveness:"))]
    return []


def main():
    if "--web" in sys.argv[1:]:  # the HTTPS rows (bench/web.py)
        import web
        return web.main([x for x in sys.argv[1:] if x != "--web"])
    a = options()
    os.makedirs(a.work, exist_ok=True)
    if a.cleanup:
        install.remove_test_user()
        shutil.rmtree(a.work, ignore_errors=True)
        return 0
    wanted = a.servers.split(",")
    print("== setting up", flush=True)
    if not a.no_install:
        install.install_packages()
    roots = install.unpack_servers(a.work)
    share = os.path.join(a.work, "share")
    install.ensure_test_user(share, PASSWORD)
    binaries = build(a, SUBJECT in wanted, WINDOW in wanted)
    fx = Fixtures(share, a.big_mib << 20, a.mid_mib << 20, a.small_kib << 10, a.entries)
    fx.make()
    certificate = None
    if set(FTPS_GROUPS) & set(a.figures.split(",")):
        certificate = ftps.Certificate(os.path.join(a.work, "tls"))
        print(f"  FTP over TLS with a certificate of the bench's own authority ({certificate.ca}); "
              f"{ftps.openssl_version()}; no kernel TLS offload here unless /proc/net/tls_stat exists "
              f"({'it does' if os.path.exists('/proc/net/tls_stat') else 'it does not'})", flush=True)

    running = []
    iperf = None
    columns = []
    res = None
    interrupted = False

    def on_signal(signum, _frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, on_signal)
    names = dict(big=f"{a.big_mib} MiB", mid=f"{a.mid_mib} MiB", small=f"{a.small_kib} KiB",
                 entries=a.entries, clients=a.clients, ops=a.ops, logins=a.logins, idle=a.idle,
                 crowd_0=f"{a.crowd_counts[0]:,}".replace(",", " "), crowd_1=f"{a.crowd_counts[1]:,}".replace(",", " "),
                 crowd_2=f"{a.crowd_counts[2]:,}".replace(",", " "), burst=a.burst)
    load_before = os.getloadavg()[0]
    if {"crowd", "burst"} & set(a.figures.split(",")):
        # The clients of the crowd and the servers started from here need a descriptor each.
        crowd.raise_open_file_limit(max(a.crowd_counts[-1], a.burst) * 2 + 4096)
    try:
        for s in make_servers(a, wanted, roots, binaries, certificate):
            try:
                s.start()
                if s.tls:
                    ftps.check_offered(s)
                running.append(s)
                print(f"  started {s.name} pid {s.pid} on port {s.port}, passive {s.pasv_start}-{s.pasv_end}",
                      flush=True)
            except (RuntimeError, OSError, ftplib.Error) as e:
                print(f"  {s.name}: {e}: left out", flush=True)
                s.stop()
        if not a.no_iperf:
            iperf = servers.Iperf3(a.work, a.base_port + 9)
            iperf.start()
        columns = [s.name for s in running] + ([CEILING] if iperf else [])
        res = table.Results(columns, SUBJECT if SUBJECT in columns else None)
        print(f"== measuring: {a.warmup} light warm-up + {a.rounds} rounds, servers in turn within each figure",
              flush=True)
        started = time.monotonic()
        run_rounds(a, running, iperf, fx, res,
                   lambda: report(a, res, columns, names, load_before, running, final=False))
        print(f"== done in {time.monotonic() - started:.0f} s", flush=True)
    except KeyboardInterrupt:
        interrupted = True
        print("== interrupted: the table holds the rounds completed so far", flush=True)
    finally:
        for s in running:
            s.stop()
        if iperf:
            iperf.stop()
    if res is None:
        return 1
    if getattr(res, "open_round", False):
        res.rounds.pop()
    if not res.rounds:
        print("no round was completed")
        return 130 if interrupted else 1
    code = report(a, res, columns, names, load_before, running, final=True)
    return 130 if interrupted else code


def report(a, res, columns, names, load_before, running, final):
    """Prints the table (final) or only writes it to the work folder (after each round)."""
    subject = res.subject
    peers = [p for p in [BASELINE, *PEERS] if p in columns]
    shown_subject = subject or (peers[0] if peers else None)
    if shown_subject is None:
        print("nothing was measured")
        return 1
    if subject is None:
        if final:
            print(f"(brindle-share was not measured: ratios are to {shown_subject})")
        peers = peers[1:]
    text = table.render(res, names, shown_subject, peers, CEILING, WINDOW, markdown=a.markdown)
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    heading = (f"Medians of {len(res.rounds)} rounds after {a.warmup} light warm-up, {stamp}, load average "
               f"{load_before:.1f} before and {os.getloadavg()[0]:.1f} now (the run's own load included); "
               f"ratio = {shown_subject}'s figure ÷ the peer's, median over the same rounds "
               f"(the window's: its figure ÷ {shown_subject}'s).")
    notes = window_notes(running) if final else []
    if final:
        print()
        print(heading)
        print(text)
        for (server, keys), message in res.failures.items():
            print(f"  {server} {keys}: {message}")
        for line in notes:
            print(f"  {WINDOW}: {line}")
        for server, described in ftps.NEGOTIATED.items():
            print(f"  {server} FTPS: {described}")
    with open(os.path.join(a.work, "last-table.md"), "w") as f:
        f.write(heading + "\n\n")
        f.write(table.render(res, names, shown_subject, peers, CEILING, WINDOW, markdown=True) + "\n")
        for (server, keys), message in res.failures.items():
            f.write(f"\n{server} {keys}: {message}\n")
        for line in notes:
            f.write(f"\n{WINDOW}: {line}\n")
        for server, described in ftps.NEGOTIATED.items():
            f.write(f"\n{server} FTPS: {described}\n")
    return 0

if __name__ == "__main__":
    sys.exit(main())
