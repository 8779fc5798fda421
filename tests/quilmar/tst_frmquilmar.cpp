// The Causali Mastrino window over a real SQLite Quilmar.DB: the zone default at posting, the
// protection of records with Modificabile = 1 against changes and deletion, Uscita keeping or
// dropping the record being typed, and Stampa's preview.
#include "colorbutton.h"
#include "database.h"
#include "frmquilmar.h"
#include "messages.h"
#include "preview.h"
#include "recordingservices.h"
#include "swdbcgrids.h"
#include "table.h"
#include "temporarysuite.h"
#include "typededit.h"

#include <QApplication>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace velmora;

namespace {

const QString notModifiable = u"Questa causale non può essere Modificata!"_s;
const QString notDeletable = u"Questa causale non può essere eliminata!"_s;
const QString deleteQuestion = u"Confermi l'eliminazione di questa causale?"_s;

void storeCausale(const QString &causale, const QString &descrizione, const QString &zona,
                  int modificabile)
{
    data::Database::execute(u"INSERT INTO quilmar (causale, descrizione, zona, modificabile) "
                            u"VALUES (?, ?, ?, ?)"_s,
                            {causale, descrizione, zona, modificabile});
}

// The stored value of a column, "<missing>" when there is no such record.
QString storedText(const QString &column, const QString &causale)
{
    QSqlQuery query = data::Database::execute(
        u"SELECT %1 FROM quilmar WHERE causale = ?"_s.arg(column), {causale});
    return query.next() ? query.value(0).toString() : u"<missing>"_s;
}

int storedCount()
{
    QSqlQuery query = data::Database::execute(u"SELECT COUNT(*) FROM quilmar"_s);
    return query.next() ? query.value(0).toInt() : -1;
}

QStringList shownTexts(const RecordingMessageService &messages)
{
    QStringList texts;
    for (const MessageBoxRequest &request : messages.requests())
        texts.append(request.text);
    return texts;
}

} // namespace

class tst_FrmQuilmar : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layoutAsDesigned();
    void postedZoneDefaultsToZeros_data();
    void postedZoneDefaultsToZeros();
    void protectedRecordChangeRefused();
    void eliminaOnProtectedRecord_data();
    void eliminaOnProtectedRecord();
    void uscitaOnNewRecord_data();
    void uscitaOnNewRecord();
    void uscitaKeepsWindowWhenPostRefused();
    void stampaShowsStoredRecordsWithoutAgency();

private:
    void openWindow();
    void click(ColorButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

    std::unique_ptr<test::TemporarySuite> m_suite;
    std::unique_ptr<FrameServicesRecorder> m_recorder;
    std::unique_ptr<TFrmQuilmar> m_window;
};

void tst_FrmQuilmar::init()
{
    data::Database::closeConnection();
    m_suite = std::make_unique<test::TemporarySuite>();
    QVERIFY(m_suite->isValid());
    m_suite->writeConfig(
        u"[Quorvel]\ndriver=sqlite\npath=%1\n"_s.arg(m_suite->filePath(u"Quorvel.sqlite"_s)));
    m_recorder = std::make_unique<FrameServicesRecorder>();
}

void tst_FrmQuilmar::cleanup()
{
    m_window.reset();
    m_recorder.reset();
    data::Database::closeConnection();
    m_suite.reset();
}

