# SPDX-License-Identifier: GPL-3.0-or-later
# Version information of program files: the reader, and the generator that the build runs to put it
# into each program file (see cmake/VersionInfo.cmake).
target_sources(velmora_platform PRIVATE versioninfo.cpp versioninfo.h versionoption.cpp versionoption.h)

add_executable(velmora_versioninfo_gen
    versioninfo-gen/main.cpp
    versioninfo-gen/versionblock.cpp
    versioninfo-gen/versionblock.h)
set_target_properties(velmora_versioninfo_gen PROPERTIES
    AUTOMOC OFF
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/versioninfo-gen)
target_link_libraries(velmora_versioninfo_gen PRIVATE velmora_common_cfg Qt6::Core)
