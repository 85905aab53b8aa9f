#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Holds the library's exported names to its public header and its version script.

    check_exports.py --nm NM --library LIB --map MAP --header UMBRELLA_HEADER
                     --cc CC [--own-include DIR]... [-- PREPROCESSOR_FLAGS...]
    check_exports.py --self-test --cc CC

Three lists must name the same functions and data:
  - the dynamic symbols the built library defines (read with nm),
  - the declarations with default visibility (VANTOR_API) that the public
    header brings in from its own folder (and from each --own-include folder,
    for generated headers), read after the target's C preprocessor, so that
    macros, conditionals and names made by macros count as a caller sees them;
    every header of the header's folder must be included,
  - the global names of the version script (no wildcards; "local: *;").
Every exported symbol must also carry the version node that lists it.
Exit status 0 when they agree, 1 with the differences listed otherwise.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

API_MARK = "VANTOR_API"
IDENT = r"[A-Za-z_][A-Za-z0-9_]*"
C_WORDS = {
    "auto", "char", "const", "double", "enum", "extern", "float", "int", "long", "register", "short", "signed",
    "static", "struct", "union", "unsigned", "void", "volatile", "inline", "restrict", "_Bool", "bool",
}


class CheckError(Exception):
    pass


# ---------------------------------------------------------------- header side

EXPORT_ATTRIBUTE = re.compile(r'__attribute__\s*\(\(\s*(?:__)?visibility(?:__)?\s*\(\s*"default"\s*\)\s*\)\)')
LINE_MARKER = re.compile(r'^#\s*(?:line\s+)?\d+\s+"((?:\\.|[^"\\])*)"')


def remove_attributes(decl):
    """Drops __attribute__((...)) groups, however deeply their parentheses nest."""
    out = []
    i = 0
    while True:
        m = re.compile(r"\b__attribute__\s*\(").search(decl, i)
        if not m:
            out.append(decl[i:])
            return "".join(out)
        out.append(decl[i:m.start()])
        depth, j = 1, m.end()
        while j < len(decl) and depth:
            depth += {"(": 1, ")": -1}.get(decl[j], 0)
            j += 1
        if depth:
            raise CheckError("unbalanced __attribute__ in: " + decl)
        i = j


def split_top_level(text, sep):
    parts, depth, start = [], 0, 0
    for i, c in enumerate(text):
        if c in "([":
            depth += 1
        elif c in ")]":
            depth -= 1
        elif c == sep and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    parts.append(text[start:])
    return parts


def declared_name(decl):
    """The name a declaration (the text after VANTOR_API, up to its ';') declares."""
    decl = " ".join(remove_attributes(decl).split())
    paren = decl.find("(")
    if paren >= 0:
        after = decl[paren + 1:].lstrip()
        if after.startswith("*"):
            # A pointer to a function, or a function returning one: (*name...
            m = re.match(r"\*+\s*(?:(?:const|volatile)\s+)*(" + IDENT + ")", after)
        else:
            m = re.search("(" + IDENT + r")\s*$", decl[:paren])
        if not m or m.group(1) in C_WORDS:
            raise CheckError("cannot read the declaration: " + decl)
        return [m.group(1)]
    names = []
    for declarator in split_top_level(decl, ","):
        declarator = split_top_level(declarator, "=")[0]
        declarator = re.sub(r"\[[^\]]*\]", " ", declarator)
        m = re.search("(" + IDENT + r")\s*$", declarator)
        if not m or m.group(1) in C_WORDS:
            raise CheckError("cannot read the declaration: " + decl)
        names.append(m.group(1))
    return names


def preprocess(cc, flags, header):
    r = subprocess.run([cc, "-E", "-x", "c"] + list(flags) + [header], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, universal_newlines=True)
    if r.returncode != 0:
        raise CheckError("%s -E %s failed:\n%s" % (cc, header, r.stderr.strip()))
    return r.stdout


