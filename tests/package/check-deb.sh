#!/usr/bin/env bash
# Builds the Debian package of a build and checks it: its name, version and
# architecture; that it holds the library (with its soname links), every
# public header, the CMake package, the pkg-config file, the tools built, the
# change log and, when built, the API reference, all under /usr and stripped,
# and nothing of the tests; that its Depends names the package of every
# shared library its programs load; and that hosts build against it as
# extracted (check-host-builds.sh).
#   check-deb.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "package: $*" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build_dir/CMakeCache.txt"
major=${version%%.*}
arch=$(dpkg --print-architecture)

rm -f "$build_dir"/package/quellarion-sdk_*.deb
cmake --build "$build_dir" --target package >"$build_dir/package.log" 2>&1 ||
    { tail -n 40 "$build_dir/package.log" >&2; fail "cpack failed (log: $build_dir/package.log)"; }
deb="$build_dir/package/quellarion-sdk_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quellarion-sdk ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)

# What it holds, as paths without the leading "./".
contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||; s|/$||')
expected=(
    "usr/lib/libquellarion.so.$version" "usr/lib/libquellarion.so.$major" usr/lib/libquellarion.so
    usr/lib/pkgconfig/quellarion.pc
    usr/lib/cmake/QuellarionSDK/QuellarionSDKConfig.cmake
    usr/lib/cmake/QuellarionSDK/QuellarionSDKConfigVersion.cmake
    usr/lib/cmake/QuellarionSDK/QuellarionSDKTargets.cmake
    usr/include/quellarion/QuellarionExport.h
    usr/share/doc/quellarion/CHANGELOG.md
)
for header in "$source_dir"/include/quellarion/*.h; do
    expected+=("usr/include/quellarion/$(basename "$header")")
done
[ -x "$build_dir/tools/frame/quellarion-frame" ] && expected+=(usr/bin/quellarion-frame)
[ -x "$build_dir/simulator/server/quellarion-server-sim" ] && expected+=(usr/bin/quellarion-server-sim)
[ -f "$build_dir/docs/html/index.html" ] && expected+=(usr/share/doc/quellarion/html/index.html)
for path in "${expected[@]}"; do
    grep -qxF "$path" <<<"$contents" || fail "$path is missing"
done
outside=$(grep -v '^usr\(/\|$\)' <<<"$contents" | grep -v '^$' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
tests=$(grep -v '^usr/share/doc/' <<<"$contents" |
        grep -iE 'gtest|gmock|testing|/tests?/|fuzz|bench|host_app|example' || true)
[ -z "$tests" ] || fail "test or example files: $tests"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

# The programs and the library: stripped, and every library they load is
# either in the package or named in Depends by the package that holds it.
soname=$(readelf -d "$root/usr/lib/libquellarion.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libquellarion.so.$major" ] || fail "the library's soname is '$soname'"
elves=("$root/usr/lib/libquellarion.so.$version")
for tool in "$root"/usr/bin/*; do
    [ -f "$tool" ] && elves+=("$tool")
done
depends_names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/[[:space:]]//g' | grep -v '^$' | sort -u)
# The system's libraries of this machine's architecture first.
libraries=$(ldconfig -p | awk '/=>/ && /x86-64|AArch64|64bit/' ; ldconfig -p | awk '/=>/')
for elf in "${elves[@]}"; do
    file -b "$elf" | grep -q ', stripped' || fail "${elf#"$root"/} is not stripped"
    for needed in $(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        [ -e "$root/usr/lib/$needed" ] && continue
        path=$(awk -v lib="$needed" '$1 == lib && !found {print $NF; found = 1}' <<<"$libraries")
        [ -n "$path" ] || fail "cannot find $needed, which ${elf#"$root"/} loads"
        # dpkg knows a library by the path its package installed (/lib or /usr/lib).
        owner=$(dpkg -S "$path" "$(readlink -f "$path")" 2>/dev/null | awk -F: 'NR == 1 {print $1}' || true)
        [ -n "$owner" ] || fail "no Debian package holds $path ($needed)"
        grep -qxF "$owner" <<<"$depends_names" ||
            fail "Depends lacks $owner, whose $needed ${elf#"$root"/} loads (Depends: $depends)"
    done
done

# The extracted tree works as it lies: the stripped library still exports
# the public interface, the tools run, and hosts build against it.
bash "$here/check-exports.sh" "$root/usr/lib/libquellarion.so.$version" "$source_dir/include"
if [ -x "$root/usr/bin/quellarion-frame" ]; then
    "$root/usr/bin/quellarion-frame" --help >/dev/null || fail "quellarion-frame --help failed"
fi
bash "$here/check-host-builds.sh" "$root/usr" "$source_dir"
echo "$(basename "$deb"): ${#expected[@]} expected files, Depends: $depends"
