#!/usr/bin/env bash
# quellarion-server-sim refuses a port that is not a number and a port that is
# taken, and serves on a free one until SIGTERM.
set -euo pipefail
sim=$1
fail() { echo "$*" >&2; exit 1; }

for bad in abc 0 70000 12x -5 ""; do
    set +e
    err=$("$sim" --http --port "$bad" 2>&1 >/dev/null)
    status=$?
    set -e
    [ "$status" -eq 2 ] || fail "--port '$bad' exited $status"
    grep -q "not a port number" <<<"$err" || fail "--port '$bad' said: $err"
done

# Hold a port, then ask for it. What runs in the background dies with this
# script, also when it is killed (setpriv --pdeathsig).
holder=$(mktemp)
setpriv --pdeathsig KILL python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen()
print(s.getsockname()[1], flush=True)
time.sleep(30)
' >"$holder" &
holder_pid=$!
trap 'kill $holder_pid 2>/dev/null || true; rm -f "$holder"' EXIT
for _ in $(seq 50); do [ -s "$holder" ] && break; sleep 0.1; done
port=$(head -1 "$holder")
[ -n "$port" ] || fail "could not hold a port"
set +e
err=$(timeout 10 "$sim" --http --port "$port" 2>&1 >/dev/null)
status=$?
set -e
[ "$status" -eq 1 ] || fail "a taken port exited $status"
grep -q "in use" <<<"$err" || fail "a taken port said: $err"

# A free port: it listens. A second simulator asked for the port the first
# one holds is refused (two listeners on one port would share its connections
# at random), and the first one stops on SIGTERM.
out=$(mktemp)
scratch=$(mktemp -d)
setpriv --pdeathsig KILL "$sim" --http >"$out" &
sim_pid=$!
trap 'kill $holder_pid $sim_pid 2>/dev/null || true; rm -rf "$holder" "$out" "$scratch"' EXIT
for _ in $(seq 100); do grep -q "^listening" "$out" && break; sleep 0.1; done
grep -q "^listening http://127.0.0.1:" "$out" || fail "no listening line"
sim_port=$(sed -n 's|^listening http://127.0.0.1:\([0-9]*\)$|\1|p' "$out")
for mode in --http ""; do
    set +e
    second=$(timeout 20 "$sim" $mode --cert-dir "$scratch" --port "$sim_port" 2>&1)
    status=$?
    set -e
    [ "$status" -eq 1 ] || fail "a port another simulator holds exited $status (${mode:-https}): $second"
    grep -q "in use" <<<"$second" || fail "a port another simulator holds said: $second"
    ! grep -q "^listening" <<<"$second" || fail "the second simulator listened too: $second"
done
kill -TERM $sim_pid
wait $sim_pid || fail "SIGTERM did not stop it cleanly"
