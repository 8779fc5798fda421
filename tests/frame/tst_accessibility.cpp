// SPDX-License-Identifier: GPL-3.0-or-later
// What assistive technology finds in the three windows: every control that takes the focus has a
// name, the status bar's panels and the gauge give their texts and value, Quilmar's painted rows
// their texts. Read through QAccessible, as a screen reader reads them.
#include "databasefixture.h"
#include "frmcaricamentocoge.h"
#include "frmcaupccoge.h"
#include "frmquilmar.h"
#include "modulewindow.h"
#include "percentgauge.h"
#include "recordingservices.h"
#include "statusbar.h"
#include "swdbcgrids.h"
#include "table.h"

#include <QAccessible>
#include <QApplication>
#include <QHash>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;
using namespace velmora;

namespace {

// Any name other than the first two gives Quilmar's window, so a program added to the test data
// needs a branch of its own here.
std::unique_ptr<ModuleWindow> createWindow(const QString &program)
{
    if (program == u"Vandrel")
        return std::make_unique<TFrmCAUPCCoge>();
    if (program == u"Ostrevo")
        return std::make_unique<TFrmCaricamentoCoge>();
    return std::make_unique<TFrmQuilmar>();
}

// A widget without an accessible interface gives an empty name, which the caller reports as
// unnamed.
QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(widget);
    return interface ? interface->text(QAccessible::Name) : QString();
}

} // namespace

// Each test builds its own database, services recorder and window, in that order. Locals are
// destroyed in reverse, so the window goes while the other two still exist.
class tst_Accessibility : public QObject
{
    Q_OBJECT

private slots:
    // Puts Qt in the state a running screen reader would: it sends accessibility updates only
    // while accessibility is active.
    void initTestCase() { QAccessible::setActive(true); }
    void everyFocusableControlHasAName_data();
    void everyFocusableControlHasAName();
    void statusBarPanelsAndGaugeGiveTheirTexts();
    void paintedRowsOfTheControlGridGiveTheirTexts();
};

void tst_Accessibility::everyFocusableControlHasAName_data()
{
    QTest::addColumn<QString>("program");
    for (const char *program : {"Vandrel", "Ostrevo", "Quilmar"})
        QTest::newRow(program) << QString::fromLatin1(program);
}

void tst_Accessibility::everyFocusableControlHasAName()
{
    QFETCH(QString, program);
    test::TestDatabase db(u"SQLite"_s);
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    FrameServicesRecorder recorder;
    const auto window = createWindow(program);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // Every page of a window with pages.
    auto *pages = window->findChild<QTabWidget *>();
    // Failures are gathered and reported together after the loop, so one run lists all the
    // controls that lack a name.
    QStringList unnamed;
    QHash<QString, QString> nameOf;
    // A window without a tab widget still takes one pass, with no page to switch to.
    for (int page = 0; page < (pages ? pages->count() : 1); ++page) {
        // Controls on a page that is not current count as hidden and would be skipped below, so
        // each page has to be brought forward before the search.
        if (pages)
            pages->setCurrentIndex(page);
        for (QWidget *widget : window->findChildren<QWidget *>()) {
            // isVisibleTo() asks whether the control shows whenever the window does, which leaves
            // out those hidden on purpose and those on other pages.
            if (widget->focusPolicy() == Qt::NoFocus || !widget->isVisibleTo(window.get()))
                continue;
            const QString name = accessibleName(widget);
            if (name.trimmed().isEmpty())
                unnamed.append(widget->objectName() + u" ("_s +
                               QString::fromLatin1(widget->metaObject()->className()) + u')');
            // Keyed by object name. A control outside the pages is met again on each pass and
            // simply overwrites its entry.
            nameOf.insert(widget->objectName(), name);
        }
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
    // Names that tell apart what looks alike, and the labels' texts where there are labels.
    const QHash<QString, QString> expected{
        {u"dbCau"_s, u"Cod. Cau."_s},
        {u"dbPartita"_s, u"Conto di Partita"_s},
        {u"dbControPartita"_s, u"Conto di Contropartita"_s},
        {u"DaAvPartita"_s, u"Dare/Avere di Partita"_s},
        {u"DaAvContropartita"_s, u"Dare/Avere di Contropartita"_s},
        {u"dbMastro"_s, u"Mastro"_s},
        {u"dbTipo"_s, u"Tipo"_s},
        {u"ed1"_s, u"Cod. Causale"_s},
        {u"DBEditN1"_s, u"Codice"_s},
        {u"DBEditN2"_s, u"Descrizione dell'operazione"_s}};
    // One table serves all three windows, so a control the current window lacks is passed over;
    // one that was found must match exactly.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (nameOf.contains(it.key()))
            QCOMPARE(nameOf.value(it.key()), it.value());
    }
}