void tst_FrmQuilmar::openWindow()
{
    m_window = std::make_unique<TFrmQuilmar>();
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void tst_FrmQuilmar::layoutAsDesigned()
{
    openWindow();
    TSWDBCtrlGrid *grid = m_window->grid();
    QCOMPARE(grid->pos(), QPoint(18, 24));
    QCOMPARE(grid->height(), 15 * 27);
    QCOMPARE(grid->width(), 746 + grid->scrollBar()->sizeHint().width());
    QCOMPARE(grid->dataSource(), m_window->dsCausali());
    QCOMPARE(m_window->causaleEdit()->geometry(), QRect(8, 2, 45, 24));
    QCOMPARE(m_window->descrizioneEdit()->geometry(), QRect(62, 2, 611, 24));
    QCOMPARE(m_window->zonaEdit()->geometry(), QRect(680, 2, 57, 24));

    const QList<std::pair<ColorButton *, QString>> buttons{
        {m_window->stampaButton(), u"&Stampa"_s},
        {m_window->eliminaButton(), u"&Elimina"_s},
        {m_window->inserisciButton(), u"&Inserisci"_s},
        {m_window->uscitaButton(), u"&Uscita"_s}};
    const QList<int> lefts{384, 489, 595, 700};
    for (qsizetype index = 0; index < buttons.size(); ++index) {
        QCOMPARE(buttons.at(index).first->text(), buttons.at(index).second);
        QCOMPARE(buttons.at(index).first->geometry(), QRect(lefts.at(index), 2, 97, 37));
    }
}

void tst_FrmQuilmar::postedZoneDefaultsToZeros_data()
{
    QTest::addColumn<QString>("typedZone");
    QTest::addColumn<QString>("storedZone");
    QTest::newRow("empty zone") << QString() << u"0000"_s;
    QTest::newRow("short zone kept") << u"12"_s << u"12"_s;
}

void tst_FrmQuilmar::postedZoneDefaultsToZeros()
{
    QFETCH(QString, typedZone);
    QFETCH(QString, storedZone);
    openWindow();

    click(m_window->inserisciButton());
    QTRY_VERIFY(m_window->causaleEdit()->hasFocus());
    QTest::keyClicks(m_window->causaleEdit(), u"a1"_s);
    QTest::keyClick(m_window->causaleEdit(), Qt::Key_Tab);
    QTRY_VERIFY(m_window->descrizioneEdit()->hasFocus());
    QTest::keyClicks(m_window->descrizioneEdit(), u"vendite"_s);
    QTest::keyClick(m_window->descrizioneEdit(), Qt::Key_Tab);
    QTRY_VERIFY(m_window->zonaEdit()->hasFocus());
    QTest::keyClicks(m_window->zonaEdit(), typedZone);
    QTest::keyClick(m_window->zonaEdit(), Qt::Key_Return);

    QCOMPARE(storedText(u"descrizione"_s, u"A1"_s), u"VENDITE"_s);
    QCOMPARE(storedText(u"zona"_s, u"A1"_s), storedZone);
    QCOMPARE(storedText(u"modificabile"_s, u"A1"_s), u"0"_s);
    // The post is followed by a blank new record, ready in its Causale field.
    QCOMPARE(m_window->tbCausali()->state(), data::Table::State::Insert);
    QTRY_VERIFY(m_window->causaleEdit()->hasFocus());
    QVERIFY(m_recorder->messages.requests().isEmpty());
}

void tst_FrmQuilmar::protectedRecordChangeRefused()
{
    storeCausale(u"A1"_s, u"PROTETTA"_s, u"0001"_s, 1);
    storeCausale(u"B1"_s, u"LIBERA"_s, u"0002"_s, 0);
    openWindow();
    data::Table *table = m_window->tbCausali();
    QCOMPARE(table->fieldText(u"Causale"_s), u"A1"_s);

    DbTypedEdit *descrizione = m_window->descrizioneEdit();
    QTest::mouseClick(descrizione, Qt::LeftButton);
    QTRY_VERIFY(descrizione->hasFocus());
    QTest::keyClick(descrizione, Qt::Key_End);
    QTest::keyClicks(descrizione, u"x"_s);
    QTest::keyClick(descrizione, Qt::Key_Tab);
    QTRY_VERIFY(m_window->zonaEdit()->hasFocus());
    QTest::keyClick(m_window->zonaEdit(), Qt::Key_Tab);

    QCOMPARE(shownTexts(m_recorder->messages), QStringList{notModifiable});
    QCOMPARE(m_recorder->messages.last().kind, MessageKind::Semplice);
    QCOMPARE(table->state(), data::Table::State::Browse);
    QCOMPARE(table->fieldText(u"Causale"_s), u"A1"_s);
    QCOMPARE(table->fieldText(u"Descrizione"_s), u"PROTETTA"_s);
    QCOMPARE(descrizione->text(), u"PROTETTA"_s);
    QCOMPARE(storedText(u"descrizione"_s, u"A1"_s), u"PROTETTA"_s);
}

void tst_FrmQuilmar::eliminaOnProtectedRecord_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("yes: asked, then refused") << true << QStringList{deleteQuestion, notDeletable};
    QTest::newRow("no: asked only") << false << QStringList{deleteQuestion};
}

