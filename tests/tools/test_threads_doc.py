"""Every lock member in the sources has its row in docs/threads.md: named
`Class::member`, or by its member name in a table that names its class, or
(a lock of a file's own struct) by its file's name. Every lock is of a type
clang's lock analysis sees (CCriticalSection, plat::Mutex), and every
CCriticalSection is named by an annotation: GUARDED_BY on what it guards,
or REQUIRES / EXCLUDES on the functions that run under it or must not. And no row says a
lock is held while foreign code (sinks, callbacks, observers, events, draws)
runs, but those still listed below as debts."""

import os
import re
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))))

# The lock types are built from the standard ones here.
LOCK_TYPE_FILE = os.path.join("platform", "sync.h")
RAW_TYPES = ("std::mutex", "std::recursive_mutex")
DECL = re.compile(r"^\s*(?:mutable\s+|static\s+|inline\s+)*"
                  r"(CCriticalSection|plat::Mutex|std::mutex|std::recursive_mutex)\s+(\w+)\s*"
                  r"(?:GUARDED_BY\([^)]*\)\s*)?(?:\{\s*\})?;")
HEAD = re.compile(r"^\s*(?:template\s*<[^>]*>\s*)?(?:class|struct)\s+(?:[A-Z_]+(?:\([^)]*\))?\s+)*"
                  r"(\w+)\b(?!.*;\s*$)")


def lock_members(src):
    """(path, line, class, member, type) of every lock member under src."""
    found = []
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            if os.path.relpath(path, src) == LOCK_TYPE_FILE:
                continue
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
                        found.append((path, number, stack[-1][0], decl.group(2), decl.group(1)))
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
    for path, number, cls, member, _ in lock_members(src):
        base = os.path.basename(path)

        def named(cell, rows):
            return (f"{cls}::{member}" in cell or base in cell
                    or (f"`{member}`" in cell and any(f"{cls}::" in r for r in rows)))

        if not any(named(cell, rows) for rows in tables for cell in rows):
            missing.append(f"{os.path.relpath(path, src)}:{number}: {cls}::{member}")
    return missing


def outside_analysis(src):
    """The lock members of a standard type, which the analysis cannot see."""
    return [f"{os.path.relpath(path, src)}:{number}: {cls}::{member}"
            for path, number, cls, member, kind in lock_members(src) if kind in RAW_TYPES]


# An annotation naming a lock (marked \0 in the text searched): what it
# guards, or the functions that run under it or must not.
ANNOTATION = re.compile(r"\b(?:PT_)?GUARDED_BY\((?:[^()\0]*(?:\.|->))?\0\)|"
                        r"\b(?:REQUIRES|EXCLUDES|ACQUIRE|RELEASE|RETURN_CAPABILITY)\([^()\0]*\0[,)]")


def unannotated(src):
    """The CCriticalSection members no annotation of their file pair names."""
    missing = []
    for path, number, cls, member, kind in lock_members(src):
        if kind != "CCriticalSection":
            continue
        text = ""
        for pair in (os.path.splitext(path)[0] + ext for ext in (".h", ".cpp")):
            if os.path.exists(pair):
                with open(pair, encoding="utf-8", errors="replace") as f:
                    text += f.read()
        if not ANNOTATION.search(re.sub(r"\b%s\b" % re.escape(member), "\0", text)):
            missing.append(f"{os.path.relpath(path, src)}:{number}: {cls}::{member}")
    return missing


# A clause of a lock's "guards" cell that keeps it held while foreign code
# runs: "held while a sink runs", "held while they tick", "held from
# BeginDraw to Present by the thread that draws"; "never held while ..." is
# the rule kept.
HELD = re.compile(r"(?<![\w'])(?:held|taken)\s+(?:while|across|from|by|until|under|around)\b[^;.()]*", re.I)
FOREIGN = re.compile(r"\b(?:sinks?|callbacks?|callees?|observers?|events?\s+run|are\s+raised|they\s+(?:tick|lay\s+out)|"
                     r"draws?|it\s+runs|task\s+runs|handed\s+to|delivered|DrawFun)\b", re.I)
NEGATION = re.compile(r"\b(?:never|not|no|without)\s+(?:\w+\s+){0,2}$", re.I)

# Rows still held while foreign code runs: each is a debt to pay, and the
# list only shrinks (a row paid and left here fails too).
DEBTS = [
    "a window's draw lock (`CVideoDisplay::window_draw::lock`, `plat::Mutex`)",
    "`CSingleWndPortDisplay::m_lock` (a single-window display's lock)",
    "`CShareWndPortDisplay::m_lock` (a shared window's display lock)",
    "`CPlayCtrlManager::m_lock` (the play-control manager's lock)",
    "`CAsyncPlayManager::m_lock` (the tick list's lock)",
    "`CPrecisionClock::m_tickLock` (`plat::Mutex`)",
    "`m_queueLock`",
    "`CPlaybackStreamBase::m_deliveryLock`",
    "`CPlaybackStreamSyncBase::m_releaseLock`",
    "`CBackupStreamBase::m_inputLock`",
    "`WriteTargets().lock` (src/streamctrl/backup/backup_calls.cpp)",
    "`CQOZ_PlaybackStreamPlay::m_inputLock`",
]


