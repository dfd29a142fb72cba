#!/usr/bin/env python3
"""Fails when an #include of the kit's sources points up the layer order.

The layers, lowest first: the vocabulary (foundation/vocabulary: Value, its
JSON form, UTF-8), platform, foundation, model, protocol, account, ble, cloud,
controller, sdk. A file may include its own layer and the layers below it. The
public headers (include/quellarion/) are the host's: every layer from
foundation up may include them; the vocabulary and the platform layers only
the vocabulary's own public headers (Value.h, StatusDictionary.h). The public
headers include nothing but each other.

Usage: check-layers.py <source root> [<public include root>]
"""
import os
import re
import sys

ORDER = ["vocabulary", "platform", "foundation", "model", "protocol", "account", "ble", "cloud",
         "controller", "sdk"]
RANK = {name: i for i, name in enumerate(ORDER)}
PUBLIC_VOCABULARY = {"quellarion/Value.h", "quellarion/StatusDictionary.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(path):
    """The layer of a path relative to the source root, or None."""
    parts = path.replace(os.sep, "/").split("/")
    if parts[:2] == ["foundation", "vocabulary"]:
        return "vocabulary"
    return parts[0] if parts[0] in RANK else None


def check_file(full, rel, problems):
    own = layer_of(rel)
    with open(full, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            where = f"{rel}:{number}: includes \"{target}\""
            if target.startswith("quellarion/"):
                if RANK[own] < RANK["foundation"] and target not in PUBLIC_VOCABULARY:
                    problems.append(f"{where}: only the vocabulary's public headers may be used here")
                continue
            theirs = layer_of(target)
            if theirs is None:
                # Generated or local headers (platform/Version.h lives in the build tree).
                continue
            if RANK[theirs] > RANK[own]:
                problems.append(f"{where}: {own} may not include {theirs}, which lies above it")


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    root = argv[1]
    problems = []
    for dirpath, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".hpp", ".in")):
                continue
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root)
            if layer_of(rel) is None:
                problems.append(f"{rel}: not in any layer of the kit")
                continue
            check_file(full, rel, problems)
    if len(argv) > 2:
        public = argv[2]
        for dirpath, _, files in os.walk(public):
            for name in sorted(files):
                full = os.path.join(dirpath, name)
                with open(full, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and not m.group(1).startswith("quellarion/"):
                            problems.append(f"{os.path.relpath(full, public)}:{number}: a public header "
                                            f"includes \"{m.group(1)}\" from inside the kit")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) against the layer order")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
