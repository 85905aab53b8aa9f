#!/usr/bin/env python3
"""Holds the library's exported names to its public header and its version script.

    check_exports.py --nm NM --library LIB --map MAP --header UMBRELLA_HEADER
    check_exports.py --self-test

Three lists must name the same functions and data:
  - the dynamic symbols the built library defines (read with nm),
  - the declarations marked VANTOR_API in the public header and the headers
    it includes (every header of its folder must be included),
  - the global names of the version script (no wildcards; "local: *;").
Every exported symbol must also carry a version node of the script.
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

def strip_comments(text):
    """Blanks out comments, keeping string and character literals whole."""
    token = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)

    def blank(m):
        s = m.group(0)
        if s.startswith("/"):
            return "\n" * s.count("\n") or " "
        return s

    return token.sub(blank, text)


def strip_preprocessor(text):
    text = re.sub(r"\\\n", " ", text)
    return "\n".join("" if line.lstrip().startswith("#") else line for line in text.split("\n"))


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


def header_declarations(text, where):
    """Names declared with the export mark in one header's text."""
    names = []
    code = strip_preprocessor(strip_comments(text))
    for statement in re.split(r"[;{}]", code):
        marks = len(re.findall(r"\b" + API_MARK + r"\b", statement))
        if marks == 0:
            continue
        if marks > 1:
            raise CheckError("%s: two declarations run together: %s" % (where, " ".join(statement.split())))
        decl = re.split(r"\b" + API_MARK + r"\b", statement)[1]
        try:
            names.extend(declared_name(decl))
        except CheckError as e:
            raise CheckError("%s: %s" % (where, e))
    return names


def public_declarations(umbrella):
    """(names, problems): declarations of the umbrella header and of every
    header it includes, directly or not, from its own folder tree."""
    root = os.path.dirname(os.path.abspath(umbrella))
    seen, order, todo = set(), [], [os.path.abspath(umbrella)]
    while todo:
        path = todo.pop(0)
        if path in seen:
            continue
        seen.add(path)
        order.append(path)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for inc in re.findall(r'^\s*#\s*include\s*"([^"]+)"', strip_comments(text), re.M):
            for base in (os.path.dirname(path), root):
                candidate = os.path.normpath(os.path.join(base, inc))
                if os.path.isfile(candidate):
                    todo.append(candidate)
                    break
    problems = []
    names = {}
    for path in order:
        with open(path, encoding="utf-8") as f:
            for name in header_declarations(f.read(), os.path.relpath(path, root)):
                names.setdefault(name, os.path.relpath(path, root))
    for dirpath, _, files in os.walk(root):
        for fn in sorted(files):
            path = os.path.join(dirpath, fn)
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


def check(nm_output, umbrella, map_text):
    try:
        declared, problems = public_declarations(umbrella)
        nodes, map_problems = version_script(map_text)
    except CheckError as e:
        return [str(e)]
    return problems + map_problems + compare(dynamic_symbols(nm_output), declared, nodes)


# ---------------------------------------------------------------- self-test

SELF_TEST_HEADERS = {
    "lib.h": '#include "lib/export.h"\n#include "lib/a.h"\n#include "lib/b.h"\n',
    "lib/export.h": "#define VANTOR_API __attribute__((visibility(\"default\")))\n",
    "lib/a.h": """#include "export.h"
/* VANTOR_API int in_a_comment(void); */
// VANTOR_API int in_a_line_comment(void);
typedef struct { int x; } rec_t;
VANTOR_API int plain(const char* s);
VANTOR_API char*
    split_over_lines(char* buf,
                     int size) __attribute__((nonnull(1)));
extern VANTOR_API void* data_first;
VANTOR_API extern const float table[45];
VANTOR_API extern void (*hook)(int reason);
VANTOR_API void (*handler_for(int kind))(int);
#define NOT_A_DECL(x) VANTOR_API int x(void)
""",
    "lib/b.h": '#include "export.h"\nVANTOR_API unsigned int last(void) __attribute__((const));\n',
}
SELF_TEST_NAMES = ["plain", "split_over_lines", "data_first", "table", "hook", "handler_for", "last"]


def self_test():
    def nm_text(names, version="LIB_1.0"):
        return "00000000 A LIB_1.0\n" + "".join(
            "0000%04x T %s%s\n" % (i, n, "@@" + version if version else "") for i, n in enumerate(names))

    def map_text(names):
        return "/* lib */\nLIB_1.0 {\n  global:\n    /* family */\n" + "".join(
            "    %s;\n" % n for n in names) + "  local: *;\n};\n"

    names = SELF_TEST_NAMES
    cases = [
        ("all three agree", names, names, {}, None),
        ("exported, neither listed nor declared", names + ["_Z5extrav"], names, {},
         "exported but not in the version script: _Z5extrav"),
        ("declared, not exported", [n for n in names if n != "table"], [n for n in names if n != "table"], {},
         "declared in lib/a.h but not exported: table"),
        ("listed, not exported", [n for n in names if n != "last"], names, {},
         "in the version script but not exported: last"),
        ("exported and declared, not listed", names, [n for n in names if n != "hook"], {},
         "exported but not in the version script: hook"),
        ("exported and listed, not declared", names + ["hidden_helper"], names + ["hidden_helper"], {},
         "exported but not declared with VANTOR_API: hidden_helper"),
        ("wildcard in the global list", names, names + ["get*"], {}, "not a plain name: get*"),
        ("header left out of the umbrella", names, names, {"lib/c.h": "int c(void);\n"},
         "header not included from lib.h: lib/c.h"),
        ("declaration that cannot be read", names, names, {"lib/b.h": '#include "export.h"\nVANTOR_API int;\n'},
         "cannot read the declaration"),
        ("listed twice", names, names + ["plain"], {}, "listed more than once: plain"),
    ]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for number, (title, exported, listed, extra_headers, expected) in enumerate(cases):
            headers = dict(SELF_TEST_HEADERS)
            headers.update(extra_headers)
            case_dir = os.path.join(tmp, str(number))
            for rel, text in headers.items():
                path = os.path.join(case_dir, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            problems = check(nm_text(exported), os.path.join(case_dir, "lib.h"), map_text(listed))
            ok = not problems if expected is None else any(expected in p for p in problems)
            if not ok:
                failures += 1
                print("self-test failed: %s\n  expected: %s\n  got: %s" % (title, expected or "no problem",
                                                                          problems or "no problem"))
        # Case 0 left a consistent set of headers behind.
        unversioned = check(nm_text(names, version=None), os.path.join(tmp, "0", "lib.h"), map_text(names))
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
    ap.add_argument("--self-test", action="store_true")
    args = ap.parse_args()
    if args.self_test:
        return self_test()
    if not (args.nm and args.library and args.map and args.header):
        ap.error("--nm, --library, --map and --header are needed")
    try:
        nm_output = run_nm(args.nm, args.library)
    except (CheckError, OSError) as e:
        print(e)
        return 1
    with open(args.map, encoding="utf-8") as f:
        problems = check(nm_output, args.header, f.read())
    for p in problems:
        print(p)
    count = len(dynamic_symbols(nm_output))
    print("%d exported names; %s" % (count, "%d problems" % len(problems) if problems else "all listed and declared"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
