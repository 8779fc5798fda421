# SPDX-License-Identifier: GPL-3.0-or-later
# Suite configuration and drive letters, Windows-1252 text, the help viewer.
velmora_add_test(tst_suiteconfig
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_suiteconfig.cpp
    LIBS velmora_platform velmora_testsupport)
# The README's example configuration is read by the test itself.
target_compile_definitions(tst_suiteconfig PRIVATE README_FILE="${PROJECT_SOURCE_DIR}/README.md")
velmora_add_test(tst_cp1252
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cp1252.cpp
    LIBS velmora_platform)
velmora_add_test(tst_helpviewer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_helpviewer.cpp
    LIBS velmora_platform velmora_testsupport Qt6::Widgets)
