// SPDX-License-Identifier: GPL-3.0-or-later
// Key lookups: exact matches on an index, always current, on every configured database; cached
// lookups answer alike from memory.

#include "changewatch.h"
#include "database.h"
#include "databasefixture.h"
#include "keylookup.h"
#include "table.h"
#include "tablepeer.h"

#include <QtTest/QTest>

using namespace Qt::StringLiterals;
using velmora::Error;
using velmora::data::ChangeWatch;
using velmora::data::KeyLookup;
using velmora::data::Table;
using namespace velmora::test;

namespace {

// The handle has to be open already, or append() throws. After post() the handle stands on the row
// just written, and seesRowsWrittenAfterItOpened() relies on that when it edits and later removes
// the row without searching for it.
void addAccount(Table &chart, const QString &mastro, const QString &conto,
                const QString &description)
{
    chart.append();
    chart.setFieldText(u"Mastro"_s, mastro);
    chart.setFieldText(u"Conto"_s, conto);
    chart.setFieldText(u"Descrizione"_s, description);
    chart.post();
}

} // namespace

class tst_KeyLookup : public QObject
{
    Q_OBJECT

private slots:
    void findsOnlyExactKeys_data();
    void findsOnlyExactKeys();
    void seesRowsWrittenAfterItOpened_data();
    void seesRowsWrittenAfterItOpened();
    void cachedLookupSeesUncommittedRowsOfItsTransaction_data() { addDatabaseRows(); }
    void cachedLookupSeesUncommittedRowsOfItsTransaction();
    void refusesWrongKeysAndFields_data() { addDatabaseRows(); }
    void refusesWrongKeysAndFields();
    void readsOnlyTheResultFields_data() { addDatabaseRows(); }
    void readsOnlyTheResultFields();
    void answersFromAnOpenHandlesRows_data() { addDatabaseRows(); }
    void answersFromAnOpenHandlesRows();
};

void tst_KeyLookup::findsOnlyExactKeys_data()
{
    addDatabaseColumn();
    QTest::addColumn<QString>("mastro");
    QTest::addColumn<QString>("conto");
    QTest::addColumn<QString>("expected"); // empty: not found
    QTest::addColumn<bool>("cached");

    struct Case
    {
        const char *name;
        QString mastro;
        QString conto;
        QString expected;
    };
    // The misses each come close to a stored key. 0001 begins 000100, AB differs from ab only in
    // case, and an empty mastro with 000100 joins parts of two different rows. Read as patterns,
    // 0% and % would match 01/000100, so finding CASSA there would mean the key is not compared
    // literally.
    const QList<Case> cases{
        {"exact", u"01"_s, u"000100"_s, u"CASSA"_s},
        {"prefix of conto", u"01"_s, u"0001"_s, {}},
        {"other case", u"AB"_s, u"x00001"_s, {}},
        {"letters as stored", u"ab"_s, u"x00001"_s, u"MINUSCOLO"_s},
        {"trailing blank", u"01"_s, u"000100 "_s, {}},
        {"empty parts find the empty row", QString(), QString(), u"VUOTO"_s},
        {"empty mastro only", QString(), u"000100"_s, {}},
        {"percent is literal", u"0%"_s, u"%"_s, {}},
        {"quote and backslash", u"'\\"_s, u"x'y"_s, u"APICE"_s},
    };
    for (const QString &database : testDatabaseNames()) {
        // Nine cases, cached and direct, make 18 rows for each database.
        for (const bool cached : {false, true}) {
            for (const Case &c : cases)
                QTest::addRow("%s: %s%s", qPrintable(database), c.name, cached ? ", cached" : "")
                    << database << c.mastro << c.conto << c.expected << cached;
        }
    }
}

