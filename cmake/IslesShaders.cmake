# isles_add_shaders(<target> SOURCES <file.hlsl>... [STAGE <stage>] [ENTRY <entry>]
#                   [INCLUDE_DIRS <dir>...] [DEFINES <NAME=value>...] [DEPENDS <files>...])
#
# The call for an application: compiles each source into the target's run directory (its
# RUNTIME_OUTPUT_DIRECTORY, else its binary directory) as <name>_<stage>.cso, the stage taken
# from the name's _vs/_hs/_ds/_gs/_ps/_cs ending ("sky_ps.hlsl" -> sky_ps.cso) unless STAGE is
# given, and records each in that directory's shader-sources.txt, so the running application
# recompiles an edited source.
#
# isles_add_resources(<target> <folder>)
#
# Copies the files of <folder> (e.g. res/) into the same folder of the target's run directory,
# again whenever one changes: a program reads them relative to its working directory.
#
# isles_compile_shader(<target> SOURCE <file.hlsl> STAGE <vs|hs|ds|gs|ps|cs>
#                      [NAME <name>] [ENTRY <entry>] [OUTPUT_DIR <dir>] [EMBED <variable>]
#                      [DEFINES <NAME=value>...] [INCLUDE_DIRS <dir>...]
#                      [DEPENDS <included files>...])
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
# Once per build, at the end of the top-level directory, whichever project included this.
get_property(isles_manifests_deferred GLOBAL PROPERTY ISLES_SHADER_MANIFESTS_DEFERRED)
if(NOT isles_manifests_deferred)
    set_property(GLOBAL PROPERTY ISLES_SHADER_MANIFESTS_DEFERRED TRUE)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _isles_write_shader_manifests)
endif()

function(isles_compile_shader target)
    cmake_parse_arguments(S "" "SOURCE;STAGE;NAME;ENTRY;OUTPUT_DIR;EMBED"
                          "DEFINES;DEPENDS;INCLUDE_DIRS" ${ARGN})
    if(NOT S_SOURCE OR NOT S_STAGE)
        message(FATAL_ERROR "isles_compile_shader(${target}): SOURCE and STAGE are required")
    endif()
    set(stages vs hs ds gs ps cs)
    if(NOT S_STAGE IN_LIST stages)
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
    # The compiler: this build's isles-shaderc, or the installed one (the package sets
    # ISLES_SHADERC); functions see the caller's variables, not the ones of this file's scope.
    set(shaderc ${ISLES_SHADERC})
    if(NOT shaderc)
        set(shaderc isles-shaderc)
    endif()
    # Included files are given relative to the source, like the source itself.
    get_filename_component(source_dir ${source} DIRECTORY)
    list(TRANSFORM S_DEPENDS PREPEND ${source_dir}/ REGEX "^[^/]")
    string(MD5 output_hash ${output})
    string(SUBSTRING ${output_hash} 0 12 output_hash)
    set(depfile ${CMAKE_CURRENT_BINARY_DIR}/shader-deps/${S_NAME}_${S_STAGE}-${output_hash}.d)
    set(defines ${S_DEFINES})
    list(TRANSFORM defines PREPEND -D)
    # Further include folders, absolute, after the source's own; the record keeps each as an
    # "-I<dir>" field after the defines.
    set(include_dirs)
    foreach(dir IN LISTS S_INCLUDE_DIRS)
        get_filename_component(dir ${dir} ABSOLUTE)
        list(APPEND include_dirs -I${dir})
    endforeach()
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${S_OUTPUT_DIR}
                ${CMAKE_CURRENT_BINARY_DIR}/shader-deps
        COMMAND ${shaderc} -S ${S_STAGE} -e ${S_ENTRY} -I${source_dir} ${include_dirs}
                ${defines} ${embed} --depfile ${depfile} -o ${output} ${source}
        DEPENDS ${source} ${S_DEPENDS} ${shaderc}
        DEPFILE ${depfile}
        COMMENT "HLSL ${S_NAME} (${S_STAGE}) -> ${S_NAME}_${S_STAGE}.${extension}"
        VERBATIM)
    target_sources(${target} PRIVATE ${output})
    if(NOT S_EMBED)
        string(JOIN "\t" line ${S_NAME}_${S_STAGE}.cso ${S_STAGE} ${S_ENTRY} ${source}
               ${source_dir} ${S_DEFINES} ${include_dirs})
        set_property(GLOBAL APPEND PROPERTY ISLES_SHADER_MANIFEST_DIRS ${S_OUTPUT_DIR})
        set_property(GLOBAL APPEND PROPERTY "ISLES_SHADER_MANIFEST:${S_OUTPUT_DIR}" "${line}")
    endif()
endfunction()

function(isles_add_shaders target)
    cmake_parse_arguments(A "" "STAGE;ENTRY" "SOURCES;INCLUDE_DIRS;DEFINES;DEPENDS" ${ARGN})
    if(NOT A_SOURCES)
        message(FATAL_ERROR "isles_add_shaders(${target}): no SOURCES")
    endif()
    _isles_run_directory(${target} run_dir)
    set(entry)
    if(A_ENTRY)
        set(entry ENTRY ${A_ENTRY})
    endif()
    foreach(source IN LISTS A_SOURCES)
        get_filename_component(name ${source} NAME_WE)
        set(stage ${A_STAGE})
        if(NOT stage)
            string(REGEX MATCH "_(vs|hs|ds|gs|ps|cs)$" suffix ${name})
            if(NOT suffix)
                message(FATAL_ERROR "isles_add_shaders(${target}): ${source}: the name ends in "
                                    "none of _vs _hs _ds _gs _ps _cs; give STAGE")
            endif()
            set(stage ${CMAKE_MATCH_1})
        endif()
        string(REGEX REPLACE "_${stage}$" "" name ${name})
        isles_compile_shader(${target} SOURCE ${source} STAGE ${stage} NAME ${name} ${entry}
                             OUTPUT_DIR ${run_dir} DEFINES ${A_DEFINES}
                             INCLUDE_DIRS ${A_INCLUDE_DIRS} DEPENDS ${A_DEPENDS})
    endforeach()
endfunction()

# The folder a target's program runs in: where isles_add_shaders and isles_add_resources put
# its files.
function(_isles_run_directory target out)
    get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
    if(NOT dir)
        get_target_property(dir ${target} BINARY_DIR)
    endif()
    set(${out} ${dir} PARENT_SCOPE)
endfunction()

function(isles_add_resources target folder)
    _isles_run_directory(${target} run_dir)
    get_filename_component(folder_path ${folder} ABSOLUTE)
    get_filename_component(folder_name ${folder_path} NAME)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${folder_path}/*)
    foreach(file IN LISTS files)
        file(RELATIVE_PATH relative ${folder_path} ${file})
        set(copy ${run_dir}/${folder_name}/${relative})
        add_custom_command(OUTPUT ${copy}
            COMMAND ${CMAKE_COMMAND} -E copy ${file} ${copy}
            DEPENDS ${file}
            VERBATIM)
        target_sources(${target} PRIVATE ${copy})
    endforeach()
endfunction()
