# SPDX-License-Identifier: GPL-3.0-or-later
# Suite configuration and drive letters, files the suite creates, system errors in Italian, Windows-1252 text, the help
# viewer and its help file.
target_sources(velmora_platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/suiteconfig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/filecreation.h
    ${CMAKE_CURRENT_LIST_DIR}/filecreation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/systemerror.h
    ${CMAKE_CURRENT_LIST_DIR}/systemerror.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cp1252.h
    ${CMAKE_CURRENT_LIST_DIR}/cp1252.cpp
    ${CMAKE_CURRENT_LIST_DIR}/helpviewer.h
    ${CMAKE_CURRENT_LIST_DIR}/helpviewer.cpp)

# The shipped help file, written out by installHelpFiles().
qt_add_resources(velmora_platform velmora_help
    PREFIX /velmora
    BASE ${CMAKE_CURRENT_LIST_DIR}
    FILES ${CMAKE_CURRENT_LIST_DIR}/help/VELMORA.HLP)
