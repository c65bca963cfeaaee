"""Every lock member of the annotated lock type (CCriticalSection) in the
sources has its row in docs/threads.md: named `Class::member`, or by its
member name in a table that names its class, or (a lock of a file's own
struct) by its file's name."""

import os
import re
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))))

DECL = re.compile(r"^\s*(?:mutable\s+|static\s+|inline\s+)*CCriticalSection\s+(\w+)\s*"
                  r"(?:GUARDED_BY\([^)]*\)\s*)?(?:\{\s*\})?;")
HEAD = re.compile(r"^\s*(?:template\s*<[^>]*>\s*)?(?:class|struct)\s+(?:[A-Z_]+(?:\([^)]*\))?\s+)*"
                  r"(\w+)\b(?!.*;\s*$)")


def lock_members(src):
    """(path, line, class, member) of every lock member under src."""
    found = []
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            stack, depth, pending = [], 0, None
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    code = line.split("//")[0]
                    head = HEAD.match(code)
                    if head:
                        pending = head.group(1)
                    if pending and "{" in code:
                        stack.append((pending, depth))
                        pending = None
                    decl = DECL.match(code)
                    if decl and stack:
                        found.append((path, number, stack[-1][0], decl.group(1)))
                    depth += code.count("{") - code.count("}")
                    while stack and depth <= stack[-1][1]:
                        stack.pop()
    return found


def doc_tables(doc):
    """The first cells of each table's rows."""
    tables, rows = [], []
    for line in doc.splitlines():
        if line.startswith("|"):
            rows.append(line.split("|")[1])
        elif rows:
            tables.append(rows)
            rows = []
    if rows:
        tables.append(rows)
    return tables


def undocumented(src, doc):
    tables = doc_tables(doc)
    missing = []
    for path, number, cls, member in lock_members(src):
        base = os.path.basename(path)

        def named(cell, rows):
            return (f"{cls}::{member}" in cell or base in cell
                    or (f"`{member}`" in cell and any(f"{cls}::" in r for r in rows)))

        if not any(named(cell, rows) for rows in tables for cell in rows):
            missing.append(f"{os.path.relpath(path, src)}:{number}: {cls}::{member}")
    return missing


class ThreadsDoc(unittest.TestCase):
    def test_every_lock_member_has_its_row(self):
        with open(os.path.join(ROOT, "docs", "threads.md"), encoding="utf-8") as f:
            doc = f.read()
        missing = undocumented(os.path.join(ROOT, "src"), doc)
        self.assertEqual(missing, [], "locks missing from docs/threads.md")

    def test_a_planted_lock_is_found(self):
        doc = ("| lock | guards |\n| --- | --- |\n| `Known::m_lock` | x |\n| `m_other` | y |\n\n"
               "| lock |\n| --- |\n| the list's lock (own.cpp) | z |\n")
        cases = [
            ("a named lock", "class Known {\n    CCriticalSection m_lock;\n};\n", []),
            ("a second lock in its class's table", "class Known {\n    CCriticalSection m_other;\n};\n", []),
            ("a new lock", "class Known {\n    CCriticalSection m_new;\n};\n", ["Known::m_new"]),
            ("a lock of a class over two lines",
             "class Fresh\n    : public Base {\n    mutable CCriticalSection m_lock GUARDED_BY(x);\n};\n",
             ["Fresh::m_lock"]),
            ("a nested struct's lock", "class Outer {\n    struct Inner {\n        CCriticalSection lock;\n    };\n};\n",
             ["Inner::lock"]),
            ("a lock of a file's own struct", None, []),
            ("a pointer to a lock", "class Known {\n    CCriticalSection *m_borrowed;\n};\n", []),
        ]
        for name, text, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as src:
                file = "own.cpp" if text is None else "planted.h"
                with open(os.path.join(src, file), "w", encoding="utf-8") as f:
                    f.write(text or "struct Registry {\n    CCriticalSection lock;\n};\n")
                found = [m.split(": ", 1)[1] for m in undocumented(src, doc)]
                self.assertEqual(found, expected)


if __name__ == "__main__":
    unittest.main()