void tst_FrmQuilmar::eliminaOnProtectedRecord()
{
    QFETCH(bool, answer);
    QFETCH(QStringList, texts);
    storeCausale(u"A1"_s, u"PROTETTA"_s, u"0001"_s, 1);
    openWindow();

    m_recorder->messages.answerNext(answer);
    click(m_window->eliminaButton());

    QCOMPARE(shownTexts(m_recorder->messages), texts);
    QCOMPARE(m_recorder->messages.requests().constFirst().kind, MessageKind::Domanda);
    QCOMPARE(storedText(u"descrizione"_s, u"A1"_s), u"PROTETTA"_s);
    QCOMPARE(m_window->tbCausali()->recordCount(), 1);
}

void tst_FrmQuilmar::uscitaOnNewRecord_data()
{
    QTest::addColumn<QString>("causale");
    QTest::addColumn<QString>("descrizione");
    QTest::addColumn<QString>("storedZone");
    QTest::newRow("nothing typed: dropped") << QString() << QString() << u"<missing>"_s;
    QTest::newRow("only causale: dropped") << u"zz"_s << QString() << u"<missing>"_s;
    QTest::newRow("causale and descrizione: stored") << u"zz"_s << u"resi"_s << u"0000"_s;
}

void tst_FrmQuilmar::uscitaOnNewRecord()
{
    QFETCH(QString, causale);
    QFETCH(QString, descrizione);
    QFETCH(QString, storedZone);
    openWindow();
    click(m_window->inserisciButton());
    QTRY_VERIFY(m_window->causaleEdit()->hasFocus());
    QTest::keyClicks(m_window->causaleEdit(), causale);
    if (!descrizione.isEmpty()) {
        QTest::keyClick(m_window->causaleEdit(), Qt::Key_Tab);
        QTRY_VERIFY(m_window->descrizioneEdit()->hasFocus());
        QTest::keyClicks(m_window->descrizioneEdit(), descrizione);
    }

    click(m_window->uscitaButton());

    QVERIFY(!m_window->isVisible());
    QCOMPARE(storedText(u"zona"_s, u"ZZ"_s), storedZone);
    // The blank record that follows a post is not stored.
    QCOMPARE(storedCount(), storedZone == u"<missing>"_s ? 0 : 1);
    QVERIFY(m_recorder->messages.requests().isEmpty());
}

void tst_FrmQuilmar::uscitaKeepsWindowWhenPostRefused()
{
    storeCausale(u"A1"_s, u"PROTETTA"_s, u"0001"_s, 1);
    openWindow();
    DbTypedEdit *descrizione = m_window->descrizioneEdit();
    QTest::mouseClick(descrizione, Qt::LeftButton);
    QTRY_VERIFY(descrizione->hasFocus());
    QTest::keyClick(descrizione, Qt::Key_End);
    QTest::keyClicks(descrizione, u"x"_s);

    click(m_window->uscitaButton());
    QCOMPARE(shownTexts(m_recorder->messages), QStringList{notModifiable});
    QVERIFY(m_window->isVisible());

    // Nothing is being typed any more: the second Uscita closes.
    click(m_window->uscitaButton());
    QVERIFY(!m_window->isVisible());
    QCOMPARE(storedText(u"descrizione"_s, u"A1"_s), u"PROTETTA"_s);
}

void tst_FrmQuilmar::stampaShowsStoredRecordsWithoutAgency()
{
    storeCausale(u"A1"_s, u"VENDITE"_s, u"0001"_s, 0);
    openWindow();
    report::RecordingPreviewService previews;

    click(m_window->stampaButton());

    QCOMPARE(previews.documents().size(), 1);
    QCOMPARE(previews.documents().constFirst().title, u": Elenco Causali del Mastrino"_s);
}

QTEST_MAIN(tst_FrmQuilmar)
#include "tst_frmquilmar.moc"