def public_declarations(preprocessed, umbrella, own_dirs=()):
    """(names with the header declaring each, problems) from the preprocessed
    umbrella header. Only the text of headers under the umbrella's folder or
    an own folder counts; system and D-Bus headers are passed over."""
    root = os.path.dirname(os.path.realpath(umbrella))
    roots = [root] + [os.path.realpath(d) for d in own_dirs]

    def ours(path):
        real = os.path.realpath(path)
        return any(real == r or real.startswith(r + os.sep) for r in roots)

    def shown(path):
        real = os.path.realpath(path)
        for r in roots:
            if real.startswith(r + os.sep):
                return os.path.relpath(real, r)
        return path

    names, problems, seen = {}, [], set()
    current, own, statement, where = "", False, [], None
    for line in preprocessed.split("\n"):
        m = LINE_MARKER.match(line)
        if m:
            current = m.group(1).encode().decode("unicode_escape")
            own = ours(current)
            if own:
                seen.add(os.path.realpath(current))
            continue
        if line.startswith("#") or not own:
            continue
        for piece in re.split(r"([;{}])", line):
            if piece in (";", "{", "}"):
                text = " ".join(statement)
                statement, here = [], where
                where = None
                marks = len(EXPORT_ATTRIBUTE.findall(text))
                if marks == 0:
                    continue
                if marks > 1:
                    problems.append("%s: two declarations run together: %s" % (here, " ".join(text.split())))
                    continue
                try:
                    for name in declared_name(text):
                        names.setdefault(name, here)
                except CheckError as e:
                    problems.append("%s: %s" % (here, e))
            else:
                statement.append(piece)
                if where is None and EXPORT_ATTRIBUTE.search(piece):
                    where = shown(current)
    for dirpath, _, files in os.walk(root):
        for fn in sorted(files):
            path = os.path.realpath(os.path.join(dirpath, fn))
            if fn.endswith(".h") and path not in seen:
                problems.append("header not included from %s: %s" % (os.path.basename(umbrella),
                                                                       os.path.relpath(path, root)))
    return names, problems


# ---------------------------------------------------------- version script

def version_script(text):
    """(names by node, problems) of a linker version script."""
    code = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    problems = []
    nodes = {}
    pos = 0
    node_re = re.compile(r"\s*(" + IDENT + r"(?:\.[0-9A-Za-z_]+)*)\s*\{(.*?)\}\s*(" + IDENT +
                         r"(?:\.[0-9A-Za-z_]+)*)?\s*;", re.S)
    while True:
        m = node_re.match(code, pos)
        if not m:
            break
        node, body = m.group(1), m.group(2)
        pos = m.end()
        if node in nodes:
            problems.append("version node %s given twice" % node)
        names, local_all, scope = [], False, None
        for part in re.split(r"(\bglobal\s*:|\blocal\s*:|;)", body):
            part = part.strip()
            if not part or part == ";":
                continue
            if re.match(r"global\s*:", part):
                scope = "global"
            elif re.match(r"local\s*:", part):
                scope = "local"
            elif scope == "global":
                if not re.fullmatch(IDENT, part):
                    problems.append("version node %s: not a plain name: %s" % (node, part))
                else:
                    names.append(part)
            elif scope == "local":
                if part == "*":
                    local_all = True
                else:
                    problems.append("version node %s: local names other than *: %s" % (node, part))
            else:
                problems.append("version node %s: name outside global:/local: %s" % (node, part))
        if not local_all:
            problems.append("version node %s does not end in local: *;" % node)
        nodes[node] = names
    if code[pos:].strip():
        problems.append("cannot read the version script from: " + " ".join(code[pos:].split())[:80])
    if not nodes:
        problems.append("the version script has no version node")
    all_names = [n for names in nodes.values() for n in names]
    for n in sorted({n for n in all_names if all_names.count(n) > 1}):
        problems.append("listed more than once: " + n)
    return nodes, problems


# ----------------------------------------------------------- library side

