# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers shared by every folder: programs with their version information, Qt Test executables.

include(VersionInfo)

# velmora_add_program(<name> VERSION a.b.c.d DESCRIPTION <text> SOURCES ... LIBS ...
#                     [any further option of velmora_embed_version_info, e.g. COMMENTS, FLAGS])
# A program file of the suite: built into bin/ beside its siblings, carrying its version information.
function(velmora_add_program name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG ""
        "${VELMORA_VERSION_INFO_ONE_VALUE}" "SOURCES;LIBS;${VELMORA_VERSION_INFO_MULTI_VALUE}")
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "velmora_add_program(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    qt_add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE velmora_common_cfg ${ARG_LIBS})

    # Hand the version options on unchanged (texts may hold semicolons).
    set(version_options)
    foreach(option IN LISTS VELMORA_VERSION_INFO_ONE_VALUE)
        if(DEFINED ARG_${option})
            string(REPLACE ";" "\\;" value "${ARG_${option}}")
            list(APPEND version_options ${option} "${value}")
        endif()
    endforeach()
    foreach(option IN LISTS VELMORA_VERSION_INFO_MULTI_VALUE)
        if(DEFINED ARG_${option})
            list(APPEND version_options ${option} ${ARG_${option}})
        endif()
    endforeach()
    velmora_embed_version_info(${name} ${version_options})
endfunction()

# Environment of every test: headless, and never the user's own configuration or data.
set(VELMORA_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)
set(VELMORA_TEST_ENVIRONMENT
    QT_QPA_PLATFORM=offscreen
    XDG_CONFIG_HOME=${VELMORA_TEST_HOME}/config
    XDG_DATA_HOME=${VELMORA_TEST_HOME}/data
    VELMORA_CONFIG=${VELMORA_TEST_HOME}/no-such-config.ini)

# velmora_add_test(<name> SOURCES ... LIBS ... [ENVIRONMENT ...])
function(velmora_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    qt_add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
    target_link_libraries(${name} PRIVATE velmora_common_cfg Qt6::Test ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "${VELMORA_TEST_ENVIRONMENT};${ARG_ENVIRONMENT}"
        TIMEOUT 300)
endfunction()
