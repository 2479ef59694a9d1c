#!/usr/bin/env bash
# Writes small seed files for the fuzzers into fuzz/seeds/<kind>/ (all kinds, or the ones
# named: png dds spirv).
#  png, dds: from the textures in res/: PNGs of every colour type, bit depth and interlacing,
#    and DDS files with legacy and DX10 headers, uncompressed and block-compressed, with mip
#    chains. Needs ImageMagick and python3.
#  model: the sample models of tests/models/ in the model fuzzer's format (a format byte, the
#    model, then each file it names after a separator line), and small JPEGs from res/. Needs
#    ImageMagick and python3.
#  spirv: the demo's compiled programs from build/default/run (build the default preset
#    first), and small hand-written modules of every stage, including ones the loader must
#    refuse, and semantic strings. Needs spirv-as (spirv-tools).
set -euo pipefail
cd "$(dirname "$0")/.."
kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(png dds spirv model)
out=fuzz/seeds

png_and_dds() {
rm -rf "$out/png" "$out/dds" && mkdir -p "$out/png" "$out/dds"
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
}

# Assembles the SPIR-V text on stdin into $out/spirv/<name>.spv, after a common preamble.
module() {
    local name="$1" capabilities="${2:-}"
    {
        echo "OpCapability Shader"
        for c in $capabilities; do echo "OpCapability $c"; done
        echo 'OpExtension "SPV_GOOGLE_hlsl_functionality1"'
        echo 'OpExtension "SPV_GOOGLE_decorate_string"'
        echo "OpMemoryModel Logical GLSL450"
        cat
        # An empty entry function.
        printf '%s\n' "%void = OpTypeVoid" "%fn = OpTypeFunction %void" \
            "%main = OpFunction %void None %fn" "%entry = OpLabel" "OpReturn" "OpFunctionEnd"
    } >"$out/spirv/$name.spvasm"
    spirv-as --target-env vulkan1.0 "$out/spirv/$name.spvasm" -o "$out/spirv/$name.spv"
    rm "$out/spirv/$name.spvasm"
}

