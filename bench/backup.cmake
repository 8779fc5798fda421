# SPDX-License-Identifier: GPL-3.0-or-later
# Copies of the database: a copy against the database's own tool, a restore against a load of
# the same rows, the event loop beside the day's copy. Debian: sqlite3, postgresql-client
# (pg_dump).
velmora_add_benchmark(bench_database_copy
    SOURCES bench_database_copy.cpp
    LIBS velmora_backup velmora_frame velmora_ostrevo_loader velmora_data Qt6::Sql)
