# SPDX-License-Identifier: GPL-3.0-or-later
# Finding running programs by title and starting programs, tested across real processes.

# Helper the tests start: publishes a title, or reports how it was started.
qt_add_executable(titlepublisher ${CMAKE_CURRENT_LIST_DIR}/titlepublisher.cpp)
set_target_properties(titlepublisher PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
target_link_libraries(titlepublisher PRIVATE velmora_common_cfg velmora_platform Qt6::Core)

velmora_add_test(tst_appregistry
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_appregistry.cpp
    LIBS velmora_platform velmora_testsupport)
add_dependencies(tst_appregistry titlepublisher)

velmora_add_test(tst_launcher
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_launcher.cpp
    LIBS velmora_platform)
add_dependencies(tst_launcher titlepublisher)
