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


class CpuGroup:
    """A control group of its own for a forking server, which counts the CPU time of every process
    that ever ran in it. A session process whose parent never reaps it (or that outlives it) adds
    its time to nobody's reaped-children fields, so the sum over the process tree misses it.
    Falls back to that sum where no control group can be made (not root, no cgroup file system)."""

    # (mount point, the file with the group's total, the total's unit in seconds)
    _KINDS = [("/sys/fs/cgroup", "cpu.stat", 1e-6), ("/sys/fs/cgroup/unified", "cpu.stat", 1e-6),
              ("/sys/fs/cgroup/cpuacct", "cpuacct.usage", 1e-9)]

    def __init__(self, name):
        self.path = None
        for mount, total, unit in self._KINDS:
            if not os.path.exists(os.path.join(mount, "cgroup.procs")):
                continue
            path = os.path.join(mount, f"brindle-bench-{name}-{os.getpid()}")
            try:
                os.makedirs(path, exist_ok=True)
                self.path, self._total, self._unit = path, os.path.join(path, total), unit
                self.seconds()
                return
            except (OSError, ValueError):
                self.remove()
                self.path = None

    def enter(self):
        """Moves the calling process into the group (its children follow it)."""
        with open(os.path.join(self.path, "cgroup.procs"), "w") as f:
            f.write(str(os.getpid()))

    def seconds(self):
        with open(self._total) as f:
            text = f.read()
        if text.startswith("usage_usec"):  # cpu.stat: "usage_usec N" on its first line
            text = text.split()[1]
        return int(text) * self._unit

    def remove(self):
        """Removes the group once its processes are gone (if some are not, it is left behind)."""
        if self.path:
            try:
                os.rmdir(self.path)
            except OSError:
                pass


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
