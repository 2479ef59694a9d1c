# The Windows target: included by the top-level CMakeLists.txt when building for Windows.
#
# Cross-built on Linux (cmake/mingw-w64-x86_64.cmake, tests run under Wine):
# - Vulkan comes from cmake/windows/FindVulkan.cmake (an import library for vulkan-1.dll).
# - Shaders are compiled on the build machine: isles-shaderc is the host's, built by the Linux
#   `default` preset, given as ISLES_HOST_SHADERC.
# Built on Windows itself, CMake's own FindVulkan and the project's own isles-shaderc serve.
#
# Either way, the DLLs in ISLES_WINDOWS_PREFIX/bin (the target libraries' and MinGW's runtime)
# are copied beside every program, so each starts from its own directory as a Windows user
# would start it.
if(CMAKE_CROSSCOMPILING)
    list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/windows)

    set(ISLES_HOST_SHADERC "${PROJECT_SOURCE_DIR}/build/default/platform/shaderc/isles-shaderc"
        CACHE FILEPATH "The build machine's isles-shaderc (Linux preset `default`)")
    if(NOT EXISTS "${ISLES_HOST_SHADERC}")
        message(FATAL_ERROR "No host isles-shaderc at ${ISLES_HOST_SHADERC}: build it first with "
                            "`cmake --preset default && cmake --build --preset default "
                            "--target isles-shaderc`, or set ISLES_HOST_SHADERC")
    endif()
    add_executable(isles-shaderc IMPORTED GLOBAL)
    set_target_properties(isles-shaderc PROPERTIES IMPORTED_LOCATION "${ISLES_HOST_SHADERC}")
endif()

set(ISLES_WINDOWS_DLLS)
if(ISLES_WINDOWS_PREFIX)
    file(GLOB ISLES_WINDOWS_DLLS ${ISLES_WINDOWS_PREFIX}/bin/*.dll)
endif()

# Every directory that receives a program, once the whole project is read.
function(_isles_program_directories directory out)
    set(dirs)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
            if(NOT dir)
                get_property(dir DIRECTORY ${directory} PROPERTY BINARY_DIR)
            endif()
            list(APPEND dirs ${dir})
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        _isles_program_directories(${subdirectory} sub)
        list(APPEND dirs ${sub})
    endforeach()
    set(${out} ${dirs} PARENT_SCOPE)
endfunction()

function(_isles_copy_windows_dlls)
    _isles_program_directories(${PROJECT_SOURCE_DIR} dirs)
    list(APPEND dirs ${ISLES_RUN_DIR})
    list(REMOVE_DUPLICATES dirs)
    foreach(dir IN LISTS dirs)
        if(ISLES_WINDOWS_DLLS)
            file(COPY ${ISLES_WINDOWS_DLLS} DESTINATION ${dir})
        endif()
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _isles_copy_windows_dlls)