def foreign_rows(doc):
    """The first cells of the lock rows held while foreign code runs."""
    rows = []
    section = doc[doc.index("## Locks"):doc.index("## Lock order")]
    for line in section.splitlines():
        cells = line.split("|")
        if len(cells) < 4 or cells[1].strip() in ("lock", "---"):
            continue
        guards = cells[2]
        for held in HELD.finditer(guards):
            if not NEGATION.search(guards[:held.start()]) and FOREIGN.search(held.group(0)):
                rows.append(cells[1].strip())
                break
    return rows


class ThreadsDoc(unittest.TestCase):
    def setUp(self):
        with open(os.path.join(ROOT, "docs", "threads.md"), encoding="utf-8") as f:
            self.doc = f.read()
        self.src = os.path.join(ROOT, "src")

    def test_every_lock_member_has_its_row(self):
        self.assertEqual(undocumented(self.src, self.doc), [], "locks missing from docs/threads.md")

    def test_every_lock_is_seen_by_the_analysis(self):
        self.assertEqual(outside_analysis(self.src), [],
                         "a std::mutex or std::recursive_mutex member: use plat::Mutex or CCriticalSection")
        self.assertEqual(unannotated(self.src), [], "a CCriticalSection no annotation names")

    def test_no_new_lock_held_while_foreign_code_runs(self):
        self.assertEqual(sorted(foreign_rows(self.doc)), sorted(DEBTS),
                         "collect under the lock and call out after it is released")

    def test_a_row_held_while_foreign_code_runs_is_found(self):
        cases = [
            ("a sink under the lock", "the log sinks; held while a sink runs", True),
            ("observers that tick", "the observers; held while they tick", True),
            ("events raised", "the tasks; held while 771 and 773 are raised", True),
            ("a draw", "its unit; held while it draws", True),
            ("frames to a port", "pending frames; held while frames are handed to the port", True),
            ("the rule kept", "the observers; never held while they run or a callback runs", False),
            ("released", "the sinks; released while they run", False),
            ("own work only", "the tables; held for a whole refresh (file reads, no calls out)", False),
        ]
        for name, guards, found in cases:
            with self.subTest(name):
                doc = f"## Locks\n\n| lock | guards |\n| --- | --- |\n| `A::m_lock` | {guards} |\n\n## Lock order\n"
                self.assertEqual(foreign_rows(doc), ["`A::m_lock`"] if found else [])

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
            ("a plain lock", "class Known {\n    plat::Mutex m_plain;\n};\n", ["Known::m_plain"]),
            ("a standard lock", "class Known {\n    std::mutex m_raw;\n};\n", ["Known::m_raw"]),
        ]
        for name, text, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as src:
                file = "own.cpp" if text is None else "planted.h"
                with open(os.path.join(src, file), "w", encoding="utf-8") as f:
                    f.write(text or "struct Registry {\n    CCriticalSection lock;\n};\n")
                found = [m.split(": ", 1)[1] for m in undocumented(src, doc)]
                self.assertEqual(found, expected)


    def test_a_lock_outside_the_analysis_is_found(self):
        cases = [
            ("a standard lock", "class A {\n    std::mutex m_lock;\n};\n", ["A::m_lock"], []),
            ("a standard re-entrant lock", "class A {\n    std::recursive_mutex m_lock;\n};\n", ["A::m_lock"], []),
            ("a plain lock", "class A {\n    plat::Mutex m_lock;\n};\n", [], []),
            ("a critical section guarding state",
             "class A {\n    CCriticalSection m_lock;\n    int m_x GUARDED_BY(m_lock);\n};\n", [], []),
            ("a critical section guarding nothing named", "class A {\n    CCriticalSection m_lock;\n};\n", [],
             ["A::m_lock"]),
            ("a critical section a function requires",
             "class A {\n    void F() REQUIRES(m_lock);\n    CCriticalSection m_lock;\n};\n", [], []),
            ("only a longer name annotated",
             "class A {\n    CCriticalSection m_lock;\n    int m_x GUARDED_BY(m_lockOther);\n};\n", [],
             ["A::m_lock"]),
        ]
        for name, text, raw, bare in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as src:
                with open(os.path.join(src, "planted.h"), "w", encoding="utf-8") as f:
                    f.write(text)
                self.assertEqual([m.split(": ", 1)[1] for m in outside_analysis(src)], raw)
                self.assertEqual([m.split(": ", 1)[1] for m in unannotated(src)], bare)


if __name__ == "__main__":
    unittest.main()
