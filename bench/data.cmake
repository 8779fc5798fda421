# SPDX-License-Identifier: GPL-3.0-or-later
# The table engine against plain SQL on 100 000 rows (SQLite; PostgreSQL with VELMORA_TEST_POSTGRESQL).
velmora_add_benchmark(bench_data_table
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_data_table.cpp
    LIBS velmora_data Qt6::Sql)
# The memory of a table handle opened on 1 000 000 rows against their size as text.
velmora_add_benchmark(bench_table_memory
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_table_memory.cpp
    LIBS velmora_data Qt6::Sql)
# Other desks' changes through the change feed on 200 000 accounts: one row applied against one
# SELECT by key; twenty desks (processes of the benchmark) while another changes two rows a second.
velmora_add_benchmark(bench_change_feed
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_change_feed.cpp
    LIBS velmora_data Qt6::Sql)
