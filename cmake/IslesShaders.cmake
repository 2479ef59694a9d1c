# isles_compile_shader(<target> SOURCE <file.hlsl> STAGE <vs|hs|ds|gs|ps|cs>
#                      [NAME <name>] [ENTRY <entry>] [OUTPUT_DIR <dir>] [EMBED <variable>]
#                      [DEFINES <NAME=value>...] [DEPENDS <included files>...])
#
# Compiles one stage of an HLSL file to SPIR-V as <OUTPUT_DIR>/<name>_<stage>.cso (default name:
# the source's base name; default directory: the run directory) and makes <target> depend on
# it. Each stage's registers are shifted into that stage's range of the one descriptor set by
# the rule in platform/gpu/ShaderBindings.h, read from that header here so both always agree.
# Semantics stay in the byte code (input layouts match them by name) and constant buffers keep
# Direct3D's packing.
#
# EMBED makes the output a header, <OUTPUT_DIR>/<name>_<stage>.h (default directory: the current
# binary directory), defining `const uint32_t <variable>[]`: for programs built into a library,
# which then do not depend on the working directory.

find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)

file(READ ${PROJECT_SOURCE_DIR}/platform/gpu/ShaderBindings.h _isles_bindings)
function(_isles_binding_constant out pattern)
    string(REGEX MATCH "${pattern} = ([0-9]+)" _m "${_isles_bindings}")
    if(NOT _m)
        message(FATAL_ERROR "ShaderBindings.h: cannot read '${pattern}'")
    endif()
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
_isles_binding_constant(ISLES_STAGE_STRIDE "kStageBindingStride")
_isles_binding_constant(ISLES_TEXTURE_OFFSET "ShaderResource")
_isles_binding_constant(ISLES_SAMPLER_OFFSET "Sampler")
_isles_binding_constant(ISLES_STAGE_vs "Vertex")
_isles_binding_constant(ISLES_STAGE_hs "Hull")
_isles_binding_constant(ISLES_STAGE_ds "Domain")
_isles_binding_constant(ISLES_STAGE_gs "Geometry")
_isles_binding_constant(ISLES_STAGE_ps "Pixel")
_isles_binding_constant(ISLES_STAGE_cs "Compute")
set(ISLES_GLSLANG_STAGE_vs vert)
set(ISLES_GLSLANG_STAGE_hs tesc)
set(ISLES_GLSLANG_STAGE_ds tese)
set(ISLES_GLSLANG_STAGE_gs geom)
set(ISLES_GLSLANG_STAGE_ps frag)
set(ISLES_GLSLANG_STAGE_cs comp)

function(isles_compile_shader target)
    cmake_parse_arguments(S "" "SOURCE;STAGE;NAME;ENTRY;OUTPUT_DIR;EMBED" "DEFINES;DEPENDS"
                          ${ARGN})
    if(NOT S_SOURCE OR NOT S_STAGE)
        message(FATAL_ERROR "isles_compile_shader(${target}): SOURCE and STAGE are required")
    endif()
    if(NOT DEFINED ISLES_GLSLANG_STAGE_${S_STAGE})
        message(FATAL_ERROR "isles_compile_shader(${target}): unknown stage '${S_STAGE}'")
    endif()
    get_filename_component(source ${S_SOURCE} ABSOLUTE)
    if(NOT S_NAME)
        get_filename_component(S_NAME ${S_SOURCE} NAME_WE)
    endif()
    if(NOT S_ENTRY)
        set(S_ENTRY main)
    endif()
    if(S_EMBED)
        set(extension h)
        set(embed --vn ${S_EMBED})
        if(NOT S_OUTPUT_DIR)
            set(S_OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR})
        endif()
    else()
        set(extension cso)
        set(embed)
        if(NOT S_OUTPUT_DIR)
            set(S_OUTPUT_DIR ${ISLES_RUN_DIR})
        endif()
    endif()
    math(EXPR base "${ISLES_STAGE_${S_STAGE}} * ${ISLES_STAGE_STRIDE}")
    math(EXPR textures "${base} + ${ISLES_TEXTURE_OFFSET}")
    math(EXPR samplers "${base} + ${ISLES_SAMPLER_OFFSET}")
    set(output ${S_OUTPUT_DIR}/${S_NAME}_${S_STAGE}.${extension})
    list(TRANSFORM S_DEFINES PREPEND -D)
    # Included files are given relative to the source, like the source itself.
    get_filename_component(source_dir ${source} DIRECTORY)
    list(TRANSFORM S_DEPENDS PREPEND ${source_dir}/ REGEX "^[^/]")
    # The stage-less shift options only: glslangValidator 12 applies the per-stage forms to
    # whatever stage -S names.
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${S_OUTPUT_DIR}
        COMMAND ${GLSLANG_VALIDATOR} -D -V --quiet -S ${ISLES_GLSLANG_STAGE_${S_STAGE}}
                -e ${S_ENTRY} --shift-cbuffer-binding ${base}
                --shift-texture-binding ${textures} --shift-sampler-binding ${samplers}
                --hlsl-offsets -fhlsl_functionality1 -I${source_dir} ${S_DEFINES}
                ${embed} -o ${output} ${source}
        DEPENDS ${source} ${S_DEPENDS} ${PROJECT_SOURCE_DIR}/platform/gpu/ShaderBindings.h
        COMMENT "HLSL ${S_NAME} (${S_STAGE}) -> ${S_NAME}_${S_STAGE}.${extension}"
        VERBATIM)
    target_sources(${target} PRIVATE ${output})
endfunction()
