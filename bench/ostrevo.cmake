# The CAU/PCN loader against bare insert loops of the same rows (SQLite C API; on PostgreSQL a
# prepared QSqlQuery loop). Debian: libsqlite3-dev.
find_package(SQLite3 REQUIRED)
velmora_add_benchmark(bench_ostrevo_loader
    SOURCES bench_ostrevo_loader.cpp
    LIBS velmora_ostrevo_loader velmora_data Qt6::Sql SQLite::SQLite3)