// The status bar's panels are its children, each named by its text; the gauge is a progress bar
// whose value follows the load.
void tst_Accessibility::statusBarPanelsAndGaugeGiveTheirTexts()
{
    test::TestDatabase db(u"SQLite"_s);
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    // Source of the texts looked for below: the description fills a whole panel, and cash desk 4
    // gives the "Cassa 4 - " part of another.
    db.exec(u"INSERT INTO intestazioneagenzia (cassaoperativa, descrizioneag, datadilavoro) "
            u"VALUES (4, 'Agenzia di prova', '2027-01-03')"_s);
    FrameServicesRecorder recorder;
    TFrmCaricamentoCoge window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(window.barraDiStato());
    QVERIFY(bar);
    QCOMPARE(bar->role(), QAccessible::StatusBar);
    QStringList panels;
    // Assistive technology walks the tree both ways, so child(), indexOfChild() and parent() have
    // to agree for each panel. An empty rectangle would leave a panel with no place on the screen.
    for (int index = 0; index < bar->childCount(); ++index) {
        QAccessibleInterface *panel = bar->child(index);
        QVERIFY(panel && panel->isValid());
        QCOMPARE(panel->role(), QAccessible::StaticText);
        QCOMPARE(bar->indexOfChild(panel), index);
        QCOMPARE(panel->parent(), bar);
        QVERIFY(!panel->rect().isEmpty());
        panels.append(panel->text(QAccessible::Name));
    }
    // Ties the accessible children to the bar's own count, so a panel left out or added twice
    // fails here.
    QCOMPARE(panels.size(), window.barraDiStato()->panelCount());
    QVERIFY2(panels.contains(u"Agenzia di prova"_s), qPrintable(panels.join(u" | "_s)));
    // filter() matches part of a text, unlike contains() above, which needs the whole one. Exactly
    // one panel may match.
    QVERIFY2(panels.filter(u"Cassa 4 - "_s).size() == 1, qPrintable(panels.join(u" | "_s)));

    auto *gauge = window.findChild<PercentGauge *>();
    QVERIFY(gauge);
    QAccessibleInterface *bargauge = QAccessible::queryAccessibleInterface(gauge);
    QVERIFY(bargauge);
    QCOMPARE(bargauge->role(), QAccessible::ProgressBar);
    QCOMPARE(bargauge->text(QAccessible::Name), u"Percentuale di record elaborati"_s);
    QAccessibleValueInterface *value = bargauge->valueInterface();
    QVERIFY(value);
    // Both ends of the range and a value between. At 30 of 100 the value interface gives 30, and
    // the text equals the gauge's own percentage text and contains "30".
    for (const int done : {0, 30, 100}) {
        gauge->setMaximum(100);
        gauge->setProgress(done);
        QCOMPARE(value->currentValue().toInt(), done);
        QCOMPARE(value->maximumValue().toInt(), 100);
        QCOMPARE(bargauge->text(QAccessible::Value), gauge->percentText());
        QVERIFY(bargauge->text(QAccessible::Value).contains(QString::number(done)));
    }
}

// Rows of Quilmar's grid other than the current one are only pictures on the screen: assistive
// technology reads them as list items named by their texts, and follows a scroll.
void tst_Accessibility::paintedRowsOfTheControlGridGiveTheirTexts()
{
    test::TestDatabase db(u"SQLite"_s);
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    // Twenty rows are more than the grid shows at once, so the scroll below has somewhere to go.
    // The code is padded to two digits, Q01 to Q20, so that text order equals number order:
    // unpadded, Q10 would sort before Q2.
    for (int row = 1; row <= 20; ++row)
        db.exec(u"INSERT INTO quilmar (causale, descrizione, zona) VALUES (?, ?, ?)"_s,
                {u"Q%1"_s.arg(row, 2, 10, QChar(u'0')), u"RIGA %1"_s.arg(row), u"Z%1"_s.arg(row)});
    FrameServicesRecorder recorder;
    TFrmQuilmar window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *grid = window.findChild<TSWDBCtrlGrid *>(u"SWDBCtrlGrid1"_s);
    QVERIFY(grid);

    // Asks for the interface again on each call, so the names are those of the rows shown at that
    // moment. Children with another role are left out, and a missing interface gives an empty
    // list, which the size check then catches.
    const auto rowNames = [&] {
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(grid);
        QStringList names;
        for (int index = 0; list && index < list->childCount(); ++index) {
            QAccessibleInterface *child = list->child(index);
            if (child && child->role() == QAccessible::ListItem)
                names.append(child->text(QAccessible::Name));
        }
        return names;
    };
    QStringList names = rowNames();
    // Fifteen of the twenty rows are listed at first, so Q16 to Q20 can appear only after a
    // scroll.
    QCOMPARE(names.size(), 15);
    QCOMPARE(names.first(), u"Q01, RIGA 1, Z1"_s);
    QCOMPARE(names.at(14), u"Q15, RIGA 15, Z15"_s);

    // Page Down: the rows painted now are the next ones.
    grid->setFocus();
    // The grid takes the keys itself, hence the focus set first. Two pages are enough to reach the
    // last of the twenty rows.
    QTest::keyClick(grid, Qt::Key_PageDown);
    QTest::keyClick(grid, Qt::Key_PageDown);
    names = rowNames();
    QVERIFY2(names.contains(u"Q20, RIGA 20, Z20"_s), qPrintable(names.join(u" | "_s)));
    // The rows scrolled away must leave the list too; adding the new ones is not enough.
    QVERIFY(!names.contains(u"Q01, RIGA 1, Z1"_s));
}

// Widgets need a full QApplication, which this main creates.
QTEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
