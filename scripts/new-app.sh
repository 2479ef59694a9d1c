#!/usr/bin/env bash
# Makes a new application on isles from the template (examples/hello):
#
#   scripts/new-app.sh NAME DIR
#
# DIR (new, or an empty folder) receives the template's files with the program named NAME and
# its application class <Name>App (garden: GardenApp, my-app: MyApp), and a CMakeLists.txt that finds an installed isles:
#
#   cmake --install build/default --prefix ~/isles          # once, from this repository
#   cmake -S DIR -B DIR/build -G Ninja -DCMAKE_PREFIX_PATH=~/isles
#   cmake --build DIR/build && (cd DIR/build && ./NAME)
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $0 NAME DIR" >&2
    exit 2
fi
name="$1"
dir="$2"
# The name becomes a program, a CMake project and (capitalised) a C++ class.
if ! [[ "$name" =~ ^[A-Za-z][A-Za-z0-9_-]{0,63}$ ]]; then
    echo "new-app: '$name' is not a usable name: a letter, then letters, digits, '-' or '_'" >&2
    exit 2
fi
if [ -e "$dir" ] && [ -n "$(ls -A "$dir" 2>/dev/null)" ]; then
    echo "new-app: $dir exists and is not empty" >&2
    exit 1
fi
template="$(cd "$(dirname "$0")/../examples/hello" && pwd)"

# garden -> GardenApp, my-app -> MyApp: the class is <Name>App.
class="$(echo "$name" | sed -E 's/(^|[-_])([a-zA-Z0-9])/\U\2/g')"
[[ "$class" == *App ]] || class="${class}App"
project="$(echo "$name" | tr -- '-' '_')"

mkdir -p "$dir/res"
cp "$template"/res/* "$dir/res/"
cp "$template"/LitShader.h "$template"/LitShader.cpp "$template"/lit_vs.hlsl \
    "$template"/lit_ps.hlsl "$dir/"
rename() { sed -e "s/HelloApp/$class/g" -e "s/isles-hello/$name/g" -e "s/isles_hello/$project/g"; }
rename <"$template/HelloApp.h" >"$dir/$class.h"
rename <"$template/HelloApp.cpp" >"$dir/$class.cpp"
rename <"$template/main.cpp" >"$dir/main.cpp"
rename <"$template/CMakeLists.txt" |
    sed -e "s/HelloApp.cpp/$class.cpp/" \
        -e "s|^# $name: the template application.*|# $name: an application on isles, made from its template (examples/hello).|" \
        -e "s|^# installed isles (cmake -S examples/hello.*|# Build it against an installed isles: cmake -S . -B build -DCMAKE_PREFIX_PATH=<prefix>|" \
        >"$dir/CMakeLists.txt"
echo "new-app: $dir holds $name (class $class); build it against an installed isles:"
echo "  cmake -S $dir -B $dir/build -G Ninja -DCMAKE_PREFIX_PATH=<isles prefix>"
echo "  cmake --build $dir/build && (cd $dir/build && ./$name)"
