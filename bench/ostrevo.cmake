# SPDX-License-Identifier: GPL-3.0-or-later
# The CAU/PCN loader against bare writes of the same rows (SQLite C API; on PostgreSQL libpq's
# COPY). Debian: libsqlite3-dev, libpq-dev.
find_package(SQLite3 REQUIRED)
find_package(PostgreSQL REQUIRED)
velmora_add_benchmark(bench_ostrevo_loader
    SOURCES bench_ostrevo_loader.cpp
    LIBS velmora_ostrevo_loader velmora_data Qt6::Sql SQLite::SQLite3
         PostgreSQL::PostgreSQL)
# The load log: a logged load against a plain one, its report and its undo against the load.
velmora_add_benchmark(bench_load_log
    SOURCES bench_load_log.cpp
    LIBS velmora_loadreport velmora_data Qt6::Gui)
