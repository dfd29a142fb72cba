#!/usr/bin/env bash
# Fails when the shared library exports anything but the public interface:
# the members of the classes that include/quellarion/ marks QUELLARION_EXPORT,
# the free functions it marks so, and the two C version symbols. An internal
# symbol (quellarion::detail, ::platform, ::testing, ::sim, ::app, a layer's
# class, a standard-library copy) fails the test.
set -euo pipefail
library=$1
include_dir=$2

symbols=$(nm -DC --defined-only "$library" | cut -d' ' -f3-)
if [[ -z "$symbols" ]]; then
    echo "no symbols exported by $library" >&2
    exit 1
fi

# The public names, read from the headers.
classes=$(grep -hoE 'class QUELLARION_EXPORT [A-Za-z_][A-Za-z0-9_]*' "$include_dir"/quellarion/*.h |
          awk '{print $3}' | sort -u | paste -sd'|')
functions=$(grep -hE '^QUELLARION_EXPORT [^(]*\(' "$include_dir"/quellarion/*.h |
            sed -E 's/\(.*//' | awk '{print $NF}' | sed 's/^[*&]*//' | sort -u | paste -sd'|')
c_symbols=$(grep -hoE 'QUELLARION_EXPORT extern [^;]*' "$include_dir"/quellarion/*.h |
            sed -E 's/\[.*//' | awk '{print $NF}' | sort -u | paste -sd'|')
if [[ -z "$classes" || -z "$functions" || -z "$c_symbols" ]]; then
    echo "cannot read the public names from $include_dir" >&2
    exit 1
fi
allowed="^(quellarion::($classes)::|quellarion::($functions)(\\[abi:cxx11\\])?\\(|($c_symbols)\$)"

status=0
internal=$(grep -E 'quellarion::(detail|platform|testing|sim|app)::' <<<"$symbols" || true)
if [[ -n "$internal" ]]; then
    echo "internal namespaces exported:" >&2
    echo "$internal" >&2
    status=1
fi
others=$(grep -vE "$allowed" <<<"$symbols" || true)
if [[ -n "$others" ]]; then
    echo "exported but not part of the public interface:" >&2
    echo "$others" >&2
    status=1
fi
# And the public interface is there.
for needed in 'quellarion::QuellarionApp::configure()' 'quellarion::Value::json[abi:cxx11]() const' \
              'QuellarionIoTSDKVersionNumber'; do
    if ! grep -qxF "$needed" <<<"$symbols"; then
        echo "missing from the exports: $needed" >&2
        status=1
    fi
done
exit $status
