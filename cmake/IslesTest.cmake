# isles_add_test(<name> SOURCES <files...> [LIBS <libs...>] LABEL <unit|window|gpu|e2e>
#                [TIMEOUT <seconds>] [NEEDS_DISPLAY] [ARGS <args...>] [WORKING_DIRECTORY <dir>])
#
# Adds a GoogleTest executable as one CTest test with a label and a timeout. NEEDS_DISPLAY runs
# it through tests/with-display.sh, which starts a private Xvfb server when no display is set.
# Every test runs with dialogs off, so nothing can ever wait on a message box.
#
# In the Windows build every test also has the label `windows` and runs under Wine
# (scripts/wine-run.sh, the build's CMAKE_CROSSCOMPILING_EMULATOR), which gives it a display
# and the build machine's validation layer; a message from the layer fails the test.
set(ISLES_VALIDATION_MESSAGE "Validation (Error|Warning|Performance Warning)")
function(isles_add_test name)
    cmake_parse_arguments(T "NEEDS_DISPLAY;NO_MAIN" "LABEL;TIMEOUT;WORKING_DIRECTORY"
                          "SOURCES;LIBS;ARGS;ENVIRONMENT" ${ARGN})
    if(NOT T_LABEL)
        message(FATAL_ERROR "isles_add_test(${name}): LABEL is required")
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
    if(NOT T_NO_MAIN)
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    set(cmd $<TARGET_FILE:${name}>)
    set(labels ${T_LABEL})
    if(CMAKE_CROSSCOMPILING)
        set(cmd ${CMAKE_CROSSCOMPILING_EMULATOR} ${cmd})
        list(APPEND labels windows)
    elseif(T_NEEDS_DISPLAY)
        set(cmd ${PROJECT_SOURCE_DIR}/tests/with-display.sh ${cmd})
    endif()
    if(NOT T_WORKING_DIRECTORY)
        set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    add_test(NAME ${name} COMMAND ${cmd} ${T_ARGS} WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
    set_tests_properties(${name} PROPERTIES
        LABELS "${labels}"
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "ISLES_NO_DIALOGS=1;ISLES_ALLOW_SOFTWARE_ADAPTER=1;${T_ENVIRONMENT}")
    if(CMAKE_CROSSCOMPILING)
        set_tests_properties(${name} PROPERTIES FAIL_REGULAR_EXPRESSION "${ISLES_VALIDATION_MESSAGE}")
    endif()
endfunction()
