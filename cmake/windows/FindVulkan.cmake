# Vulkan for the Windows target: the build machine's Vulkan headers, which are the same on every
# system, and an import library for the system's vulkan-1.dll made with the MinGW tools. The
# import library lists the commands the sources call by name (cmake/windows/VulkanDef.cmake
# finds them when the sources change); commands reached through vkGet*ProcAddr need no entry.
# Defines Vulkan::Vulkan as CMake's own FindVulkan does.
if(TARGET Vulkan::Vulkan)
    set(Vulkan_FOUND TRUE)
    return()
endif()

find_path(ISLES_HOST_VULKAN_INCLUDE_DIR vulkan/vulkan_core.h PATHS /usr/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT ISLES_HOST_VULKAN_INCLUDE_DIR)
    set(Vulkan_FOUND FALSE)
    if(Vulkan_FIND_REQUIRED)
        message(FATAL_ERROR "Vulkan headers not found on the build machine (libvulkan-dev)")
    endif()
    return()
endif()

# Only the Vulkan headers are copied: the build machine's /usr/include must not be on the
# target's include path.
set(_isles_vulkan_dir ${CMAKE_BINARY_DIR}/vulkan-import)
file(MAKE_DIRECTORY ${_isles_vulkan_dir}/include)
foreach(_dir vulkan vk_video)
    if(EXISTS ${ISLES_HOST_VULKAN_INCLUDE_DIR}/${_dir})
        file(COPY ${ISLES_HOST_VULKAN_INCLUDE_DIR}/${_dir} DESTINATION ${_isles_vulkan_dir}/include)
    endif()
endforeach()

# Every source that may call Vulkan; a changed one regenerates the list.
file(GLOB_RECURSE _isles_vulkan_sources CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/platform/*.cpp ${PROJECT_SOURCE_DIR}/platform/*.h
     ${PROJECT_SOURCE_DIR}/framework/*.cpp ${PROJECT_SOURCE_DIR}/framework/*.h
     ${PROJECT_SOURCE_DIR}/app/*.cpp ${PROJECT_SOURCE_DIR}/app/*.h
     ${PROJECT_SOURCE_DIR}/tools/*.cpp ${PROJECT_SOURCE_DIR}/tools/*.h
     ${PROJECT_SOURCE_DIR}/tests/*.cpp ${PROJECT_SOURCE_DIR}/tests/*.h)
string(JOIN "\n" _isles_vulkan_source_list ${_isles_vulkan_sources})
file(WRITE ${_isles_vulkan_dir}/sources.txt.in "${_isles_vulkan_source_list}\n")
configure_file(${_isles_vulkan_dir}/sources.txt.in ${_isles_vulkan_dir}/sources.txt COPYONLY)

set(_isles_vulkan_def ${_isles_vulkan_dir}/vulkan-1.def)
set(ISLES_VULKAN_IMPORT_LIBRARY ${_isles_vulkan_dir}/libvulkan-1.dll.a)
add_custom_command(
    OUTPUT ${_isles_vulkan_def}
    COMMAND ${CMAKE_COMMAND} -DHEADER=${_isles_vulkan_dir}/include/vulkan/vulkan_core.h
            -DSOURCES=${_isles_vulkan_dir}/sources.txt -DOUTPUT=${_isles_vulkan_def}
            -P ${CMAKE_CURRENT_LIST_DIR}/VulkanDef.cmake
    DEPENDS ${_isles_vulkan_sources} ${_isles_vulkan_dir}/sources.txt
            ${CMAKE_CURRENT_LIST_DIR}/VulkanDef.cmake
    COMMENT "Vulkan commands the sources call -> vulkan-1.def"
    VERBATIM)
add_custom_command(
    OUTPUT ${ISLES_VULKAN_IMPORT_LIBRARY}
    COMMAND ${CMAKE_DLLTOOL} -d ${_isles_vulkan_def} -D vulkan-1.dll
            -l ${ISLES_VULKAN_IMPORT_LIBRARY}
    DEPENDS ${_isles_vulkan_def}
    COMMENT "vulkan-1.def -> libvulkan-1.dll.a"
    VERBATIM)
add_custom_target(isles_vulkan_import DEPENDS ${ISLES_VULKAN_IMPORT_LIBRARY})

add_library(isles_vulkan INTERFACE)
target_include_directories(isles_vulkan SYSTEM INTERFACE ${_isles_vulkan_dir}/include)
target_link_libraries(isles_vulkan INTERFACE ${ISLES_VULKAN_IMPORT_LIBRARY})
add_dependencies(isles_vulkan isles_vulkan_import)
add_library(Vulkan::Vulkan ALIAS isles_vulkan)

set(Vulkan_INCLUDE_DIRS ${_isles_vulkan_dir}/include)
set(Vulkan_LIBRARIES Vulkan::Vulkan)
set(Vulkan_FOUND TRUE)
