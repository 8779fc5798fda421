# SPDX-License-Identifier: GPL-3.0-or-later
# importa-paradox against the CAU/PCN loader on the same chart rows (SQLite). The table file is
# made by the tests' pxlib writer.
velmora_add_benchmark(bench_paradox_import
    SOURCES bench_paradox_import.cpp ${PROJECT_SOURCE_DIR}/tests/tools/paradoxwriter.cpp
    LIBS velmora_paradox velmora_ostrevo_loader velmora_data velmora_platform Qt6::Sql
         PkgConfig::PXLIB)
target_include_directories(bench_paradox_import PRIVATE ${PROJECT_SOURCE_DIR}/tests/tools)