void tst_KeyLookup::findsOnlyExactKeys()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(QString, mastro);
    QFETCH(QString, conto);
    QFETCH(QString, expected);
    QFETCH(bool, cached);

    Table chart(u"PianoConti.db"_s);
    VELMORA_VERIFY_NO_ERROR({
        chart.open();
        addAccount(chart, u"01"_s, u"000100"_s, u"CASSA"_s);
        addAccount(chart, u"ab"_s, u"x00001"_s, u"MINUSCOLO"_s);
        addAccount(chart, QString(), QString(), u"VUOTO"_s);
        addAccount(chart, u"'\\"_s, u"x'y"_s, u"APICE"_s);
    });

    KeyLookup lookup(u"PianoConti.db"_s, u"Mastro;Conto"_s);
    lookup.setCached(cached);
    if (cached)
        VELMORA_VERIFY_NO_ERROR(lookup.holdRows());
    // Without this check a cached run that quietly asked the database would pass too, and the two
    // runs would test the same path.
    QCOMPARE(lookup.holdsRows(), cached);
    bool found = false;
    VELMORA_VERIFY_NO_ERROR(found = lookup.findKey({mastro, conto}));
    QCOMPARE(found, !expected.isEmpty());
    QCOMPARE(lookup.found(), found);
    // The field is asked for in lower case here to show that names match without case. After a
    // miss there is no row to read, so fieldText() must throw instead of giving an empty text or
    // the row of an earlier search.
    if (found)
        QCOMPARE(lookup.fieldText(u"descrizione"_s), expected);
    else
        QVERIFY_THROWS_EXCEPTION(Error, lookup.fieldText(u"Descrizione"_s));
}

void tst_KeyLookup::seesRowsWrittenAfterItOpened_data()
{
    addDatabaseColumn();
    QTest::addColumn<bool>("cached");
    for (const QString &database : testDatabaseNames()) {
        QTest::addRow("%s", qPrintable(database)) << database << false;
        QTest::addRow("%s, cached", qPrintable(database)) << database << true;
    }
}

void tst_KeyLookup::seesRowsWrittenAfterItOpened()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(bool, cached);
    KeyLookup lookup(u"PianoConti.db"_s, u"Mastro;Conto"_s);
    lookup.setCached(cached);
    int changes = 0;
    connect(&lookup, &KeyLookup::rowsChanged, this, [&changes] { ++changes; });
    // The description of 02/000001; a cached lookup answers from the rows it holds.
    const auto description = [&lookup, cached]() -> QString {
        const bool found = lookup.findKey({u"02"_s, u"000001"_s});
        // Checked after the search, because a cached lookup that had dropped its rows and asked
        // the database would still give the right description. The marker text makes the caller's
        // comparison fail in that case.
        if (lookup.holdsRows() != cached)
            return u"<rows held: %1>"_s.arg(lookup.holdsRows());
        return found ? lookup.fieldText(u"Descrizione"_s) : u"-"_s;
    };
    // Opened while 02/000001 does not exist yet, so each later answer depends on the lookup
    // noticing the write.
    VELMORA_VERIFY_NO_ERROR(lookup.open());
    QVERIFY(lookup.isOpen());
    if (cached)
        VELMORA_VERIFY_NO_ERROR(lookup.holdRows());
    QCOMPARE(description(), u"-"_s);

    Table chart(u"PianoConti.db"_s);
    VELMORA_VERIFY_NO_ERROR({
        chart.open();
        addAccount(chart, u"02"_s, u"000001"_s, u"BANCA"_s);
    });
    // The same key missed a moment ago. A lookup that remembered the miss would still answer "-".
    QCOMPARE(description(), u"BANCA"_s);

    VELMORA_VERIFY_NO_ERROR({
        chart.edit();
        chart.setFieldText(u"Descrizione"_s, u"BANCA NUOVA"_s);
        chart.post();
    });
    QCOMPARE(description(), u"BANCA NUOVA"_s);
    // A cached lookup tells its owner, once the writes are done; the direct one has nothing to
    // tell.
    if (cached)
        QTRY_VERIFY(changes > 0);
    // The direct lookup gives no signal to wait for. Running the pending events once lets an
    // unwanted one arrive before the count is compared with zero.
    QCoreApplication::processEvents();
    QCOMPARE(changes > 0, cached);

    // Closed, it opens again by itself on the next lookup (and holds the rows when asked again).
    lookup.close();
    QVERIFY(!lookup.isOpen());
    // The row goes while the lookup is closed. Rows kept from before close() would still answer
    // BANCA NUOVA.
    VELMORA_VERIFY_NO_ERROR(chart.remove());
    if (cached)
        VELMORA_VERIFY_NO_ERROR(lookup.holdRows());
    QCOMPARE(description(), u"-"_s);
    QVERIFY(lookup.isOpen());
}

