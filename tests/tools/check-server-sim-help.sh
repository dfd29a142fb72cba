#!/usr/bin/env bash
# quellarion-server-sim --help prints its usage on standard output and exits 0:
# the demo account and robot it serves (as simulator/server/DemoData.h defines
# them), and that its --http mode is not one the kit can use.
set -euo pipefail
sim=$1
demo_data=$2
fail() { echo "$*" >&2; exit 1; }

value() { sed -nE "s/.*$1 = \"([^\"]*)\".*/\1/p" "$demo_data"; }
email=$(value kEmail)
password=$(value kPassword)
serial=$(value kSerialNumber)
motor_unit=$(value kMotorUnit)
[ -n "$email" ] && [ -n "$password" ] && [ -n "$serial" ] && [ -n "$motor_unit" ] ||
    fail "cannot read the demo data from $demo_data"

for flag in --help -h; do
    set +e
    out=$("$sim" "$flag" 2>/dev/null)
    status=$?
    set -e
    [ "$status" -eq 0 ] || fail "$flag exited $status"
    for needed in "$email" "$password" "$serial" "$motor_unit" "https://" "--http" "--port N"; do
        grep -qF -- "$needed" <<<"$out" || fail "$flag does not mention $needed:"$'\n'"$out"
    done
done

# An unknown option still gets the usage, on standard error, with status 2.
set +e
err=$("$sim" --frobnicate 2>&1 >/dev/null)
status=$?
set -e
[ "$status" -eq 2 ] || fail "an unknown option exited $status"
grep -q "^usage: quellarion-server-sim" <<<"$err" || fail "an unknown option said: $err"
