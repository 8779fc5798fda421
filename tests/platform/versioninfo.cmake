# SPDX-License-Identifier: GPL-3.0-or-later
# Version information read back from real program files, built here with their version
# information: one with flags set and its string table under its first translation, one whose
# first translation has no string table. The first is linked dropping unreferenced sections, and
# also kept stripped, to show the block survives both.
set(fixtures_dir ${CMAKE_BINARY_DIR}/tests-bin)

velmora_add_program(versioninfo_fixture
    VERSION 1.0.2.2
    DESCRIPTION "Programma di prova delle informazioni di versione"
    COMMENTS "Prova: il testo è letto dal file; anche dopo il punto e virgola"
    FLAGS PRERELEASE PRIVATEBUILD
    PRIVATE_BUILD "Compilazione di prova"
    SOURCES versioninfo_fixture.cpp
    LIBS velmora_platform Qt6::Core)
target_compile_options(versioninfo_fixture PRIVATE -ffunction-sections -fdata-sections)
target_link_options(versioninfo_fixture PRIVATE LINKER:--gc-sections)

velmora_add_program(versioninfo_fixture_foreign_table
    VERSION 1.0.1.0
    DESCRIPTION "Programma di prova: tabella dei testi in un'altra lingua"
    STRING_TABLE 041004E4
    TRANSLATIONS 040904B0 041004E4
    SOURCES versioninfo_fixture.cpp
    LIBS velmora_platform Qt6::Core)

set_target_properties(versioninfo_fixture versioninfo_fixture_foreign_table PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${fixtures_dir})

velmora_add_test(tst_versioninfo SOURCES tst_versioninfo.cpp LIBS velmora_platform)
add_dependencies(tst_versioninfo versioninfo_fixture versioninfo_fixture_foreign_table)
target_compile_definitions(tst_versioninfo PRIVATE
    VERSIONINFO_FIXTURE="$<TARGET_FILE:versioninfo_fixture>"
    VERSIONINFO_FIXTURE_FOREIGN_TABLE="$<TARGET_FILE:versioninfo_fixture_foreign_table>")
if(CMAKE_STRIP)
    set(stripped ${fixtures_dir}/versioninfo_fixture-stripped)
    add_custom_command(TARGET versioninfo_fixture POST_BUILD
        COMMAND ${CMAKE_STRIP} --strip-all -o ${stripped} $<TARGET_FILE:versioninfo_fixture>
        VERBATIM)
    target_compile_definitions(tst_versioninfo PRIVATE VERSIONINFO_FIXTURE_STRIPPED="${stripped}")
endif()