void tst_KeyLookup::refusesWrongKeysAndFields()
{
    VELMORA_USE_TEST_DATABASE(db);
    // Mastro exists and Nessuno does not: one unknown name refuses the whole index. The
    // constructor accepts it, and the error comes from open().
    KeyLookup badIndex(u"PianoConti.db"_s, u"Mastro;Nessuno"_s);
    QVERIFY_THROWS_EXCEPTION(Error, badIndex.open());
    QVERIFY(!badIndex.isOpen());

    KeyLookup badTable(u"Inesistente.DB"_s, u"Mastro"_s);
    QVERIFY_THROWS_EXCEPTION(Error, badTable.open());

    KeyLookup lookup(u"PianoConti.db"_s, u"Mastro;Conto"_s);
    // The index has two fields and the key one value. A KeyLookup wants the whole key, unlike
    // Table::findKey(), which accepts the leading part.
    QVERIFY_THROWS_EXCEPTION(Error, lookup.findKey({u"01"_s}));
    Table chart(u"PianoConti.db"_s);
    VELMORA_VERIFY_NO_ERROR({
        chart.open();
        addAccount(chart, u"01"_s, u"000100"_s, u"CASSA"_s);
    });
    // A row must be found first, or the next line would throw for want of a row and prove nothing
    // about the field name.
    QVERIFY(lookup.findKey({u"01"_s, u"000100"_s}));
    QVERIFY_THROWS_EXCEPTION(Error, lookup.fieldText(u"Nessuno"_s));
}

void tst_KeyLookup::readsOnlyTheResultFields()
{
    VELMORA_USE_TEST_DATABASE(db);
    Table chart(u"PianoConti.db"_s);
    VELMORA_VERIFY_NO_ERROR({
        chart.open();
        addAccount(chart, u"01"_s, u"000100"_s, u"CASSA"_s);
    });

    KeyLookup lookup(u"PianoConti.db"_s, u"Mastro;Conto"_s);
    lookup.setResultFieldNames({u"DESCRIZIONE"_s});
    QVERIFY(lookup.findKey({u"01"_s, u"000100"_s}));
    QCOMPARE(lookup.fieldText(u"descrizione"_s), u"CASSA"_s);
    // Mastro served to find the row, but it is not among the result fields, so it cannot be read
    // back.
    QVERIFY_THROWS_EXCEPTION(Error, lookup.fieldText(u"Mastro"_s));

    // Changing the fields closes the lookup; an unknown one is refused when it opens again.
    lookup.setResultFieldNames({u"Descrizione"_s, u"Nessuno"_s});
    QVERIFY(!lookup.isOpen());
    QVERIFY_THROWS_EXCEPTION(Error, lookup.findKey({u"01"_s, u"000100"_s}));
    QVERIFY(!lookup.isOpen());
}

// Inside a transaction the lookup sees what the transaction wrote, and after a rollback no longer.
void tst_KeyLookup::cachedLookupSeesUncommittedRowsOfItsTransaction()
{
    VELMORA_USE_TEST_DATABASE(db);
    Table chart(u"PianoConti.db"_s);
    VELMORA_VERIFY_NO_ERROR({
        chart.open();
        addAccount(chart, u"01"_s, u"000100"_s, u"CASSA"_s);
    });
    KeyLookup lookup(u"PianoConti.db"_s, u"Mastro;Conto"_s);
    lookup.setCached(true);
    VELMORA_VERIFY_NO_ERROR(lookup.holdRows());
    QVERIFY(lookup.findKey({u"01"_s, u"000100"_s}));
    QVERIFY(!lookup.findKey({u"01"_s, u"000200"_s}));
    QVERIFY(lookup.holdsRows());
    {
        velmora::data::Transaction transaction;
        VELMORA_VERIFY_NO_ERROR(addAccount(chart, u"01"_s, u"000200"_s, u"BANCA"_s));
        QVERIFY(lookup.findKey({u"01"_s, u"000200"_s}));
        QVERIFY(lookup.holdsRows()); // the other keys are still answered from memory
        QCOMPARE(lookup.fieldText(u"Descrizione"_s), u"BANCA"_s);
    } // rolled back
    chart.close();
    QVERIFY(!lookup.findKey({u"01"_s, u"000200"_s}));
    QVERIFY(lookup.holdsRows());
    QVERIFY(lookup.findKey({u"01"_s, u"000100"_s}));
    QCOMPARE(lookup.fieldText(u"Descrizione"_s), u"CASSA"_s);
}

