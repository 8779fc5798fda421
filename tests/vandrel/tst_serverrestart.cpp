// SPDX-License-Identifier: GPL-3.0-or-later
// The Causali Coge / Piano dei Conti window while its PostgreSQL server restarts, as after an
// update or a reboot of the server: nothing crashes, a post right after the restart fails with
// the lost connection's message (a real modal box) and leaves the user's text in place, the next
// one posts; changes another program made during the restart reach the grid with a plain
// box saying so, and a restart during which nothing changed says nothing. The server is the
// test's own; the other program a real process.
#include "changewatch.h"
#include "database.h"
#include "frmcaupccoge.h"
#include "modulewindow.h"
#include "recordingservices.h"
#include "table.h"
#include "tablepeer.h"
#include "throwawaypostgres.h"
#include "titledgrid.h"
#include "windowtestsuite.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace velmora;

namespace {

const QString lostSentence =
    u"La connessione al database Quorvel si è interrotta: il comando non è stato eseguito. Il "
    u"programma si ricollega al prossimo comando."_s;

} // namespace

class tst_ServerRestart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void editAfterRestartFailsOnceThenPosts();
    void changesDuringRestartShownWithOneBox();

private:
    void openWindow();
    void restartServer();
    QString storedDescrizione(const QString &codice);
    TitledGrid *grid() const { return m_window->findChild<TitledGrid *>(u"RxDBGrid1"_s); }
    QLineEdit *descrizione() const { return m_window->findChild<QLineEdit *>(u"dbDescrizione"_s); }
    void clickGridRow(int row);
    // What the grid shows in `row` under the column titled `title`.
    QString gridText(int row, const QString &title) const;

    std::unique_ptr<test::ThrowawayPostgres> m_server;
    std::unique_ptr<test::WindowTestSuite> m_suite;
    std::unique_ptr<TFrmCAUPCCoge> m_window;
};

void tst_ServerRestart::initTestCase()
{
    const QString missing = test::ThrowawayPostgres::missingReason();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_server = std::make_unique<test::ThrowawayPostgres>();
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
}

void tst_ServerRestart::init()
{
    QVERIFY2(m_server->recreateDatabase(), qPrintable(m_server->errorText()));
    m_suite = std::make_unique<test::WindowTestSuite>(test::WindowTestSuite::Drives::None,
                                                      m_server->quorvelSection());
    QVERIFY(m_suite->isValid());
    QVERIFY2(m_server->psql(u"INSERT INTO causalicoge (codice, classe, descrizione, daav1, conto1, "
                            u"daav2, conto2) SELECT to_char(n * 10, 'FM000'), '01', "
                            u"'CAUSALE ' || n, 'D', '', 'A', '' FROM generate_series(1, 5) n"_s),
             qPrintable(m_server->errorText()));
    test::showRealBoxes(m_suite->recorder().messages);
}

void tst_ServerRestart::cleanup()
{
    m_window.reset();
    m_suite.reset();
}

void tst_ServerRestart::openWindow()
{
    m_window = std::make_unique<TFrmCAUPCCoge>();
    QVERIFY(test::showActive(m_window.get()));
    QVERIFY(grid());
}

void tst_ServerRestart::restartServer()
{
    QVERIFY2(m_server->restart(), qPrintable(m_server->errorText()));
}

QString tst_ServerRestart::storedDescrizione(const QString &codice)
{
    QString output;
    m_server->psql(u"SELECT descrizione FROM causalicoge WHERE codice = '%1'"_s.arg(codice),
                   &output);
    return output;
}

void tst_ServerRestart::clickGridRow(int row)
{
    const QRect cell = grid()->visualRect(grid()->model()->index(row, 0));
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cell.center());
}

QString tst_ServerRestart::gridText(int row, const QString &title) const
{
    const QAbstractItemModel *model = grid()->model();
    for (int column = 0; column < model->columnCount(); ++column) {
        if (model->headerData(column, Qt::Horizontal).toString() == title)
            return model->index(row, column).data().toString();
    }
    return u"<no column %1>"_s.arg(title);
}

