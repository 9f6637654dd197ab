"""Medians over the rounds, Brindle's ratio to each peer in the same rounds, the goals."""

import statistics

# key, label, unit, True when higher is better, format
FIGURES = [
    ("retr_mbs", "RETR {big}", "MB/s", True, "{:.0f}"),
    ("retr_cpu", "RETR {big} server CPU", "s/GiB", False, "{:.2f}"),
    ("stor_mbs", "STOR {big}", "MB/s", True, "{:.0f}"),
    ("stor_cpu", "STOR {big} server CPU", "s/GiB", False, "{:.2f}"),
    ("list_s", "LIST {entries} entries", "s", False, "{:.3f}"),
    ("nlst_s", "NLST {entries} entries", "s", False, "{:.4f}"),
    ("small_ops", "{ops} RETRs of {small}, one connection", "ops/s", True, "{:.0f}"),
    ("logins", "{logins} logins one after another", "logins/s", True, "{:.0f}"),
    ("multi_mbs", "{clients} clients fetch {mid} at once", "MB/s", True, "{:.0f}"),
    ("multi_slowest", "  slowest of the {clients} clients", "s", False, "{:.2f}"),
    ("churn_mbs", "{clients} clients fetch {mid} while 20 strangers churn connections from 20 addresses", "MB/s",
     True, "{:.0f}"),
    ("churn_slowest", "  slowest of the {clients} clients among the strangers", "s", False, "{:.2f}"),
    ("idle_fresh_kib", "memory per idle login, fresh server ({idle} open, once)", "KiB", False, "{:.1f}"),
    ("idle_kib", "memory per idle login ({idle} open)", "KiB", False, "{:.1f}"),
    ("idle_after_kib", "  left after they leave (total)", "KiB", False, "{:.0f}"),
    ("crowd_logins_0", "{logins} logins, {crowd_0} idle logins open", "logins/s", True, "{:.0f}"),
    ("crowd_logins_1", "{logins} logins, {crowd_1} idle logins open", "logins/s", True, "{:.0f}"),
    ("crowd_logins_2", "{logins} logins, {crowd_2} idle logins open", "logins/s", True, "{:.0f}"),
    ("crowd_kib", "memory per idle login ({crowd_2} open, the first time)", "KiB", False, "{:.1f}"),
    ("burst_s", "{burst} connects at once, all greeted", "s", False, "{:.3f}"),
    ("burst_late", "  greeted after a retransmission (> 1 s)", "connects", False, "{:.0f}"),
    ("ftps_retr_mbs", "FTPS (PROT P) RETR {big}", "MB/s", True, "{:.0f}"),
    ("ftps_retr_cpu", "FTPS RETR {big} server CPU", "s/GiB", False, "{:.2f}"),
    ("ftps_stor_mbs", "FTPS (PROT P) STOR {big}", "MB/s", True, "{:.0f}"),
    ("ftps_stor_cpu", "FTPS STOR {big} server CPU", "s/GiB", False, "{:.2f}"),
    ("ftps_small_ops", "FTPS {ops} RETRs of {small}, one connection, sessions resumed", "ops/s", True, "{:.0f}"),
]


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


class Results:
    """rounds[r][server][key] = value (None when the measurement failed)."""

    def __init__(self, servers, subject):
        self.servers = servers  # column names, subject first
        self.subject = subject
        self.rounds = []
        self.failures = {}  # (server, figure group) -> message
        self.fresh = {}  # server -> KiB per idle connection, measured once on a fresh server
        self.open_round = False

    def new_round(self):
        self.rounds.append({s: {} for s in self.servers})

    def record(self, server, values):
        self.rounds[-1][server].update(values)

    def fail(self, server, keys, message):
        for k in keys:
            self.rounds[-1][server][k] = None
        self.failures[(server, ",".join(keys))] = message

    def median(self, server, key):
        return median([r[server].get(key) for r in self.rounds])

    def ratio(self, server, peer, key):
        """Median over rounds of server's figure divided by the peer's in the same round."""
        ratios = []
        for r in self.rounds:
            a, b = r[server].get(key), r[peer].get(key)
            if a is not None and b:
                ratios.append(a / b)
        return median(ratios)