def dynamic_symbols(nm_output):
    """{name: version or None} of the defined dynamic symbols in nm's output;
    version-node symbols (type A) are left out."""
    symbols = {}
    for line in nm_output.splitlines():
        fields = line.split()
        if len(fields) != 3:
            continue
        kind, name = fields[1], fields[2]
        if kind == "A":
            continue
        version = None
        m = re.fullmatch(r"(.*?)(@@?)(.+)", name)
        if m:
            name, version = m.group(1), m.group(3) if m.group(2) == "@@" else "@" + m.group(3)
        symbols[name] = version
    return symbols


def run_nm(nm, library):
    r = subprocess.run([nm, "-D", "--defined-only", "--with-symbol-versions", library],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    if r.returncode != 0:
        raise CheckError("%s failed: %s" % (nm, r.stderr.strip()))
    return r.stdout


# ---------------------------------------------------------------- comparing

def compare(symbols, declared, nodes):
    problems = []
    listed = {n: node for node, names in nodes.items() for n in names}
    exported = set(symbols)
    for n in sorted(exported - set(listed)):
        problems.append("exported but not in the version script: " + n)
    for n in sorted(exported - set(declared)):
        problems.append("exported but not declared with %s: %s" % (API_MARK, n))
    for n in sorted(set(declared) - exported):
        problems.append("declared in %s but not exported: %s" % (declared[n], n))
    for n in sorted(set(listed) - exported):
        problems.append("in the version script but not exported: " + n)
    for n in sorted(exported & set(listed)):
        if symbols[n] != listed[n]:
            problems.append("exported as version %s, listed under %s: %s" % (symbols[n], listed[n], n))
    return problems


def check(nm_output, map_text, umbrella, cc, flags=(), own_dirs=()):
    try:
        declared, problems = public_declarations(preprocess(cc, flags, umbrella), umbrella, own_dirs)
        nodes, map_problems = version_script(map_text)
    except CheckError as e:
        return [str(e)]
    return problems + map_problems + compare(dynamic_symbols(nm_output), declared, nodes)


# ---------------------------------------------------------------- self-test

SELF_TEST_HEADERS = {
    "lib.h": '#include "lib/export.h"\n#include "lib/a.h"\n#include "lib/b.h"\n',
    "lib/export.h": """#include <stddef.h>
#define VANTOR_API __attribute__((visibility("default")))
#include "gen.h"
""",
    "lib/a.h": """#include "export.h"
/* VANTOR_API int in_a_comment(void); */
// VANTOR_API int in_a_line_comment(void);
typedef struct { int x; } rec_t;
enum { A_FIRST = 1, A_SECOND };
VANTOR_API int plain(const char* s);
VANTOR_API char*
    split_over_lines(char* buf,
                     size_t size) __attribute__((nonnull(1)));
extern VANTOR_API void* data_first;
VANTOR_API extern const float table[45];
VANTOR_API extern void (*hook)(int reason);
VANTOR_API void (*handler_for(int kind))(int);
#define NOT_A_DECL(x) VANTOR_API int x(void)
#if 0
VANTOR_API int in_a_dead_branch(void);
#endif
#ifdef __cplusplus
VANTOR_API int only_for_cplusplus(void);
#endif
#define MARK_(bits) marker_##bits
#define MARK(bits) MARK_(bits)
VANTOR_API extern const int MARK(GEN_BITS);
""",
    "lib/b.h": '#include "export.h"\nint after_attribute(void) VANTOR_API;\n'
               'VANTOR_API unsigned int last(void) __attribute__((const));\n',
}
# Generated at build time, in a folder of its own.
SELF_TEST_GENERATED = {"gen.h": "#define GEN_BITS 64\n"}
SELF_TEST_NAMES = ["plain", "split_over_lines", "data_first", "table", "hook", "handler_for", "marker_64",
                   "after_attribute", "last"]


def self_test(cc):
    def nm_text(names, version="LIB_1.0"):
        return "00000000 A LIB_1.0\n" + "".join(
            "0000%04x T %s%s\n" % (i, n, "@@" + version if version else "") for i, n in enumerate(names))

    def map_text(names):
        return "/* lib */\nLIB_1.0 {\n  global:\n    /* family */\n" + "".join(
            "    %s;\n" % n for n in names) + "  local: *;\n};\n"

    def write(folder, files):
        for rel, text in files.items():
            path = os.path.join(folder, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)

    names = SELF_TEST_NAMES
    cases = [
        ("all three agree", names, names, {}, None),
        ("exported, neither listed nor declared", names + ["_Z5extrav"], names, {},
         "exported but not in the version script: _Z5extrav"),
        ("declared, not exported", [n for n in names if n != "table"], [n for n in names if n != "table"], {},
         "declared in lib/a.h but not exported: table"),
        ("declared by a macro, not exported", [n for n in names if n != "marker_64"],
         [n for n in names if n != "marker_64"], {}, "declared in lib/a.h but not exported: marker_64"),
        ("listed, not exported", [n for n in names if n != "last"], names, {},
         "in the version script but not exported: last"),
        ("exported and declared, not listed", names, [n for n in names if n != "hook"], {},
         "exported but not in the version script: hook"),
        ("exported and listed, not declared", names + ["hidden_helper"], names + ["hidden_helper"], {},
         "exported but not declared with VANTOR_API: hidden_helper"),
        ("exported from a dead branch only", names + ["in_a_dead_branch"], names + ["in_a_dead_branch"], {},
         "exported but not declared with VANTOR_API: in_a_dead_branch"),
        ("wildcard in the global list", names, names + ["get*"], {}, "not a plain name: get*"),
        ("header left out of the umbrella", names, names, {"lib/c.h": "int c(void);\n"},
         "header not included from lib.h: lib/c.h"),
        ("declaration that cannot be read", names, names, {"lib/b.h": '#include "export.h"\nVANTOR_API int;\n'},
         "cannot read the declaration"),
        ("listed twice", names, names + ["plain"], {}, "listed more than once: plain"),
    ]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        generated = os.path.join(tmp, "generated")
        write(generated, SELF_TEST_GENERATED)
        flags = ["-I" + generated]
        for number, (title, exported, listed, extra_headers, expected) in enumerate(cases):
            headers = dict(SELF_TEST_HEADERS)
            headers.update(extra_headers)
            case_dir = os.path.join(tmp, str(number))
            write(case_dir, headers)
            problems = check(nm_text(exported), map_text(listed), os.path.join(case_dir, "lib.h"), cc, flags,
                             [generated])
            ok = not problems if expected is None else any(expected in p for p in problems)
            if not ok:
                failures += 1
                print("self-test failed: %s\n  expected: %s\n  got: %s" % (title, expected or "no problem",
                                                                          problems or "no problem"))
        # Case 0 left a consistent set of headers behind.
        unversioned = check(nm_text(names, version=None), map_text(names), os.path.join(tmp, "0", "lib.h"), cc,
                            flags, [generated])
        if not any("exported as version None" in p for p in unversioned):
            failures += 1
            print("self-test failed: an unversioned export went unnoticed: %s" % unversioned)
    print("self-test: %d of %d cases failed" % (failures, len(cases) + 1))
    return 1 if failures else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--nm")
    ap.add_argument("--library")
    ap.add_argument("--map")
    ap.add_argument("--header")
    ap.add_argument("--cc")
    ap.add_argument("--own-include", action="append", default=[])
    ap.add_argument("--self-test", action="store_true")
    ap.add_argument("flags", nargs="*", help="preprocessor flags, after --")
    args = ap.parse_args()
    if not args.cc:
        ap.error("--cc is needed")
    if args.self_test:
        return self_test(args.cc)
    if not (args.nm and args.library and args.map and args.header):
        ap.error("--nm, --library, --map and --header are needed")
    try:
        nm_output = run_nm(args.nm, args.library)
    except (CheckError, OSError) as e:
        print(e)
        return 1
    with open(args.map, encoding="utf-8") as f:
        problems = check(nm_output, f.read(), args.header, args.cc, args.flags, args.own_include)
    for p in problems:
        print(p)
    count = len(dynamic_symbols(nm_output))
    print("%d exported names; %s" % (count, "%d problems" % len(problems) if problems else "all listed and declared"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
