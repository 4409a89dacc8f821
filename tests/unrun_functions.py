#!/usr/bin/env python3
"""Fails when a test function of a suite is run by no ctest entry.

usage: unrun_functions.py CTEST BUILD_DIR SUITES_FILE

SUITES_FILE lists the suites' executables, one a line. An entry runs a suite when the suite's
executable is among its command's words (behind wrappers such as isolated.sh and on_xvfb.sh,
which pass it on with its arguments). With no function named, the entry runs the whole suite;
otherwise it runs the functions it names ("name", or "name:tag" for one data row). A function
named only by rows is run whole when every one of its rows is named.
"""
import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# QtTest's (and QGuiApplication's) options that take the next word as their value.
OPTIONS_WITH_VALUE = {"-o", "-maxwarnings", "-eventdelay", "-keydelay", "-mousedelay", "-iterations",
                      "-median", "-minimumvalue", "-minimumtotal", "-seed", "-perfcounter", "-platform"}
# Listing a suite starts a GUI application without a display; it runs nothing of the suite.
LIST_TIMEOUT_S = 120


def entries(ctest, build):
    """The commands of the enabled ctest entries."""
    shown = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, capture_output=True, text=True,
                           check=True)
    for test in json.loads(shown.stdout)["tests"]:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        if props.get("DISABLED") is True:
            continue
        yield test["name"], test.get("command") or [], props


def named(args):
    """The functions and rows the arguments name; empty when they name none (the whole suite)."""
    names, skip = [], False
    for a in args:
        if skip:
            skip = False
        elif a.startswith("-"):
            skip = a in OPTIONS_WITH_VALUE
        else:
            names.append(a)
    return names


def listing(suite, option, env):
    """What `suite option` prints, line by line; a suite that cannot list itself is an error."""
    done = subprocess.run([suite, option], capture_output=True, text=True, env=env, timeout=LIST_TIMEOUT_S)
    if done.returncode != 0:
        raise RuntimeError("%s %s ended with %d:\n%s" % (suite, option, done.returncode, done.stderr))
    return [line for line in done.stdout.splitlines() if line.strip()]


def functions(suite, env):
    return [line.strip()[:-2] for line in listing(suite, "-functions", env) if line.strip().endswith("()")]


def rows(suite, env):
    """{function: set of its data rows}; a line is "Class function row" (the row may hold spaces)."""
    out = {}
    for line in listing(suite, "-datatags", env):
        parts = line.split(" ", 2)
        if len(parts) == 3:
            out.setdefault(parts[1], set()).add(parts[2])
    return out


def unrun(suite, names, env):
    """The functions (or "function:row") of the suite that the names leave out."""
    whole = {n for n in names if ":" not in n}
    by_row = {}
    for n in names:
        if ":" in n:
            f, row = n.split(":", 1)
            by_row.setdefault(f, set()).add(row)
    left = [f for f in functions(suite, env) if f not in whole]
    all_rows = rows(suite, env) if any(f in by_row for f in left) else {}
    missing = []
    for f in left:
        if f not in by_row:
            missing.append(f)
        else:
            missing += ["%s:%s" % (f, r) for r in sorted(all_rows.get(f, set()) - by_row[f])]
    return missing


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    ctest, build, suites_file = sys.argv[1:]
    with open(suites_file) as f:
        suites = {os.path.realpath(line.strip()) for line in f if line.strip()}

    whole, names = set(), {s: [] for s in suites}
    for _name, command, _props in entries(ctest, build):
        for i, word in enumerate(command):
            suite = os.path.realpath(word) if os.path.isabs(word) else None
            if suite in suites:
                these = named(command[i + 1:])
                if these:
                    names[suite] += these
                else:
                    whole.add(suite)
                break

    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    partly = sorted(s for s in suites if s not in whole)
    with ThreadPoolExecutor(max_workers=4) as pool:
        found = dict(zip(partly, pool.map(lambda s: unrun(s, names[s], env), partly)))
    missing = ["%s %s" % (os.path.basename(s), f) for s in partly for f in found[s]]
    for m in missing:
        print("run by no ctest entry: " + m)
    print("%d suites: %d run whole, %d by the functions they name; %d functions or rows left out"
          % (len(suites), len(whole), len(partly), len(missing)))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
