#!/usr/bin/env bash
# An application built as a user builds one: the project installed into a fresh prefix, then
# examples/hello and a folder made by scripts/new-app.sh each configured in an empty build folder
# with find_package(isles), built, and run headless from that folder. Each run must end with
# status 0, a clean validation count and a picture that is not one flat colour.
#
#   apps-build-against-the-package.sh <isles build dir> <isles source dir>
set -euo pipefail
build="$1"
source="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/isles-package.XXXXXX")"
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
test -x "$work/prefix/bin/isles-shaderc"
test -f "$work/prefix/lib/cmake/isles/islesConfig.cmake"
test -f "$work/prefix/include/isles/framework/BaseApplication.h"

# Configures, builds and runs one application folder; $1 its source, $2 its program.
build_and_run() {
    local app="$1" program="$2" out="$work/build-$2"
    # A compiler launcher the outer build may use is the user's choice, not the package's.
    cmake -S "$app" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_PREFIX_PATH="$work/prefix" >"$out.configure.log" 2>&1 ||
        { cat "$out.configure.log"; return 1; }
    cmake --build "$out" >"$out.build.log" 2>&1 || { cat "$out.build.log"; return 1; }
    test -f "$out/shader-sources.txt"
    grep -q "lit_ps.cso" "$out/shader-sources.txt"
    (cd "$out" && "./$program" --frames 3 --screenshot shot.png >"$out.run.log" 2>&1) ||
        { cat "$out.run.log"; return 1; }
    grep -q "validation messages: 0" "$out.run.log"
    # Many colours: the lit sphere and the checkered plane, not a cleared target.
    local colours
    colours="$(convert "$out/shot.png" -format '%k' info:)"
    if [ "$colours" -lt 50 ]; then
        echo "package: $program's picture has only $colours colours" >&2
        return 1
    fi
    echo "package: $program built against the package and ran headless ($colours colours)"
}

build_and_run "$source/examples/hello" isles-hello
"$source/scripts/new-app.sh" my-app "$work/my-app" >/dev/null
build_and_run "$work/my-app" my-app
