# isles_compile_shader(<target> SOURCE <file.hlsl> STAGE <vs|hs|ds|gs|ps|cs>
#                      [NAME <name>] [ENTRY <entry>] [OUTPUT_DIR <dir>] [EMBED <variable>]
#                      [DEFINES <NAME=value>...] [DEPENDS <included files>...])
#
# Compiles one stage of an HLSL file to SPIR-V as <OUTPUT_DIR>/<name>_<stage>.cso (default name:
# the source's base name; default directory: the run directory) and makes <target> depend on
# it. The compile is isles-shaderc (platform/shaderc), the same code the program recompiles
# edited sources with at run time; it takes its options (each stage's register shifts from
# platform/gpu/ShaderBindings.h, semantics kept, Direct3D's constant-buffer packing) from there.
# The files the source includes come back in a dependency file, so editing one rebuilds its
# programs; DEPENDS may name them as well.
#
# EMBED makes the output a header, <OUTPUT_DIR>/<name>_<stage>.h (default directory: the current
# binary directory), defining `const uint32_t <variable>[]`: for programs built into a library,
# which then do not depend on the working directory.
#
# Every directory that receives .cso files also receives shader-sources.txt, the record of
# each file's source, stage, entry, include directory and defines (platform/shaderc/Manifest.h),
# from which the running program finds the sources to watch.

set(ISLES_SHADER_STAGES vs hs ds gs ps cs)

# The manifest lines of every .cso output directory, written once the whole project is read.
function(_isles_write_shader_manifests)
    get_property(dirs GLOBAL PROPERTY ISLES_SHADER_MANIFEST_DIRS)
    list(REMOVE_DUPLICATES dirs)
    foreach(dir IN LISTS dirs)
        get_property(lines GLOBAL PROPERTY "ISLES_SHADER_MANIFEST:${dir}")
        list(REMOVE_DUPLICATES lines)
        list(SORT lines)
        string(JOIN "\n" text "# file\tstage\tentry\tsource\tinclude dir\tdefines..." ${lines})
        file(GENERATE OUTPUT ${dir}/shader-sources.txt CONTENT "${text}\n")
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _isles_write_shader_manifests)

function(isles_compile_shader target)
    cmake_parse_arguments(S "" "SOURCE;STAGE;NAME;ENTRY;OUTPUT_DIR;EMBED" "DEFINES;DEPENDS"
                          ${ARGN})
    if(NOT S_SOURCE OR NOT S_STAGE)
        message(FATAL_ERROR "isles_compile_shader(${target}): SOURCE and STAGE are required")
    endif()
    if(NOT S_STAGE IN_LIST ISLES_SHADER_STAGES)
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
        set(embed --embed ${S_EMBED})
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
    set(output ${S_OUTPUT_DIR}/${S_NAME}_${S_STAGE}.${extension})
    # Included files are given relative to the source, like the source itself.
    get_filename_component(source_dir ${source} DIRECTORY)
    list(TRANSFORM S_DEPENDS PREPEND ${source_dir}/ REGEX "^[^/]")
    string(MD5 output_hash ${output})
    string(SUBSTRING ${output_hash} 0 12 output_hash)
    set(depfile ${CMAKE_CURRENT_BINARY_DIR}/shader-deps/${S_NAME}_${S_STAGE}-${output_hash}.d)
    set(defines ${S_DEFINES})
    list(TRANSFORM defines PREPEND -D)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${S_OUTPUT_DIR}
                ${CMAKE_CURRENT_BINARY_DIR}/shader-deps
        COMMAND isles-shaderc -S ${S_STAGE} -e ${S_ENTRY} -I${source_dir} ${defines} ${embed}
                --depfile ${depfile} -o ${output} ${source}
        DEPENDS ${source} ${S_DEPENDS} isles-shaderc
        DEPFILE ${depfile}
        COMMENT "HLSL ${S_NAME} (${S_STAGE}) -> ${S_NAME}_${S_STAGE}.${extension}"
        VERBATIM)
    target_sources(${target} PRIVATE ${output})
    if(NOT S_EMBED)
        string(JOIN "\t" line ${S_NAME}_${S_STAGE}.cso ${S_STAGE} ${S_ENTRY} ${source}
               ${source_dir} ${S_DEFINES})
        set_property(GLOBAL APPEND PROPERTY ISLES_SHADER_MANIFEST_DIRS ${S_OUTPUT_DIR})
        set_property(GLOBAL APPEND PROPERTY "ISLES_SHADER_MANIFEST:${S_OUTPUT_DIR}" "${line}")
    endif()
endfunction()
