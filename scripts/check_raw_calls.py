#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fails when code of the daemon or the library touches the outside world
without the home in common/: opening files (fopen, open), starting programs
(popen, system, fork, exec*), signalling (kill), blocking locks (F_SETLKW),
shared memory, or curl writing its answer to a named path (-o). Each raw call
that stays needs a line in raw_calls.allow: "<path> <call> <why it is safe>".

    check_raw_calls.py [--root DIR]     check the tree
    check_raw_calls.py --self-test      show that the check finds what it must
"""
import argparse
import os
import re
import sys
import tempfile

SCANNED = ("daemon", "libshared")
CALLS = {
    "fopen": re.compile(r"(?<![\w.>])(?:std::)?fopen\s*\("),
    "open": re.compile(r"(?<![\w.>])(?:::)?open\s*\("),
    "popen": re.compile(r"(?<![\w.>])(?:::)?popen\s*\("),
    "system": re.compile(r"(?<![\w.>])(?:std::|::)?system\s*\("),
    "kill": re.compile(r"(?<![\w.>])(?:::)?kill\s*\("),
    "fork": re.compile(r"(?<![\w.>])(?:::)?v?fork\s*\("),
    "exec": re.compile(r"(?<![\w.>])(?:::)?exec(?:l|lp|le|v|vp|ve|vpe)\s*\("),
    "F_SETLKW": re.compile(r"\bF_SETLKW\b"),
    "shmget": re.compile(r"(?<![\w.>])(?:::)?shmget\s*\("),
}
CURL = re.compile(r'"curl"')
CURL_OUTPUT = re.compile(r'"(?:-o|--output)"')


def strip_comments(text):
    """The code with comments and string contents blanked, line numbers kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * max(0, j - i - 1) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def findings(root):
    found = []
    for top in SCANNED:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h", ".c")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                code = strip_comments(text)
                for number, line in enumerate(code.splitlines(), 1):
                    for call, pattern in CALLS.items():
                        if pattern.search(line):
                            found.append((rel, call, number))
                if CURL.search(text):
                    for number, line in enumerate(text.splitlines(), 1):
                        if CURL_OUTPUT.search(line) and not line.lstrip().startswith("//"):
                            found.append((rel, "curl-o", number))
    return found


def read_allowed(path):
    allowed = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, 2)
            if len(parts) < 3:
                raise SystemExit(f"{path}:{number}: needs '<path> <call> <why it is safe>'")
            allowed[(parts[0], parts[1])] = False
    return allowed


def check(root, allow_path):
    allowed = read_allowed(allow_path)
    bad = []
    for rel, call, number in findings(root):
        if (rel, call) in allowed:
            allowed[(rel, call)] = True
        else:
            bad.append(f"{rel}:{number}: raw {call} outside common/ (use the home there, or allow it with a reason)")
    stale = [f"{allow_path}: {rel} {call} is allowed but no longer used" for (rel, call), used in allowed.items()
             if not used]
    for line in bad + stale:
        print(line)
    return 1 if bad or stale else 0


def self_test():
    cases = [
        ("FILE* f = fopen(p, \"r\");", "fopen"),
        ("vs::UniqueFd fd(::open(p, O_RDONLY));", "open"),
        ("return std::system(cmd);", "system"),
        ("kill(pid, SIGUSR2);", "kill"),
        ("fcntl(fd, F_SETLKW, &fl);", "F_SETLKW"),
        ("pid_t p = fork();", "fork"),
        ("execve(path, argv, env);", "exec"),
        ("popen(cmd, \"r\")", "popen"),
    ]
    clean = [
        "vs::UniqueFd fd = vs::open_input_fd(p);",
        "// fopen(p) in a comment",
        "const char* text = \"kill(1)\";",
        "lock.open(path);",
        "signal_pid_file(p, \"openvpn\", SIGUSR2);",
    ]
    failures = 0
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "daemon"))
        allow = os.path.join(root, "allow")
        open(allow, "w").close()
        for text, call in cases:
            with open(os.path.join(root, "daemon", "x.cpp"), "w") as f:
                f.write(text + "\n")
            got = [c for _, c, _ in findings(root)]
            if got != [call]:
                print(f"self-test: {text!r} gave {got}, not [{call!r}]")
                failures += 1
        for text in clean:
            with open(os.path.join(root, "daemon", "x.cpp"), "w") as f:
                f.write(text + "\n")
            got = findings(root)
            if got:
                print(f"self-test: {text!r} was flagged: {got}")
                failures += 1
        with open(os.path.join(root, "daemon", "x.cpp"), "w") as f:
            f.write('const char* argv[] = {"curl", "-s",\n  "-o", path, nullptr};\n')
        if [c for _, c, _ in findings(root)] != ["curl-o"]:
            print("self-test: curl -o was not found")
            failures += 1
        with open(allow, "w") as f:
            f.write("daemon/x.cpp curl-o the path is in a directory of ours\n")
        if check(root, allow) != 0:
            failures += 1
        with open(os.path.join(root, "daemon", "x.cpp"), "w") as f:
            f.write("int x;\n")
        if check(root, allow) == 0:
            print("self-test: a stale allowance was not reported")
            failures += 1
    print("self-test:", "failed" if failures else "passed")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    root = os.path.abspath(args.root)
    return check(root, os.path.join(root, "scripts", "raw_calls.allow"))


if __name__ == "__main__":
    sys.exit(main())
