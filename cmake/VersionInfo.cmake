# SPDX-License-Identifier: GPL-3.0-or-later
# Version information embedded in each program file.
#
# The information has the layout of a Windows version resource (VS_VERSIONINFO: fixed file
# information, one string table, the translation list), so that the programs can ask for it the
# way their windows expect. A generator (platform/versioninfo-gen) turns the declaration below into
# a C++ source that puts the block into the ELF section .velmora.version of the program file;
# platform/versioninfo.h reads it back from any file.

set(VELMORA_VERSION_INFO_SECTION ".velmora.version")
set(VELMORA_VERSION_INFO_ONE_VALUE
    VERSION PRODUCT_VERSION DESCRIPTION COMPANY PRODUCT COPYRIGHT COMMENTS INTERNAL_NAME
    ORIGINAL_FILENAME PRIVATE_BUILD SPECIAL_BUILD STRING_TABLE)
set(VELMORA_VERSION_INFO_MULTI_VALUE FLAGS TRANSLATIONS)

# File flags (VS_FF_*) by name; all of them make up the flags mask.
set(_VELMORA_FILE_FLAG_DEBUG 1)
set(_VELMORA_FILE_FLAG_PRERELEASE 2)
set(_VELMORA_FILE_FLAG_PATCHED 4)
set(_VELMORA_FILE_FLAG_PRIVATEBUILD 8)
set(_VELMORA_FILE_FLAG_INFOINFERRED 16)
set(_VELMORA_FILE_FLAG_SPECIALBUILD 32)

