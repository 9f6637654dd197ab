"""brindle-share's standard output never stalls the server: with a pipe nobody reads, friends are
served all the same; the lines that did not fit are counted in one line in their place, and what
is written keeps its order."""
import ftplib
import re
import unittest

from share_helper import PASSWORD, TIMEOUT, Share, temp_dir

COMMANDS = 8000  # about 900 KB of log lines: more than a pipe and the writer's bound hold
DROPPED = re.compile(r"! (\d+) log lines? not written: the terminal did not keep up$")


def unstamped(line):
    return re.sub(r"^.*?\d\d:\d\d:\d\d(?: ?[AaPp]\.?[Mm]\.?)?", "", line, count=1)


class UnreadOutput(unittest.TestCase):
    def test_a_pipe_nobody_reads_does_not_stall_the_server(self):
        share = Share(temp_dir(self))
        self.addCleanup(share.stop)
        # From here on nothing reads the output until the friend is done.
        ftp = ftplib.FTP(timeout=TIMEOUT)
        ftp.connect("127.0.0.1", share.port)
        ftp.login("ann", PASSWORD)
        for i in range(COMMANDS):
            self.assertTrue(ftp.voidcmd("NOOP %d" % i).startswith("200"), i)
        ftp.quit()
        self.assertEqual(share.stop(), 0)

        lines = [unstamped(l) for l in share.lines]
        first = lines.index("< ann@127.0.0.1 NOOP 0")
        reply = next(l for l in lines[first + 1:] if l.startswith("> ann@"))
        self.assertTrue(reply.startswith("> ann@127.0.0.1 200") and "'0'" in reply, reply)
        expected = []
        for i in range(COMMANDS):
            expected += ["< ann@127.0.0.1 NOOP %d" % i, reply.replace("'0'", "'%d'" % i)]
        expected += ["< ann@127.0.0.1 QUIT ", "> ann@127.0.0.1 221 Goodbye.", "! ann@127.0.0.1 disconnected"]
        # Walk the output beside what the friend's commands logged: every line of the visit is the
        # next one due, unless a count came before it, which stands for at most as many lines as it
        # says (lines of other sources, such as the certificate's, may be among them).
        due, counted, slack = 0, 0, 0
        for line in lines[first:]:
            if due == len(expected):
                break
            dropped = DROPPED.search(line)
            if dropped:
                slack += int(dropped.group(1))
                counted += int(dropped.group(1))
                continue
            if not line.startswith(("< ann@", "> ann@", "! ann@")):
                continue  # another source's line
            self.assertIn(line, expected[due:due + slack + 1], "line %d of the visit" % due)
            due = expected.index(line, due, due + slack + 1) + 1
            slack = 0
        if slack:  # the end was counted
            self.assertGreaterEqual(slack, len(expected) - due)
            due = len(expected)
        self.assertEqual(due, len(expected), "the visit's end is written, or counted")
        self.assertGreater(counted, 0, "lines were dropped, and counted")
        # The stop's line comes last, written or counted (the output may still have been full).
        self.assertTrue(lines[-1] == "! Server stopped" or DROPPED.search(lines[-1]), lines[-3:])


if __name__ == "__main__":
    unittest.main()
