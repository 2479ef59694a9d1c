# The framework as a package. `cmake --install <build> --prefix P` puts the public headers
# under P/include/isles, the static libraries under P/lib, isles-shaderc under P/bin and the
# package configuration under P/lib/cmake/isles, so that another project writes
#
#     find_package(isles CONFIG REQUIRED)
#     add_executable(app main.cpp App.cpp)
#     target_link_libraries(app PRIVATE isles::framework)
#     isles_add_shaders(app SOURCES app_vs.hlsl app_ps.hlsl)
#
# and builds its application the way the examples are built. Inside this build (and when the
# repository is added with add_subdirectory or FetchContent) the same names exist: the alias
# isles::framework and isles_add_shaders from IslesShaders.cmake.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Every library the framework links, each exported as isles::<name without "isles_">.
set(isles_package_libraries
    isles_framework isles_math isles_text isles_process isles_file isles_window isles_gui
    isles_gpu isles_gpu_types isles_image isles_texture_loaders isles_shaderc isles_shader_watch
    isles_model isles_model_parsers)
foreach(library IN LISTS isles_package_libraries)
    string(REGEX REPLACE "^isles_" "" name ${library})
    set_target_properties(${library} PROPERTIES EXPORT_NAME ${name})
endforeach()
# isles::shaderc is the compiler program; its library is isles::shader_compiler.
set_target_properties(isles_shaderc PROPERTIES EXPORT_NAME shader_compiler)
add_library(isles::framework ALIAS isles_framework)

# A cross build's libraries link the build's own stand-ins (Vulkan's import library, the host's
# isles-shaderc): it is for running here under Wine, not for installing.
if(CMAKE_CROSSCOMPILING)
    return()
endif()

set(isles_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/isles)
install(TARGETS ${isles_package_libraries} EXPORT islesTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/isles)
set_target_properties(isles-shaderc PROPERTIES EXPORT_NAME shaderc)
install(TARGETS isles-shaderc EXPORT islesTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Headers keep their paths below the source root, as they are included ("framework/X.h").
foreach(folder framework platform)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/isles
            FILES_MATCHING PATTERN "*.h")
endforeach()
install(EXPORT islesTargets NAMESPACE isles:: DESTINATION ${isles_package_dir})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/islesConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/package/islesConfig.cmake
                              INSTALL_DESTINATION ${isles_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/islesConfigVersion.cmake
                                 VERSION 1.0.0 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/islesConfig.cmake
              ${PROJECT_BINARY_DIR}/package/islesConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/IslesShaders.cmake
        DESTINATION ${isles_package_dir})
