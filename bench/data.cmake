# The table engine against plain SQL on 100 000 rows (SQLite; PostgreSQL with VELMORA_TEST_POSTGRESQL).
velmora_add_benchmark(bench_data_table
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_data_table.cpp
    LIBS velmora_data Qt6::Sql)