void tst_ServerRestart::editAfterRestartFailsOnceThenPosts()
{
    openWindow();
    RecordingMessageService &messages = m_suite->recorder().messages;
    for (int round = 1; round <= 2; ++round) {
        // Modifica, a change of Descrizione, a click on another row: the post. The server
        // restarts just before the click; a user slower than the window's watch of the database
        // would find the connection back already, and the post would just work.
        QTest::mouseClick(m_window->findChild<QWidget *>(u"Color95Button4"_s), Qt::LeftButton);
        QTest::mouseClick(descrizione(), Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), descrizione());
        const QString typed = descrizione()->text() + u" %1"_s.arg(round);
        QTest::keyClick(descrizione(), Qt::Key_End);
        QTest::keyClicks(descrizione(), u" %1"_s.arg(round));
        QCOMPARE(descrizione()->text(), typed);
        messages.clear();
        restartServer();
        clickGridRow(2);

        QCOMPARE(messages.requests().size(), 1);
        QCOMPARE(messages.last().kind, MessageKind::Errore);
        QVERIFY2(messages.last().text.startsWith(lostSentence), qPrintable(messages.last().text));
        QCOMPARE(m_window->tbCau()->state(), data::Table::State::Edit);
        QCOMPARE(test::highlightedRowText(grid()), u"010"_s);
        QCOMPARE(descrizione()->text(), typed);
        QVERIFY(storedDescrizione(u"010"_s) != typed);

        // The one after works.
        messages.clear();
        clickGridRow(2);
        QVERIFY2(messages.requests().isEmpty(), qPrintable(messages.last().text));
        QCOMPARE(m_window->tbCau()->state(), data::Table::State::Browse);
        QCOMPARE(test::highlightedRowText(grid()), u"030"_s);
        QCOMPARE(storedDescrizione(u"010"_s), typed);
        clickGridRow(0);
        QCOMPARE(test::highlightedRowText(grid()), u"010"_s);
    }
}

void tst_ServerRestart::changesDuringRestartShownWithOneBox()
{
    openWindow();
    RecordingMessageService &messages = m_suite->recorder().messages;
    clickGridRow(3);
    QCOMPARE(test::highlightedRowText(grid()), u"040"_s);
    test::TablePeer other;
    QVERIFY2(other.start(), qPrintable(other.lastAnswer()));
    QCOMPARE(other.send(u"open CausaliCoge.DB"_s), u"ok"_s);
    QCOMPARE(other.send(u"find CausaliCoge.DB 020"_s), u"ok found"_s);

    for (int round = 1; round <= 2; ++round) {
        restartServer();
        const QString elsewhere = u"CAMBIATA DURANTE %1"_s.arg(round);
        QCOMPARE(other.send(u"set CausaliCoge.DB Descrizione "_s + elsewhere), u"ok"_s);
        QString posted = other.send(u"post CausaliCoge.DB"_s);
        if (posted.startsWith(u"error "_s + lostSentence)) // the other program's own loss
            posted = other.send(u"post CausaliCoge.DB"_s);
        QCOMPARE(posted, u"ok"_s);

        QTRY_COMPARE_WITH_TIMEOUT(gridText(1, u"Descrizione"_s), elsewhere, 15000);
        QTRY_COMPARE(messages.requests().size(), round);
        QCOMPARE(messages.last().kind, MessageKind::Semplice);
        QCOMPARE(messages.last().text, ModuleWindow::connectionRestoredText());
        // The user's row stays where it was.
        QCOMPARE(test::highlightedRowText(grid()), u"040"_s);
        QCOMPARE(m_window->tbCau()->fieldText(u"Codice"_s), u"040"_s);
    }

    restartServer();
    QTRY_VERIFY_WITH_TIMEOUT(data::Database::isConnected(), 15000);
    QTRY_VERIFY(!data::ChangeWatch::instance().awaitsReread());
    QCOMPARE(messages.requests().size(), 2);
}

QTEST_MAIN(tst_ServerRestart)
#include "tst_serverrestart.moc"
