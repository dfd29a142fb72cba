#!/usr/bin/env python3
"""Fails when the kit's sources write a log line other than through KIT_LOG.

KIT_LOG (foundation/SDKLogger.h) evaluates its argument only while the debug
switch is on, so a line nobody reads builds no text. A direct call of
SDKLogger::printLog builds its text first and is refused here; the logger's own
files are the exception.

Usage: check-logging.py <source root>
"""
import os
import re
import sys

DIRECT = re.compile(r"\bSDKLogger\s*::\s*printLog\s*\(")
OWN = {os.path.join("foundation", "SDKLogger.h"), os.path.join("foundation", "SDKLogger.cpp")}


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    root = argv[1]
    problems = []
    for dirpath, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".hpp")):
                continue
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root)
            if rel in OWN:
                continue
            with open(full, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    if DIRECT.search(line):
                        problems.append(f"{rel}:{number}: logs through SDKLogger::printLog; "
                                        "use KIT_LOG, which builds no text while logging is off")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} log call(s) that build their text while logging is off")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
