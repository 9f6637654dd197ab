#!/usr/bin/env python3
"""docs/architecture.md stays true where a script can tell: every command of the engine's table has
a row in the command index, the file a row names defines the command's handler, and every source
file the page names exists."""
import os
import re
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def table_commands():
    """Keyword -> handler, from the table rows and the AddCommand calls of FillCommandTable."""
    source = read("engine/CommandTable.cpp")
    body = source[source.index("void TFtpServer::FillCommandTable()"):source.index("void TFtpServer::AddCommand(")]
    return dict(re.findall(r'"([A-Z]+)", &TFtpServer::(Command[A-Za-z]+)', body))


def index_rows(page):
    """Command -> file, from the table under "where each command lives"."""
    section = page[page.index("## The engine: where each command lives"):page.index("The rest of the engine:")]
    rows = {}
    for commands, path in re.findall(r"^\| ([A-Z][A-Z, /]*) \| `([^`]+)` \|", section, re.M):
        for command in re.split(r"[,/]\s*", commands):
            rows[command.strip()] = path
    return rows


def defines(path, handler):
    return re.search(r"\bTFtpServer::%s\s*\(" % handler, read(path)) is not None


class CommandIndex(unittest.TestCase):
    def setUp(self):
        self.page = read("docs/architecture.md")
        self.commands = table_commands()
        self.rows = index_rows(self.page)

    def test_the_table_is_read(self):
        self.assertGreaterEqual(len(self.commands), 33)
        self.assertIn("USER", self.rows)

    def test_every_command_of_the_table_has_a_row(self):
        missing = sorted(set(self.commands) - set(self.rows))
        self.assertEqual(missing, [], "commands of the table without a row in the index")

    def test_every_row_is_a_command_of_the_table(self):
        unknown = sorted(set(self.rows) - set(self.commands))
        self.assertEqual(unknown, [], "rows of the index that the table does not have")

    def test_each_row_names_the_file_that_defines_the_handler(self):
        wrong = []
        for command, path in sorted(self.rows.items()):
            handler = self.commands.get(command)
            if handler and not (os.path.exists(os.path.join(ROOT, path)) and defines(path, handler)):
                wrong.append("%s: %s is not defined in %s" % (command, handler, path))
        self.assertEqual(wrong, [])


class NamedFiles(unittest.TestCase):
    # A path in backticks: a folder of ours, then a file name with an extension ("X.h/.cpp" names
    # both); core/ and ui/ are the console's. A bare file name must exist somewhere in the tree.
    PATH = re.compile(r"`((?:engine|console|core|ui|share|tutorial|tests|tools|bench|fuzz|packaging|resources|docs)"
                      r"/[A-Za-z0-9_./-]+\.[a-z]+)`")
    BARE = re.compile(r"`([A-Z][A-Za-z0-9_]+\.(?:h|cpp|h/\.cpp))`")

    @staticmethod
    def expanded(name):
        return [name[:-len(".h/.cpp")] + ".h", name[:-len(".h/.cpp")] + ".cpp"] if name.endswith(".h/.cpp") else [name]

    def test_every_file_the_page_names_exists(self):
        page = read("docs/architecture.md")
        missing = []
        for named in sorted(set(self.PATH.findall(page))):
            for path in self.expanded(named):
                if not any(os.path.exists(os.path.join(ROOT, c)) for c in (path, "console/" + path)):
                    missing.append(path)
        self.assertEqual(missing, [])

    def test_every_bare_file_name_exists(self):
        page = read("docs/architecture.md")
        present = set()
        for folder, _, files in os.walk(ROOT):
            if "/build" in folder or "/.git" in folder:
                continue
            present.update(files)
        missing = [name for named in sorted(set(self.BARE.findall(page))) for name in self.expanded(named)
                   if name not in present and name + ".in" not in present]  # or generated from X.in
        self.assertEqual(missing, [])


if __name__ == "__main__":
    unittest.main()
