# SPDX-License-Identifier: GPL-3.0-or-later
# Vandrel: the window of Causali Coge and Piano dei Conti on 100 000 accounts and 10 000 posting
# reasons, against the SQL that answers the same question: opening to the first paint, the search
# panel's key releases, and the account description looked up while a reference is typed.
if(TARGET velmora_vandrel)
    velmora_add_benchmark(bench_vandrel
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/vandrel_frmcaupccoge.cpp
        LIBS velmora_vandrel velmora_frame velmora_data Qt6::Widgets Qt6::Sql Qt6::Test)
endif()

# Vandrel's start on 1 000 000 accounts and 100 000 posting reasons, from the exec of the built
# program to its first painted frame, against the barest Qt program that shows the same. The bare
# program is no benchmark of its own (bench/run runs only bench_*): the benchmark starts it.
if(TARGET Vandrel)
    qt_add_executable(vandrel_start_bare ${CMAKE_CURRENT_LIST_DIR}/vandrel_start_bare.cpp)
    set_target_properties(vandrel_start_bare PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELMORA_BENCH_OUTPUT})
    target_link_libraries(vandrel_start_bare PRIVATE velmora_common_cfg Qt6::Widgets Qt6::Sql)
    # The frame's note of the first painted frame, header only: the bare program links no more.
    target_include_directories(vandrel_start_bare PRIVATE ${PROJECT_SOURCE_DIR}/frame)
    velmora_add_benchmark(bench_vandrel_start
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/vandrel_start.cpp
        LIBS velmora_frame velmora_data velmora_platform Qt6::Sql)
    add_dependencies(bench_vandrel_start Vandrel vandrel_start_bare)
    target_compile_definitions(bench_vandrel_start PRIVATE
        VANDREL_FILE="$<TARGET_FILE:Vandrel>"
        BARE_FILE="$<TARGET_FILE:vandrel_start_bare>")
endif()