function(_velmora_check_version_number what value)
    if(NOT value MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
        message(FATAL_ERROR "${what} \"${value}\": four numbers a.b.c.d expected")
    endif()
    foreach(part ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
        if(part GREATER 65535)
            message(FATAL_ERROR "${what} \"${value}\": each number must fit in 16 bits")
        endif()
    endforeach()
endfunction()

function(_velmora_check_language_code_page what value)
    set(hex "[0-9A-Fa-f]")
    if(NOT value MATCHES "^${hex}${hex}${hex}${hex}${hex}${hex}${hex}${hex}$")
        message(FATAL_ERROR "${what} \"${value}\": language and code page as eight hexadecimal "
                            "digits expected, e.g. 041004E4")
    endif()
endfunction()

# velmora_embed_version_info(<target>
#     VERSION a.b.c.d                  file version (FileVersion and the fixed file information)
#     [DESCRIPTION <text>]             FileDescription
#     [PRODUCT_VERSION a.b.c.d]        ProductVersion; default: VERSION
#     [COMPANY <text>]                 CompanyName; default "Velmora"
#     [PRODUCT <text>]                 ProductName; default "Velmora"
#     [COPYRIGHT <text>]               LegalCopyright; default "Copyright © Velmora"
#     [COMMENTS <text>]                Comments; default an Italian line naming the suite
#     [INTERNAL_NAME <text>]           InternalName; default the target's name
#     [ORIGINAL_FILENAME <text>]       OriginalFilename; default the target's file name
#     [PRIVATE_BUILD <text>]           PrivateBuild, only when given
#     [SPECIAL_BUILD <text>]           SpecialBuild, only when given
#     [FLAGS DEBUG|PRERELEASE|PATCHED|PRIVATEBUILD|INFOINFERRED|SPECIALBUILD ...]  file flags
#     [STRING_TABLE <8 hex digits>]    language and code page of the string table; default 041004E4
#     [TRANSLATIONS <8 hex digits>...] translation list, in order; default: STRING_TABLE)
# Call it in the folder that defines <target>. Texts are UTF-8, on one line each.
function(velmora_embed_version_info target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG ""
        "${VELMORA_VERSION_INFO_ONE_VALUE}" "${VELMORA_VERSION_INFO_MULTI_VALUE}")
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "velmora_embed_version_info(${target}): unknown arguments "
                            "${ARG_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT TARGET ${target})
        message(FATAL_ERROR "velmora_embed_version_info: no target ${target}")
    endif()

    if(NOT DEFINED ARG_VERSION)
        message(FATAL_ERROR "velmora_embed_version_info(${target}): VERSION is required")
    endif()
    _velmora_check_version_number("VERSION of ${target}" "${ARG_VERSION}")
    if(NOT DEFINED ARG_PRODUCT_VERSION)
        set(ARG_PRODUCT_VERSION "${ARG_VERSION}")
    endif()
    _velmora_check_version_number("PRODUCT_VERSION of ${target}" "${ARG_PRODUCT_VERSION}")

    if(NOT DEFINED ARG_STRING_TABLE)
        set(ARG_STRING_TABLE 041004E4) # Italian, Windows Latin (1252)
    endif()
    _velmora_check_language_code_page("STRING_TABLE of ${target}" "${ARG_STRING_TABLE}")
    if(NOT DEFINED ARG_TRANSLATIONS)
        set(ARG_TRANSLATIONS ${ARG_STRING_TABLE})
    endif()
    foreach(translation IN LISTS ARG_TRANSLATIONS)
        _velmora_check_language_code_page("TRANSLATIONS of ${target}" "${translation}")
    endforeach()

    set(flags 0)
    foreach(flag IN LISTS ARG_FLAGS)
        if(NOT DEFINED _VELMORA_FILE_FLAG_${flag})
            message(FATAL_ERROR "velmora_embed_version_info(${target}): unknown flag ${flag}")
        endif()
        math(EXPR flags "${flags} | ${_VELMORA_FILE_FLAG_${flag}}")
    endforeach()

    if(NOT DEFINED ARG_DESCRIPTION)
        set(ARG_DESCRIPTION "")
    endif()
    if(NOT DEFINED ARG_COMPANY)
        set(ARG_COMPANY "Velmora")
    endif()
    if(NOT DEFINED ARG_PRODUCT)
        set(ARG_PRODUCT "Velmora")
    endif()
    if(NOT DEFINED ARG_COPYRIGHT)
        set(ARG_COPYRIGHT "Copyright © Velmora")
    endif()
    if(NOT DEFINED ARG_COMMENTS)
        set(ARG_COMMENTS "Programma della suite Velmora per la cassa e la contabilità d'agenzia")
    endif()
    if(NOT DEFINED ARG_INTERNAL_NAME)
        set(ARG_INTERNAL_NAME "${target}")
    endif()
    if(NOT DEFINED ARG_ORIGINAL_FILENAME)
        set(ARG_ORIGINAL_FILENAME "$<TARGET_FILE_NAME:${target}>")
    endif()

    # The standard string names, in the order the table lists them.
    set(strings
        CompanyName COMPANY
        FileDescription DESCRIPTION
        FileVersion VERSION
        InternalName INTERNAL_NAME
        LegalCopyright COPYRIGHT
        OriginalFilename ORIGINAL_FILENAME
        ProductName PRODUCT
        ProductVersion PRODUCT_VERSION
        Comments COMMENTS
        PrivateBuild PRIVATE_BUILD
        SpecialBuild SPECIAL_BUILD)

    string(MAKE_C_IDENTIFIER "velmora_version_info_${target}" symbol)
    string(TOUPPER "${ARG_STRING_TABLE}" string_table)
    string(TOUPPER "${ARG_TRANSLATIONS}" translations)
    string(REPLACE ";" " " translations "${translations}")
    set(declaration "symbol=${symbol}\n")
    string(APPEND declaration "section=${VELMORA_VERSION_INFO_SECTION}\n")
    string(APPEND declaration "file_version=${ARG_VERSION}\n")
    string(APPEND declaration "product_version=${ARG_PRODUCT_VERSION}\n")
    string(APPEND declaration "file_flags=${flags}\n")
    string(APPEND declaration "string_table=${string_table}\n")
    string(APPEND declaration "translations=${translations}\n")
    while(strings)
        list(POP_FRONT strings key option)
        if(DEFINED ARG_${option})
            if(ARG_${option} MATCHES "[\r\n]")
                message(FATAL_ERROR "velmora_embed_version_info(${target}): ${option} must be "
                                    "one line")
            endif()
            string(APPEND declaration "string.${key}=${ARG_${option}}\n")
        endif()
    endwhile()

    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_versioninfo)
    file(GENERATE OUTPUT ${dir}/declaration.txt CONTENT "${declaration}")
    add_custom_command(
        OUTPUT ${dir}/versioninfo.cpp
        COMMAND velmora_versioninfo_gen ${dir}/declaration.txt ${dir}/versioninfo.cpp
        DEPENDS velmora_versioninfo_gen ${dir}/declaration.txt
        COMMENT "Version information of ${target}"
        VERBATIM)
    set_source_files_properties(${dir}/versioninfo.cpp PROPERTIES SKIP_AUTOGEN ON)
    target_sources(${target} PRIVATE ${dir}/versioninfo.cpp)
    # Nothing refers to the block: keep it also when the linker drops unreferenced sections.
    target_link_options(${target} PRIVATE "LINKER:--undefined=${symbol}")
endfunction()
