#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Quick and silent when everything is present; runs apt-get update only when something is missing.
#
# --windows: then builds the Windows target's libraries from Debian's source packages into
# build/windows-deps/prefix (scripts/windows-deps.sh), skipping those already there.
set -euo pipefail
windows=0
for arg in "$@"; do
    case "$arg" in
    --windows) windows=1 ;;
    *)
        echo "usage: $0 [--windows]" >&2
        exit 2
        ;;
    esac
done

packages=(
    # toolchain
    build-essential cmake ninja-build clang clang-format libclang-rt-14-dev pkg-config git
    # window layer and GUI
    libsdl2-dev libx11-dev libimgui-dev
    # GPU layer: loader, headers, Mesa's software driver, validation, shader compiler
    libvulkan-dev mesa-vulkan-drivers vulkan-validationlayers vulkan-tools glslang-tools glslang-dev spirv-tools
    # the frame debugger users reach for (a test captures a frame with it)
    renderdoccmd
    # image loading
    libpng-dev zlib1g-dev libjpeg62-turbo-dev
    # model loading: glTF 2.0 (tinygltf, with the JSON library it is built on) and OBJ
    libtinygltf-dev nlohmann-json3-dev libtinyobjloader-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    # the soak counts frames on the X server (DAMAGE)
    libxdamage-dev
    # window tests and screenshots
    xvfb xauth xdotool x11-utils imagemagick
    # the bench's frame-time chart (tools/bench/plot.py)
    python3-matplotlib
    # the Windows target: MinGW-w64 (the -posix compilers have std::thread), Wine to run it,
    # and what unpacks Debian's source packages of its libraries
    mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64 wine dpkg-dev bzip2 xz-utils
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "setup: installing ${missing[*]}" >&2
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ "$windows" -eq 1 ]; then
    exec "$(dirname "$0")/windows-deps.sh"
fi
