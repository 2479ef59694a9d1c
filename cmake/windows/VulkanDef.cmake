# cmake -DHEADER=<vulkan_core.h> -DSOURCES=<file listing sources> -DOUTPUT=<file.def>
#       -P VulkanDef.cmake
#
# Writes the module definition of vulkan-1.dll's exports that the sources call: every vk* name
# followed by an opening parenthesis that the header declares as a command.
cmake_minimum_required(VERSION 3.25)

file(READ ${HEADER} header)
string(REGEX MATCHALL "VKAPI_CALL vk[A-Za-z0-9]+\\(" declared "${header}")
list(TRANSFORM declared REPLACE "VKAPI_CALL (vk[A-Za-z0-9]+)\\(" "\\1")

file(STRINGS ${SOURCES} sources)
set(called)
foreach(source IN LISTS sources)
    file(READ ${source} text)
    # Whole names only: a match starts where a name starts, so none is the tail of another.
    string(REGEX MATCHALL "[A-Za-z0-9_]+[ \t\r\n]*\\(" calls "${text}")
    list(FILTER calls INCLUDE REGEX "^vk[A-Z]")
    list(TRANSFORM calls REPLACE "^(vk[A-Za-z0-9]+)[ \t\r\n]*\\($" "\\1")
    list(APPEND called ${calls})
endforeach()
list(REMOVE_DUPLICATES called)
list(SORT called)

set(def "LIBRARY vulkan-1.dll\nEXPORTS\n")
foreach(command IN LISTS called)
    if(command IN_LIST declared)
        string(APPEND def "    ${command}\n")
    endif()
endforeach()
# Written only when it changes, so that the import library is not remade for nothing.
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${def}" @ONLY)
