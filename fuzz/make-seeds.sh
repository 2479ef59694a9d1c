#!/usr/bin/env bash
# Writes small seed files for the fuzzers into fuzz/seeds/ from the textures in res/: PNGs of
# every colour type, bit depth and interlacing, and DDS files with legacy and DX10 headers,
# uncompressed and block-compressed, with mip chains. Needs ImageMagick and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/seeds
rm -rf "$out" && mkdir -p "$out/png" "$out/dds"
src=res/mana.png
convert "$src" -resize 8x8 "PNG32:$out/png/rgba8.png"
convert "$src" -resize 8x8 -alpha off "PNG24:$out/png/rgb8.png"
convert "$src" -resize 8x8 -colors 4 "PNG8:$out/png/palette.png"
convert "$src" -resize 8x8 -colorspace Gray -depth 16 "$out/png/grey16.png"
convert "$src" -resize 8x8 -colorspace Gray -monochrome "$out/png/grey1.png"
convert "$src" -resize 8x8 -colorspace Gray -depth 8 -define png:color-type=4 "$out/png/greyalpha.png"
convert "$src" -resize 9x7 -interlace PNG -depth 16 "PNG64:$out/png/interlaced16.png"
convert "$src" -resize 8x8 -define dds:compression=dxt1 -define dds:mipmaps=3 "$out/dds/dxt1.dds"
convert "$src" -resize 8x8 -define dds:compression=dxt5 -define dds:mipmaps=3 "$out/dds/dxt5.dds"
convert "$src" -resize 4x4 -define dds:compression=none -define dds:mipmaps=0 "$out/dds/bgra8.dds"
# DX10 headers: BC7 sRGB and BGRX8 (with placeholder texel data; the parser checks only sizes).
python3 - "$out/dds" <<'PY'
import struct, sys
def dds(path, width, height, mips, dxgi, data_size):
    header = struct.pack('<4sIIIIIII44x', b'DDS ', 124, 0x21007, height, width, 0, 0, mips)
    pf = struct.pack('<II4sIIIII', 32, 4, b'DX10', 0, 0, 0, 0, 0)
    caps = struct.pack('<IIIII', 0x401008, 0, 0, 0, 0)
    dx10 = struct.pack('<IIIII', dxgi, 3, 0, 1, 0)
    with open(path, 'wb') as f:
        f.write(header + pf + caps + dx10 + bytes((i * 7) & 255 for i in range(data_size)))
dds(sys.argv[1] + '/bc7srgb.dds', 8, 8, 4, 99, 64 + 16 * 3)
dds(sys.argv[1] + '/bgrx8.dds', 4, 2, 2, 88, 32 + 8)
PY
ls -l "$out"/*
