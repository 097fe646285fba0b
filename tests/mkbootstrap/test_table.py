"""mkbootstrap's rows are the bootstrap's rows, and the release engineers'
document shows them as they are."""

import os
import re
import subprocess
import unittest

import mkbtest

DOC = os.path.join(mkbtest.SOURCE_DIR, "docs", "release-engineering.md")
BEGIN = re.compile(r"^<!-- payload-table:(?! end).*-->\n", re.M)
END = "<!-- payload-table: end -->"


class SameRows(unittest.TestCase):
    def test_tool_reads_the_rows_the_bootstrap_compiles(self):
        printer = mkbtest.setting("MKB_TABLE_PRINTER")
        compiled = subprocess.run([printer], stdout=subprocess.PIPE, text=True, check=True).stdout
        tool = mkbtest.run_tool("--print-table", "--format", "tsv")
        self.assertEqual(tool.returncode, 0, tool.stderr)
        self.assertEqual(tool.stdout, compiled)
        self.assertEqual(len(compiled.splitlines()), 16)

    def test_document_shows_the_table(self):
        with open(DOC, encoding="utf-8") as f:
            doc = f.read()
        begin = BEGIN.search(doc)
        self.assertIsNotNone(begin, f"{DOC} has no payload-table marker")
        end = doc.find(END, begin.end())
        self.assertGreater(end, 0, f"{DOC} has no end marker")
        tool = mkbtest.run_tool("--print-table")
        self.assertEqual(tool.returncode, 0, tool.stderr)
        self.assertEqual(doc[begin.end():end], tool.stdout,
                         "docs/release-engineering.md is out of date: paste the output of "
                         "mkbootstrap --print-table between the markers")


class Options(unittest.TestCase):
    def test_help_and_version(self):
        r = mkbtest.run_tool("--help")
        self.assertEqual(r.returncode, 0, r.stderr)
        for option in ("--stub", "--icon", "--file-version", "--product-version", "--company",
                       "--product-name", "--description", "--copyright", "--sign",
                       "--password-file", "--timestamp", "--sign-command", "--check", "--verify",
                       "--print-table", "--jobs"):
            self.assertIn(option, r.stdout)
        r = mkbtest.run_tool("--version")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout, r"^mkbootstrap \d+\.\d+\.\d+\n$")


if __name__ == "__main__":
    unittest.main()