def goals(res, peers, subject, ceiling, gui):
    """(figure key, text, met or None when not measured) for each goal in the README's table of goals."""
    m = lambda s, k: res.median(s, k)  # noqa: E731
    out = []

    def best(key, high):
        values = [m(p, key) for p in peers if m(p, key) is not None]
        if not values:
            return None
        return max(values) if high else min(values)

    def check(key, text, ok):
        out.append((key, text, ok))

    def cmp(a, b, high, factor=1.0):
        if a is None or b is None:
            return None
        return a >= b * factor if high else a <= b * factor

    check("retr_mbs", "RETR >= best peer", cmp(m(subject, "retr_mbs"), best("retr_mbs", True), True))
    if ceiling in res.servers:
        check("retr_mbs", "RETR >= 90 % of loopback TCP",
              cmp(m(subject, "retr_mbs"), m(ceiling, "retr_mbs"), True, 0.9))
    check("stor_mbs", "STOR >= best peer", cmp(m(subject, "stor_mbs"), best("stor_mbs", True), True))
    check("retr_cpu", "RETR CPU <= best peer", cmp(m(subject, "retr_cpu"), best("retr_cpu", False), False))
    check("stor_cpu", "STOR CPU <= best peer", cmp(m(subject, "stor_cpu"), best("stor_cpu", False), False))
    if "vsftpd" in peers:
        check("list_s", "LIST <= vsftpd", cmp(m(subject, "list_s"), m("vsftpd", "list_s"), False))
    check("nlst_s", "NLST <= 0.02 s", cmp(m(subject, "nlst_s"), 0.02, False))
    if "pure-ftpd" in peers:
        check("small_ops", "small RETRs >= pure-ftpd",
              cmp(m(subject, "small_ops"), m("pure-ftpd", "small_ops"), True))
    if "pyftpdlib" in peers:
        check("logins", "logins >= pyftpdlib", cmp(m(subject, "logins"), m("pyftpdlib", "logins"), True))
    check("multi_mbs", "aggregate >= best peer", cmp(m(subject, "multi_mbs"), best("multi_mbs", True), True))
    check("multi_slowest", "slowest <= best peer's slowest",
          cmp(m(subject, "multi_slowest"), best("multi_slowest", False), False))
    check("idle_fresh_kib", "<= 16 KiB per idle connection", cmp(m(subject, "idle_fresh_kib"), 16, False))
    check("idle_kib", "<= 16 KiB per idle connection", cmp(m(subject, "idle_kib"), 16, False))
    check("idle_after_kib", "back to start (<= 64 KiB left)", cmp(m(subject, "idle_after_kib"), 64, False))
    check("crowd_logins_2", "logins with the most open >= 90 % of those with the fewest",
          cmp(m(subject, "crowd_logins_2"), m(subject, "crowd_logins_0"), True, 0.9))
    if "pyftpdlib" in peers:
        check("crowd_logins_2", "logins with the most open >= pyftpdlib's",
              cmp(m(subject, "crowd_logins_2"), m("pyftpdlib", "crowd_logins_2"), True))
    check("crowd_kib", "< 8 KiB per idle connection", cmp(m(subject, "crowd_kib"), 8, False))
    check("burst_s", "all greeted within 1 s", cmp(m(subject, "burst_s"), 1.0, False))
    check("burst_late", "none waits for a retransmission", cmp(m(subject, "burst_late"), 0, False))
    for key, high, what in (("ftps_retr_mbs", True, "FTPS RETR >= best peer"),
                            ("ftps_retr_cpu", False, "FTPS RETR CPU <= best peer"),
                            ("ftps_stor_mbs", True, "FTPS STOR >= best peer"),
                            ("ftps_stor_cpu", False, "FTPS STOR CPU <= best peer"),
                            ("ftps_small_ops", True, "FTPS small RETRs >= best peer")):
        check(key, what, cmp(m(subject, key), best(key, high), high))
    if gui in res.servers:
        for key, _label, _unit, high, _fmt in FIGURES:
            if key in ("idle_after_kib", "idle_fresh_kib") or key.startswith(("crowd_", "burst_", "ftps_")):
                continue
            a, b = m(gui, key), m(subject, key)
            if a is None or b is None:
                ok = None
            elif key == "idle_kib":
                ok = a <= 16
            else:
                ok = cmp(a, b, high, 0.9 if high else 1.1)
            check(key, "window within 10 % of brindle-share" if key != "idle_kib" else "window <= 16 KiB", ok)
    return out


def render(res, names, subject, peers, ceiling, gui, markdown=False):
    """One table: each server's median; beside each peer, the subject's ratio to it."""
    columns = [subject] + ([gui] if gui in res.servers else []) + peers
    if ceiling in res.servers:
        columns.append(ceiling)
    header = ["figure", "unit"] + [
        c if c in (subject, ceiling) else f"{c} (÷{subject})" if c == gui else f"{c} ({subject}÷)"
        for c in columns
    ] + ["goal", "met"]
    goal_list = goals(res, [p for p in peers if p != "brindle-before"], subject, ceiling, gui)
    rows = []
    for key, label, unit, high, fmt in FIGURES:
        if all(res.median(c, key) is None for c in columns):
            continue
        row = [label.format(**names), unit + (" ↑" if high else " ↓")]
        for c in columns:
            v = res.median(c, key)
            if v is None:
                row.append("fail" if any(key in k for (s, k) in res.failures if s == c) else "")
                continue
            cell = fmt.format(v)
            if c not in (subject, ceiling):
                r = res.ratio(gui, subject, key) if c == gui else res.ratio(subject, c, key)
                if r is not None:
                    cell += f" ({r:.2f})"
            row.append(cell)
        mine = [(t, ok) for k, t, ok in goal_list if k == key]
        row.append("; ".join(t for t, _ in mine))
        row.append("; ".join({True: "yes", False: "NO", None: "?"}[ok] for _, ok in mine))
        rows.append(row)
    return _markdown(header, rows) if markdown else _plain(header, rows)


def _plain(header, rows):
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    lines = ["  ".join(str(c).ljust(w) for c, w in zip(header, widths))]
    lines.append("  ".join("-" * w for w in widths))
    for r in rows:
        lines.append("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))
    return "\n".join(lines)


def _markdown(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    for r in rows:
        lines.append("| " + " | ".join(str(c) for c in r) + " |")
    return "\n".join(lines)
