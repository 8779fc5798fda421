# Quilmar: the control grid painting and paging through a large table (SQLite and PostgreSQL).
if(TARGET velmora_ctrlgrid)
    velmora_add_benchmark(bench_ctrlgrid
        SOURCES bench_ctrlgrid.cpp
        LIBS velmora_ctrlgrid velmora_widgets velmora_data Qt6::Widgets Qt6::Sql)
endif()
