# SPDX-License-Identifier: GPL-3.0-or-later
# Finding a running program by its application title, starting programs, the account they run as.
target_sources(velmora_platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/appregistry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/appregistry.h
    ${CMAKE_CURRENT_LIST_DIR}/launcher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/launcher.h
    ${CMAKE_CURRENT_LIST_DIR}/useraccount.cpp
    ${CMAKE_CURRENT_LIST_DIR}/useraccount.h)
