"""CPU time and memory of a server's process tree, read from /proc."""

import os

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def _stat_fields(pid):
    with open(f"/proc/{pid}/stat", "rb") as f:
        data = f.read().decode("latin-1")
    # The command name may hold spaces and parentheses: split after the last ')'.
    return data[data.rindex(")") + 2:].split()


def _parents():
    parents = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            parents[int(name)] = int(_stat_fields(name)[1])
        except (OSError, ValueError):
            pass
    return parents


def tree(root):
    """The root pid and every live descendant of it."""
    parents = _parents()
    children = {}
    for pid, ppid in parents.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        if pid in parents or pid == root:
            found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def descendants(root):
    return [pid for pid in tree(root) if pid != root]


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def cpu_seconds(pids):
    """User+system time of the processes, each with what it has reaped of its children.

    A session process of a forking server that has ended and been reaped is in its parent's
    reaped-children times, so the sum over the listener's tree stays right across sessions
    that come and go."""
    total = 0
    for pid in pids:
        try:
            f = _stat_fields(pid)
        except OSError:
            continue
        # utime stime cutime cstime are fields 14-17 of stat, 12-15 after the name.
        total += int(f[11]) + int(f[12]) + int(f[13]) + int(f[14])
    return total / CLOCK_TICKS


def pss_kib(pids):
    """Proportional set size of the processes in KiB: shared pages count once in the sum."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0
