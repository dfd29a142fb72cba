#!/usr/bin/env python3
"""Starts a program, waits until it runs the child processes named with
--expect, kills it with SIGKILL and checks that none of the processes it had
started (children and their children) outlives it.

usage: check-killed-leaves-no-child.py [--expect NAME]... [--bound SECONDS] -- PROGRAM [ARG]...
"""
import argparse
import ctypes
import os
import signal
import subprocess
import sys
import tempfile
import time

PR_SET_PDEATHSIG = 1


def die_with_this_script():
    # The program under test goes with this script, whatever ends the script.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def processes():
    """pid -> (parent pid, state, start time, name) of every process."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        table[int(entry)] = (int(fields[1]), fields[0], fields[19], name)
    return table


def descendants(root):
    table = processes()
    found = {}
    frontier = [root]
    while frontier:
        parent = frontier.pop()
        for pid, (ppid, state, start, name) in table.items():
            if ppid == parent and pid not in found:
                found[pid] = (start, name)
                frontier.append(pid)
    return found


def alive(pid, start):
    """Still running: present, not a zombie, and not a new process on a reused pid."""
    entry = processes().get(pid)
    return entry is not None and entry[1] not in ("Z", "X") and entry[2] == start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--expect", action="append", default=[],
                        help="a child's process name to wait for before the kill")
    parser.add_argument("--bound", type=float, default=120,
                        help="seconds to wait for the children to start")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no program given")

    with tempfile.TemporaryFile(mode="w+") as log:
        program = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT, preexec_fn=die_with_this_script)
        deadline = time.monotonic() + args.bound
        children = {}
        while True:
            children = descendants(program.pid)
            names = {name for _, name in children.values()}
            if all(expected in names for expected in args.expect):
                break
            if program.poll() is not None or time.monotonic() > deadline:
                program.kill()
                program.wait()
                log.seek(0)
                sys.stderr.write(log.read()[-4000:])
                print(f"{command[0]} {'ended' if program.returncode is not None else 'ran'} "
                      f"without starting {', '.join(args.expect)} (it had: {sorted(names)})",
                      file=sys.stderr)
                return 1
            time.sleep(0.05)

        program.send_signal(signal.SIGKILL)
        program.wait()
        listing = ", ".join(f"{name} ({pid})" for pid, (_, name) in sorted(children.items()))
        print(f"killed {command[0]} ({program.pid}) while it ran: {listing}")

        # Each must end; a slow machine may take longer, never change the outcome.
        deadline = time.monotonic() + 30
        left = dict(children)
        while left and time.monotonic() < deadline:
            left = {pid: v for pid, v in left.items() if alive(pid, v[0])}
            time.sleep(0.05)
        for pid, (start, _) in left.items():
            if alive(pid, start):
                os.kill(pid, signal.SIGKILL)  # clean up after the fault
        if left:
            survivors = ", ".join(f"{name} ({pid})" for pid, (_, name) in sorted(left.items()))
            print(f"outlived {command[0]}: {survivors}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
