# The CAU/PCN loader against bare writes of the same rows (SQLite C API; on PostgreSQL libpq's
# COPY). Debian: libsqlite3-dev, libpq-dev.
find_package(SQLite3 REQUIRED)
find_package(PostgreSQL REQUIRED)
velmora_add_benchmark(bench_ostrevo_loader
    SOURCES bench_ostrevo_loader.cpp
    LIBS velmora_ostrevo_loader velmora_data Qt6::Sql SQLite::SQLite3
         PostgreSQL::PostgreSQL)
