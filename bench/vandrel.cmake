# Vandrel: the window of Causali Coge and Piano dei Conti on 100 000 accounts and 10 000 posting
# reasons, against the SQL that answers the same question: opening to the first paint, the search
# panel's key releases, and the account description looked up while a reference is typed.
if(TARGET velmora_vandrel)
    velmora_add_benchmark(bench_vandrel
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/vandrel_frmcaupccoge.cpp
        LIBS velmora_vandrel velmora_frame velmora_data Qt6::Widgets Qt6::Sql Qt6::Test)
endif()
