# SPDX-License-Identifier: GPL-3.0-or-later
# The printed list of the Causali Mastrino on 10 000 records to PDF, against a bare QPainter loop
# drawing the same texts and lines (SQLite and PostgreSQL).
velmora_add_benchmark(bench_report_elenco
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_report_elenco.cpp
    LIBS velmora_printlist Qt6::Gui Qt6::Sql)
