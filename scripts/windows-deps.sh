#!/usr/bin/env bash
# Builds the libraries of the Windows target with MinGW-w64 from Debian's own source packages,
# at the versions the Linux build uses, into build/windows-deps/prefix (include/, lib/,
# lib/cmake, lib/pkgconfig, bin/*.dll). Sources and build trees go to build/windows-deps/src.
# A library already in the prefix is skipped. Run by `scripts/setup.sh --windows`, after the
# packages are installed.
#
# The source-package entries are derived from the machine's own Debian package sources
# (/etc/apt/sources.list.d/debian.sources or /etc/apt/sources.list) and kept in a private apt
# state under build/windows-deps/apt: the system's apt configuration is left as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps="${ISLES_WINDOWS_DEPS:-$root/build/windows-deps}"
prefix="$deps/prefix"
src="$deps/src"
apt_dir="$deps/apt"
jobs="${ISLES_JOBS:-2}"
triple=x86_64-w64-mingw32
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

log() { echo "windows-deps: $*" >&2; }

# The machine's Debian entries as source-package entries.
deb_src_entries() {
    local sources=/etc/apt/sources.list.d/debian.sources
    if [ -r "$sources" ]; then
        awk 'BEGIN { RS = ""; ORS = "\n" }
             /(^|\n)Types:[^\n]*deb/ {
                 n = split($0, lines, "\n")
                 for (i = 1; i <= n; i++) {
                     if (lines[i] ~ /^#/) continue
                     if (lines[i] ~ /^Types:/) lines[i] = "Types: deb-src"
                     print lines[i]
                 }
                 print ""
             }' "$sources" >"$apt_dir/sources.d/debian-src.sources"
    elif [ -r /etc/apt/sources.list ]; then
        sed -n -E 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' /etc/apt/sources.list \
            >"$apt_dir/sources.d/debian-src.list"
    else
        log "no Debian package sources found on this machine"
        exit 1
    fi
}

apt_opts=()
apt_prepare() {
    [ ${#apt_opts[@]} -gt 0 ] && return
    mkdir -p "$apt_dir/sources.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    rm -f "$apt_dir"/sources.d/*
    deb_src_entries
    apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources.d"
        -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
        -o APT::Sandbox::User=root)
    log "reading the source-package lists"
    apt-get "${apt_opts[@]}" -qq update
}

# fetch <source package> <Linux package whose version to match>: unpacks the source package
# into $src/<source package>/ and sets $dir to the unpacked directory. The Linux package's exact
# version comes first; when the archive no longer has it, the newest revision of the same
# upstream version.
fetch() {
    local package=$1 linux=$2 want upstream candidates version
    want=$(dpkg-query -W -f='${source:Version}' "$linux")
    upstream=${want#*:}
    upstream=${upstream%-*}
    dir="$src/$package"
    rm -rf "$dir"
    mkdir -p "$dir"
    apt_prepare
    candidates=$(apt-cache "${apt_opts[@]}" showsrc --only-source "$package" |
        awk '/^Version:/ { print $2 }' | sort -u -r -V)
    for version in "$want" $candidates; do
        local u=${version#*:}
        [ "${u%-*}" = "$upstream" ] || continue
        if (cd "$dir" && apt-get "${apt_opts[@]}" -qq source "$package=$version" \
            >"$dir/fetch.log" 2>&1); then
            log "$package $version (Linux: $want)"
            dir=$(find "$dir" -mindepth 1 -maxdepth 1 -type d -print -quit)
            return
        fi
        rm -rf "${dir:?}"/*
    done
    log "no source of $package $upstream could be fetched (Linux has $want)"
    exit 1
}

# cmake_build <source dir> <build dir> <cmake options...>
cmake_build() {
    local source=$1 build=$2
    shift 2
    cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DISLES_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$build.configure.log"
    cmake --build "$build" -- -j"$jobs" >"$build.build.log"
    cmake --install "$build" >"$build.install.log"
}

# zlib's own Windows build files are not in Debian's source; its fifteen C files make one DLL,
# named as Windows programs expect (zlib1.dll), with an import library that CMake's FindZLIB
# finds (libz.dll.a).
build_zlib() {
    [ -e "$prefix/bin/zlib1.dll" ] && return
    local dir build objects=()
    fetch zlib zlib1g-dev
    build="$src/zlib/build"
    mkdir -p "$build"
    for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
        inftrees trees uncompr zutil; do
        "$triple-gcc-posix" -O2 -c "$dir/$f.c" -o "$build/$f.o"
        objects+=("$build/$f.o")
    done
    "$triple-gcc-posix" -shared -o "$prefix/bin/zlib1.dll" "${objects[@]}" \
        -Wl,--out-implib,"$prefix/lib/libz.dll.a"
    cp "$dir/zlib.h" "$dir/zconf.h" "$prefix/include/"
    log "zlib: done"
}

build_png() {
    [ -e "$prefix/lib/libpng16.dll.a" ] && return
    local dir
    fetch libpng1.6 libpng-dev
    cmake_build "$dir" "$src/libpng1.6/build" -DPNG_SHARED=ON -DPNG_STATIC=OFF -DPNG_TESTS=OFF \
        -DPNG_EXECUTABLES=OFF
    log "libpng: done"
}

build_sdl2() {
    [ -e "$prefix/bin/SDL2.dll" ] && return
    local dir
    fetch libsdl2 libsdl2-dev
    cmake_build "$dir" "$src/libsdl2/build" -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF
    log "SDL2: done"
}

# Dear ImGui: the core library, static as on Linux, with the glyph packer and rasteriser it
# ships with (Linux takes them from Debian's stb package), and a pkg-config file as Debian's.
build_imgui() {
    [ -e "$prefix/lib/libimgui.a" ] && return
    local dir build version
    fetch imgui libimgui-dev
    build="$src/imgui/build"
    mkdir -p "$build" "$prefix/include/imgui" "$prefix/lib/pkgconfig"
    for f in imgui imgui_demo imgui_draw imgui_tables imgui_widgets; do
        "$triple-g++-posix" -std=c++11 -O2 -w -c "$dir/$f.cpp" -o "$build/$f.o" &
        [ "$(jobs -r | wc -l)" -ge "$jobs" ] && wait -n
    done
    wait
    "$triple-ar" rcs "$prefix/lib/libimgui.a" "$build"/*.o
    cp "$dir"/*.h "$prefix/include/imgui/"
    version=$(dpkg-query -W -f='${Version}' libimgui-dev)
    version=${version%%+*}
    cat >"$prefix/lib/pkgconfig/imgui.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include/imgui

Name: imgui
Description: Dear ImGui, built for Windows from Debian's source package
Version: $version
Libs: -L\${libdir} -limgui
Cflags: -I\${includedir}
EOF
    log "imgui: done"
}

# libjpeg-turbo, platform/image's JPEG decoder: a DLL with the import library FindJPEG finds,
# without the SIMD code (it needs an assembler the build does not otherwise use).
build_jpeg() {
    [ -e "$prefix/lib/libjpeg.dll.a" ] && return
    local dir
    fetch libjpeg-turbo libjpeg62-turbo-dev
    cmake_build "$dir" "$src/libjpeg-turbo/build" -DENABLE_SHARED=ON -DENABLE_STATIC=OFF \
        -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
    log "libjpeg-turbo: done"
}

# The model parsers (tinygltf, tinyobjloader) and the JSON library tinygltf is built on: headers
# only, which platform/model compiles itself, as on Linux.
build_model_headers() {
    [ -e "$prefix/include/tiny_gltf.h" ] && [ -e "$prefix/include/tiny_obj_loader.h" ] &&
        [ -e "$prefix/include/nlohmann/json.hpp" ] && return
    local dir
    fetch tinygltf libtinygltf-dev
    cp "$dir/tiny_gltf.h" "$prefix/include/"
    fetch tinyobjloader libtinyobjloader-dev
    cp "$dir/tiny_obj_loader.h" "$prefix/include/"
    fetch nlohmann-json3 nlohmann-json3-dev
    mkdir -p "$prefix/include/nlohmann"
    cp -r "$dir/include/nlohmann/." "$prefix/include/nlohmann/"
    log "model parsers: done"
}

build_googletest() {
    [ -e "$prefix/lib/libgtest.a" ] && return
    local dir
    fetch googletest libgtest-dev
    cmake_build "$dir" "$src/googletest/build" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
        -Dgtest_force_shared_crt=ON
    log "googletest: done"
}

# The MinGW runtime DLLs the programs need, beside the libraries' DLLs.
copy_runtime() {
    local dll
    for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
        [ -e "$prefix/bin/$dll" ] && continue
        cp "$("$triple-g++-posix" -print-file-name="$dll")" "$prefix/bin/$dll"
    done
}

mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/include" "$src"
copy_runtime
build_sdl2
build_zlib
build_png
build_jpeg
build_model_headers
build_imgui
build_googletest
