# SPDX-License-Identifier: GPL-3.0-or-later
# Quilmar: the control grid painting and paging through a large table (SQLite and PostgreSQL).
if(TARGET velmora_ctrlgrid)
    velmora_add_benchmark(bench_ctrlgrid
        SOURCES bench_ctrlgrid.cpp
        LIBS velmora_ctrlgrid velmora_widgets velmora_data Qt6::Widgets Qt6::Sql)
endif()
# Quilmar: Stampa on 100 000 records, from the click to the first page painted in the real preview
# program, and the peak memory of both processes (SQLite and PostgreSQL).
if(TARGET velmora_quilmar)
    velmora_add_benchmark(bench_quilmar_stampa
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_quilmar_stampa.cpp
        LIBS velmora_quilmar velmora_frame velmora_data Qt6::Widgets Qt6::Sql Qt6::Test)
    target_compile_definitions(bench_quilmar_stampa PRIVATE
        ANTEPRIMA_FILE="$<TARGET_FILE:velmora-anteprima>")
    add_dependencies(bench_quilmar_stampa velmora-anteprima)
endif()
