#!/usr/bin/env python3
"""Sets one key of a settings INI file, leaving every other line as it is.

Usage: set_ini_value.py FILE GROUP KEY VALUE
The file and its folder are created when missing. Values are written plainly, which suits
the paths and names the run script sets.
"""
import os
import sys


def set_value(lines, group, key, value):
    header = "[%s]" % group
    out, in_group, done = [], False, False
    for line in lines:
        stripped = line.strip()
        if stripped.startswith("[") and stripped.endswith("]"):
            if in_group and not done:
                out.append("%s=%s" % (key, value))
                done = True
            in_group = stripped == header
        elif in_group and stripped.split("=", 1)[0].strip() == key:
            if not done:
                out.append("%s=%s" % (key, value))
                done = True
            continue
        out.append(line)
    if not done:
        if not in_group:
            if out and out[-1].strip():
                out.append("")
            out.append(header)
        out.append("%s=%s" % (key, value))
    return out


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    path, group, key, value = argv[1:]
    lines = []
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(set_value(lines, group, key, value)) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