spirv() {
rm -rf "$out/spirv" && mkdir -p "$out/spirv"
for f in build/default/run/*.cso; do
    [ -f "$f" ] || { echo "build the default preset first (no $f)" >&2; exit 1; }
    cp "$f" "$out/spirv/"
done

# Accepted: one register of each class, semantics with and without index, a lower-case one,
# and a built-in input that is not part of the layout.
module vs_inputs <<'SPV'
OpEntryPoint Vertex %main "main" %pos %nrm %uv %vid %out
OpDecorate %pos Location 0
OpDecorateString %pos UserSemantic "POSITION"
OpDecorate %nrm Location 1
OpDecorateString %nrm UserSemantic "normal"
OpDecorate %uv Location 2
OpDecorateString %uv UserSemantic "TEXCOORD3"
OpDecorate %vid BuiltIn VertexIndex
OpDecorateString %vid UserSemantic "SV_VertexID"
OpDecorate %out BuiltIn Position
OpDecorate %cbs Block
OpMemberDecorate %cbs 0 Offset 0
OpDecorate %cb DescriptorSet 0
OpDecorate %cb Binding 1
OpDecorate %tex DescriptorSet 0
OpDecorate %tex Binding 18
OpDecorate %smp DescriptorSet 0
OpDecorate %smp Binding 32
%float = OpTypeFloat 32
%int = OpTypeInt 32 1
%v4 = OpTypeVector %float 4
%v3 = OpTypeVector %float 3
%v2 = OpTypeVector %float 2
%pin3 = OpTypePointer Input %v3
%pin2 = OpTypePointer Input %v2
%pini = OpTypePointer Input %int
%pout = OpTypePointer Output %v4
%pos = OpVariable %pin3 Input
%nrm = OpVariable %pin3 Input
%uv = OpVariable %pin2 Input
%vid = OpVariable %pini Input
%out = OpVariable %pout Output
%cbs = OpTypeStruct %v4
%pcb = OpTypePointer Uniform %cbs
%cb = OpVariable %pcb Uniform
%img = OpTypeImage %float 2D 0 0 0 1 Unknown
%pimg = OpTypePointer UniformConstant %img
%tex = OpVariable %pimg UniformConstant
%sam = OpTypeSampler
%psam = OpTypePointer UniformConstant %sam
%smp = OpVariable %psam UniformConstant
SPV

# Accepted: the last constant-buffer, texture and sampler registers of the pixel stage.
module ps_last_slots <<'SPV'
OpEntryPoint Fragment %main "main" %colour
OpExecutionMode %main OriginUpperLeft
OpDecorate %colour Location 0
OpDecorateString %colour UserSemantic "SV_TARGET"
OpDecorate %cbs Block
OpMemberDecorate %cbs 0 Offset 0
OpDecorate %cb DescriptorSet 0
OpDecorate %cb Binding 205
OpDecorate %tex DescriptorSet 0
OpDecorate %tex Binding 223
OpDecorate %smp DescriptorSet 0
OpDecorate %smp Binding 239
%float = OpTypeFloat 32
%v4 = OpTypeVector %float 4
%pout = OpTypePointer Output %v4
%colour = OpVariable %pout Output
%cbs = OpTypeStruct %v4
%pcb = OpTypePointer Uniform %cbs
%cb = OpVariable %pcb Uniform
%img = OpTypeImage %float 2D 0 0 0 1 Unknown
%pimg = OpTypePointer UniformConstant %img
%tex = OpVariable %pimg UniformConstant
%sam = OpTypeSampler
%psam = OpTypePointer UniformConstant %sam
%smp = OpVariable %psam UniformConstant
SPV

# Accepted: a hull program's output control points.
module hs_four_points Tessellation <<'SPV'
OpEntryPoint TessellationControl %main "main"
OpExecutionMode %main OutputVertices 4
SPV

module ds_quads Tessellation <<'SPV'
OpEntryPoint TessellationEvaluation %main "main"
OpExecutionMode %main Quads
SPV

module gs_points Geometry <<'SPV'
OpEntryPoint Geometry %main "main"
OpExecutionMode %main InputPoints
OpExecutionMode %main OutputPoints
OpExecutionMode %main OutputVertices 1
OpExecutionMode %main Invocations 1
SPV

module cs_one <<'SPV'
OpEntryPoint GLCompute %main "main"
OpExecutionMode %main LocalSize 1 1 1
SPV

# Two entry points of different stages: accepted as either. (A driver would refuse the shared
# entry function; the reader does not look at it.)
module vs_and_ps <<'SPV'
OpEntryPoint Vertex %main "vs"
OpEntryPoint Fragment %main "ps"
OpExecutionMode %main OriginUpperLeft
SPV

# Refused: a vertex input without a semantic.
module vs_no_semantic <<'SPV'
OpEntryPoint Vertex %main "main" %pos
OpDecorate %pos Location 0
%float = OpTypeFloat 32
%pin = OpTypePointer Input %float
%pos = OpVariable %pin Input
SPV

# Refused, one reason each: a texture in descriptor set 1, an array of textures, a combined
# image sampler, a storage buffer, and a vertex register used by a pixel program.
refused() {
    local name="$1" decorations="$2" variable="$3"
    module "$name" <<SPV
OpEntryPoint Fragment %main "main"
OpExecutionMode %main OriginUpperLeft
$decorations
%float = OpTypeFloat 32
%uint = OpTypeInt 32 0
%uint_2 = OpConstant %uint 2
%img = OpTypeImage %float 2D 0 0 0 1 Unknown
%pimg = OpTypePointer UniformConstant %img
$variable
SPV
}
refused ps_set1 $'OpDecorate %r DescriptorSet 1\nOpDecorate %r Binding 208' \
    '%r = OpVariable %pimg UniformConstant'
refused ps_array $'OpDecorate %r DescriptorSet 0\nOpDecorate %r Binding 208' \
    $'%imgs = OpTypeArray %img %uint_2\n%pimgs = OpTypePointer UniformConstant %imgs\n%r = OpVariable %pimgs UniformConstant'
refused ps_combined $'OpDecorate %r DescriptorSet 0\nOpDecorate %r Binding 208' \
    $'%simg = OpTypeSampledImage %img\n%psimg = OpTypePointer UniformConstant %simg\n%r = OpVariable %psimg UniformConstant'
refused ps_storage $'OpDecorate %rta ArrayStride 4\nOpDecorate %sbs BufferBlock\nOpMemberDecorate %sbs 0 Offset 0\nOpDecorate %r DescriptorSet 0\nOpDecorate %r Binding 208' \
    $'%rta = OpTypeRuntimeArray %float\n%sbs = OpTypeStruct %rta\n%psb = OpTypePointer Uniform %sbs\n%r = OpVariable %psb Uniform'
refused ps_vertex_register $'OpDecorate %r DescriptorSet 0\nOpDecorate %r Binding 16' \
    '%r = OpVariable %pimg UniformConstant'

# Semantics alone: the input-layout fuzzer wraps an input that is not SPIR-V into a vertex
# program as the semantic of its one input.
printf 'POSITION' >"$out/spirv/semantic_position.txt"
printf 'TEXCOORD1' >"$out/spirv/semantic_texcoord1.txt"
printf 'normal12' >"$out/spirv/semantic_normal12.txt"
}

model() {
rm -rf "$out/model" && mkdir -p "$out/model"
convert res/mana.png -resize 8x8 -quality 80 "$out/model/small.jpg"
convert res/mana.png -resize 9x7 -interlace JPEG -colorspace Gray "$out/model/progressive.jpg"
python3 - "$out/model" tests/models <<'PY'
import os, sys
out, models = sys.argv[1], sys.argv[2]
separator = b'\n#isles-file#\n'
formats = {'gltf': 0, 'glb': 1, 'obj': 2}
def seed(name, model, *others):
    parts = [open(os.path.join(models, f), 'rb').read() if not isinstance(f, bytes) else f
             for f in (model,) + others]
    with open(os.path.join(out, name), 'wb') as f:
        f.write(bytes([formats[model.rsplit('.', 1)[1]]]) + separator.join(parts))
seed('box.gltf', 'Box/Box.gltf')
seed('box.glb', 'Box/Box.glb')
seed('box-external.gltf', 'Box/Box-external.gltf', 'Box/Box0.bin')
seed('textured.glb', 'BoxTextured/BoxTextured.glb')
seed('textured-external.gltf', 'BoxTextured/BoxTextured-external.gltf',
     'BoxTextured/BoxTextured0.bin', 'BoxTextured/CesiumLogoFlat.png')
jpeg = [open(os.path.join(out, n), 'rb').read() for n in ('small.jpg', 'progressive.jpg')]
seed('textured-jpeg.gltf', 'BoxTextured/BoxTextured-external.gltf',
     'BoxTextured/BoxTextured0.bin', jpeg[0])
seed('textured-progressive.gltf', 'BoxTextured/BoxTextured-external.gltf',
     'BoxTextured/BoxTextured0.bin', jpeg[1])
seed('cube.obj', 'cube/cube.obj', 'cube/cube.mtl')
seed('textured.obj', 'BoxTextured/BoxTextured.obj', 'BoxTextured/BoxTextured.mtl',
     'BoxTextured/CesiumLogoFlat.png')
PY
rm "$out/model/small.jpg" "$out/model/progressive.jpg"
}

for kind in "${kinds[@]}"; do
    case "$kind" in
    png | dds) png_and_dds ;;
    spirv) spirv ;;
    model) model ;;
    *) echo "unknown kind: $kind" >&2 && exit 2 ;;
    esac
done
ls -l "$out"/*