// A window that shows the chart anyway: the lookups read its rows, keep none of their own, follow
// what the handle follows, and go back to the database once the handle is closed or ordered
// otherwise.
void tst_KeyLookup::answersFromAnOpenHandlesRows()
{
    VELMORA_USE_TEST_DATABASE(db);
    Table chart(u"PianoConti.db"_s);
    VELMORA_VERIFY_NO_ERROR({
        chart.open();
        addAccount(chart, u"01"_s, u"000100"_s, u"CASSA"_s);
        addAccount(chart, u"01"_s, u"000300"_s, u"BANCA"_s);
    });
    KeyLookup lookup(u"PianoConti.db"_s, u"Mastro;Conto"_s);
    lookup.setResultFieldNames({u"Descrizione"_s});
    lookup.setCached(true);
    lookup.setRowSource(&chart);
    VELMORA_VERIFY_NO_ERROR(lookup.holdRows());
    QVERIFY(lookup.answersFromRowSource());
    QVERIFY(!lookup.holdsRows()); // no copy of its own
    QVERIFY(lookup.findKey({u"01"_s, u"000300"_s}));
    QCOMPARE(lookup.fieldText(u"Descrizione"_s), u"BANCA"_s);
    QVERIFY(!lookup.findKey({u"01"_s, u"000200"_s}));

    // Another writer: once the handle has the row, so has the lookup.
    TablePeer peer;
    QVERIFY2(peer.start(), qPrintable(peer.lastAnswer()));
    QCOMPARE(peer.send(u"insert PianoConti.db Mastro=01 Conto=000200 Descrizione=POSTA Tipo=P"_s),
             u"ok"_s);
    QTRY_VERIFY(lookup.findKey({u"01"_s, u"000200"_s}));
    QCOMPARE(lookup.fieldText(u"Descrizione"_s), u"POSTA"_s);
    QCOMPARE(chart.recordCount(), 3);

    // The row being edited answers as stored; changed elsewhere meanwhile, the change waits with
    // the row, and the owner hears of it when the handle has it.
    QVERIFY(chart.findKey({u"01"_s, u"000100"_s}));
    chart.edit();
    chart.setFieldText(u"Descrizione"_s, u"NON ANCORA"_s);
    QVERIFY(lookup.findKey({u"01"_s, u"000100"_s}));
    QCOMPARE(lookup.fieldText(u"Descrizione"_s), u"CASSA"_s);
    QCOMPARE(peer.send(u"find PianoConti.db 01 000100"_s), u"ok found"_s);
    QCOMPARE(peer.send(u"set PianoConti.db Descrizione CASSA ALTROVE"_s), u"ok"_s);
    QCOMPARE(peer.send(u"post PianoConti.db"_s), u"ok"_s);
    QTRY_VERIFY(ChangeWatch::instance().isPending(u"pianoconti"_s));
    // What the owner reads each time it is told to look again.
    QStringList answers;
    connect(&lookup, &KeyLookup::rowsChanged, this, [&] {
        answers.append(lookup.findKey({u"01"_s, u"000100"_s}) ? lookup.fieldText(u"Descrizione"_s)
                                                              : u"<missing>"_s);
    });
    QVERIFY(lookup.findKey({u"01"_s, u"000100"_s}));
    QCOMPARE(lookup.fieldText(u"Descrizione"_s), u"CASSA"_s);
    chart.cancel();
    QTRY_VERIFY2(answers.contains(u"CASSA ALTROVE"_s), qPrintable(answers.join(u", "_s)));

    chart.close();
    QVERIFY(!lookup.answersFromRowSource());
    QVERIFY(lookup.findKey({u"01"_s, u"000200"_s}));
    QCOMPARE(lookup.fieldText(u"Descrizione"_s), u"POSTA"_s);
    // In another order the handle cannot be searched by the key: the lookup goes without it.
    chart.setIndexFieldNames(u"Descrizione"_s);
    VELMORA_VERIFY_NO_ERROR(chart.open());
    QVERIFY(!lookup.answersFromRowSource());
    QVERIFY(lookup.findKey({u"01"_s, u"000300"_s}));
    QCOMPARE(lookup.fieldText(u"Descrizione"_s), u"BANCA"_s);
}

QTEST_GUILESS_MAIN(tst_KeyLookup)
#include "tst_keylookup.moc"
