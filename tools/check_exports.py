#!/usr/bin/env python3
"""Compares the symbols a shared library exports with its public headers.

  check_exports.py LIB --headers H...      every exported symbol is named by H
  check_exports.py LIB --foundation DIR... every exported symbol is named by a
                                           header (*.h) directly in one of DIRs

A symbol is named by the headers when its outermost name (the function, or
the class or namespace that holds it) is a word of those headers. Weak
instantiations of templates (the standard library's, Qt's) and weak inline
members of Qt's classes or of classes another of our libraries declares are
allowed: the compiler emits them with the visibility of their own library. Exits 1
listing what leaks.
"""
import os
import re
import subprocess
import sys

IGNORED = {"_init", "_fini", "_edata", "_end", "__bss_start"}
STD_ROOTS = {"std", "__gnu_cxx", "__cxxabiv1"}
# Qt's classes and namespaces (QObjectData, QtPrivate, ...): their inline
# members and template instantiations come out weak in every user of Qt.
QT_ROOT = re.compile(r"^(Q[A-Z]|Qt)[A-Za-z0-9_]*$")
ROOT_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PREFIXES = ("typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for ",
            "construction vtable for ", "guard variable for ",
            "non-virtual thunk to ", "virtual thunk to ",
            "covariant return thunk to ", "transaction clone for ")


def exported(lib):
    out = subprocess.run(["nm", "-D", "--defined-only", "-C", lib],
                         check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3:
            yield parts[1], parts[2]


def outermost(name):
    """'ns::C<int>::f(int) const' -> 'ns'; 'f' -> 'f'."""
    for p in PREFIXES:
        if name.startswith(p):
            name = name[len(p):]
    depth = 0
    word = ""
    for i, ch in enumerate(name):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif depth == 0 and (ch in "( [" or name.startswith("::", i)):
            break
        elif depth == 0:
            word += ch
    return word


def is_template(name, root):
    """An instantiation of a class template (ours or a library's)."""
    for p in PREFIXES:
        if name.startswith(p):
            name = name[len(p):]
    return name.startswith(root + "<")


def header_words(paths):
    words = set()
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as f:
            words.update(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", f.read()))
    return words


def project_headers():
    """Every header of the project: inline members of another library's
    exported class are emitted weak wherever they are used."""
    for top in ("include", "src"):
        for d, _, names in os.walk(os.path.join(ROOT_DIR, top)):
            for n in names:
                if n.endswith(".h"):
                    yield os.path.join(d, n)


def main(argv):
    if len(argv) < 3 or argv[2] not in ("--headers", "--foundation"):
        print(__doc__)
        return 2
    lib, mode, rest = argv[1], argv[2], argv[3:]
    if mode == "--headers":
        headers = rest
    else:
        headers = [os.path.join(d, n) for d in rest for n in sorted(os.listdir(d)) if n.endswith(".h")]
    words = header_words(headers)
    project_words = header_words(project_headers())
    leaks = []
    count = 0
    for kind, name in exported(lib):
        if name in IGNORED:
            continue
        count += 1
        root = outermost(name)
        if kind in "WVu" and (root in STD_ROOTS or QT_ROOT.match(root) or is_template(name, root)
                              or root in project_words):
            continue
        if root in words and root not in STD_ROOTS:
            continue
        leaks.append(f"{kind} {name}")
    if leaks:
        print(f"{os.path.basename(lib)} exports {len(leaks)} symbol(s) that its public headers do not declare:")
        for leak in sorted(leaks):
            print("  " + leak)
        print("Hide them (anonymous namespace, static, or no export macro) or declare them in:")
        for h in headers:
            print("  " + h)
        return 1
    print(f"{os.path.basename(lib)}: {count} exported symbols, all declared by its public headers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
