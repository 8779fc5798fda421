// SPDX-License-Identifier: GPL-3.0-or-later
// The window of Causali Coge and Piano dei Conti over 100 000 accounts and 10 000 posting reasons,
// each figure against what answers the same in the same run:
//   - opening the window until its grid has painted, against reading both tables' rows with
//     forward-only queries;
//   - one more character typed into the search panel's description and code-prefix searches
//     (ed2 on both pages, ed1 on Causali), the target row near the end of its table, key and
//     repaint, against the barest code doing the same visible work: the same key delivered to a
//     plain QLineEdit, the first matching row found by a loop over the same texts case-folded
//     beforehand, a plain QTableView over the same rows moved to it, plain QLineEdits given its
//     texts, and one repaint. The single SELECT that finds the row is a note: a round trip to
//     the database says nothing about a scan in memory;
//   - the eighth character of a Piano dei Conti code typed into ed1, and one more character typed
//     into dbPartita, whose description box then shows the account: both answer with one key
//     lookup in memory (the table's rows; the chart's descriptions, read once and dropped at
//     every change), far cheaper than the key event itself, so they are judged against what the
//     user waits for anyway: the same key delivered to a plain QLineEdit, the same visible change
//     made in plain Qt widgets (a QTableView scrolled to the row and the edits' texts set, or the
//     one description set) and one repaint.
// Keys are real key events on the window's controls, found by their object names. The searches
// and the description run on the key's release: the press that types the character is untimed,
// the release is timed as it is handled (search, move, description), and the repaint that
// follows is timed apart. The split (handled, repaint, the search alone) is printed as notes.

#include "benchmark.h"
#include "changefeed.h"
#include "database.h"
#include "frmcaupccoge.h"
#include "postgresqlschema.h"
#include "recordingservices.h"
#include "suiteconfig.h"
#include "table.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractTableModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;
using velmora::Error;
using velmora::TFrmCAUPCCoge;
using velmora::data::Database;
namespace bench = velmora::bench;

namespace {

int accountCount = 100'000;
int reasonCount = 10'000;
// Accounts under one mastro: 1 000, or 10 000 for a million (a mastro has two digits).
int accountsPerMastro = 1000;
constexpr int millionAccounts = 1'000'000;
constexpr double firstEntrySeconds = 0.050;
constexpr double entryMemoryLimit = 1.1;
// The rows the searches look for: near the end of each table.
constexpr int targetAccount = 99'990;
constexpr int targetReason = 9'990;
constexpr double limit = 2.0;
constexpr int openRuns = 3;
constexpr int keyRuns = 5;
constexpr int scanKeysPerRun = 10;    // keys whose answer scans the table
constexpr int lookupKeysPerRun = 200; // keys whose answer is one key lookup

// " (SQLite)" or " (PostgreSQL)": the database of this run, after each benchmark's name.
std::string databaseSuffix = " (SQLite)";

void reportOn(const std::string &name, const std::string &baseline, double subjectSeconds,
              double baselineSeconds, double limit)
{
    bench::report(name + databaseSuffix, baseline, subjectSeconds, baselineSeconds, limit);
}

// ---- The tables ----

// Mastro "00".."99", Conto "000000".."000999": key order is row order.
QString mastroOf(int account)
{
    return u"%1"_s.arg(account / accountsPerMastro, 2, 10, QLatin1Char('0'));
}

QString contoOf(int account)
{
    return u"%1"_s.arg(account % accountsPerMastro, 6, 10, QLatin1Char('0'));
}

QString accountReference(int account)
{
    return mastroOf(account) + contoOf(account);
}

const QStringList &words()
{
    static const QStringList list = {u"CASSA"_s,    u"BANCA"_s, u"CLIENTI"_s,  u"FORNITORI"_s,
                                     u"ERARIO"_s,   u"RATEI"_s, u"RISCONTI"_s, u"MERCI"_s,
                                     u"IMPIANTI"_s, u"DEBITI"_s};
    return list;
}

QString accountDescription(int account)
{
    return u"CONTO %1 %2"_s.arg(account, 6, 10, QLatin1Char('0'))
        .arg(words().at(account % words().size()));
}

// Three characters of base 36, upper case: key order is row order.
QString reasonCode(int reason)
{
    return QString::number(reason, 36).toUpper().rightJustified(3, u'0');
}

QString reasonDescription(int reason)
{
    return u"CAUSALE %1 %2"_s.arg(reason, 5, 10, QLatin1Char('0'))
        .arg(words().at(reason % words().size()));
}

QSqlQuery preparedQuery(const QString &sql)
{
    QSqlQuery query(Database::connection());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw Database::errorFrom(query.lastError());
    return query;
}

void execute(QSqlQuery &query)
{
    if (!query.exec())
        throw Database::errorFrom(query.lastError());
}

void fillTables()
{
    velmora::data::Transaction transaction;
    // As a load fills them: one entry of the change feed for each whole table.
    velmora::data::ChangeFeed::replaceWholeTable(u"pianoconti"_s);
    velmora::data::ChangeFeed::replaceWholeTable(u"causalicoge"_s);
    // Many rows a statement: a million rows one by one would take minutes on PostgreSQL.
    constexpr int rowsPerStatement = 500;
    QStringList marks;
    for (int i = 0; i < rowsPerStatement; ++i)
        marks.append(u"(?, ?, ?, ?)"_s);
    QSqlQuery accounts =
        preparedQuery(u"INSERT INTO pianoconti (mastro, conto, descrizione, tipo) VALUES "_s +
                      marks.join(u", "_s));
    for (int first = 0; first < accountCount; first += rowsPerStatement) {
        for (int account = first; account < first + rowsPerStatement; ++account) {
            accounts.addBindValue(mastroOf(account));
            accounts.addBindValue(contoOf(account));
            accounts.addBindValue(accountDescription(account));
            accounts.addBindValue(account % 2 ? u"E"_s : u"P"_s);
        }
        execute(accounts);
    }
    QSqlQuery reasons =
        preparedQuery(u"INSERT INTO causalicoge (codice, classe, descrizione, daav1, conto1, "
                      u"daav2, conto2, conto3, daav3) VALUES (?, ?, ?, ?, ?, ?, ?, '', '')"_s);
    for (int reason = 0; reason < reasonCount; ++reason) {
        reasons.bindValue(0, reasonCode(reason));
        reasons.bindValue(1, u"%1"_s.arg(reason % 10, 2, 10, QLatin1Char('0')));
        reasons.bindValue(2, reasonDescription(reason));
        reasons.bindValue(3, u"D"_s);
        reasons.bindValue(4, accountReference(reason * 7 % accountCount));
        reasons.bindValue(5, u"A"_s);
        reasons.bindValue(6, accountReference((reason * 13 + 1) % accountCount));
        execute(reasons);
    }
    transaction.commit();
}

// Reads every column of every row the query gives; the number of rows.
int readAllRows(QSqlQuery &query)
{
    execute(query);
    const int columns = query.record().count();
    int rows = 0;
    while (query.next()) {
        for (int column = 0; column < columns; ++column)
            query.value(column);
        ++rows;
    }
    return rows;
}

// The first row a LIKE query gives, its columns joined by '|'; empty when none.
QString firstRow(QSqlQuery &query)
{
    execute(query);
    if (!query.next())
        return QString();
    QStringList values;
    for (int column = 0; column < query.record().count(); ++column)
        values.append(query.value(column).toString());
    query.finish();
    return values.join(u'|');
}

// The text as a LIKE pattern that matches it literally at the start, escaped with '\'.
QString startsWithPattern(const QString &text)
{
    QString escaped = text;
    escaped.replace(u"\\"_s, u"\\\\"_s);
    escaped.replace(u"%"_s, u"\\%"_s);
    escaped.replace(u"_"_s, u"\\_"_s);
    return escaped + u'%';
}

// ---- Timing ----

// Seconds per step of the best of `runs` runs of `steps` calls of `step`.
double bestSecondsPerStep(const std::function<void()> &step, int steps, int runs = keyRuns)
{
    return bench::bestSeconds(
               [&] {
                   for (int i = 0; i < steps; ++i)
                       step();
               },
               runs) /
           steps;
}

struct KeystrokeSeconds
{
    double handled = 0; // the timed key event handled
    double repaint = 0; // the repaint that follows
};

// Best of `runs` runs of `steps` keystrokes, per keystroke. Each keystroke is set up by `prepare`
// (untimed, its repaint included), then `type` is timed, then the repaint apart.
KeystrokeSeconds bestKeystroke(const std::function<void()> &prepare,
                               const std::function<void()> &type, int steps, int runs = keyRuns)
{
    KeystrokeSeconds best{1e300, 1e300};
    for (int run = 0; run < runs; ++run) {
        qint64 handled = 0;
        qint64 repaint = 0;
        for (int i = 0; i < steps; ++i) {
            prepare();
            QApplication::processEvents();
            QElapsedTimer timer;
            timer.start();
            type();
            handled += timer.nsecsElapsed();
            timer.restart();
            QApplication::processEvents();
            repaint += timer.nsecsElapsed();
        }
        best.handled = std::min(best.handled, handled / 1e9 / steps);
        best.repaint = std::min(best.repaint, repaint / 1e9 / steps);
    }
    return best;
}

std::string microseconds(double seconds)
{
    return std::to_string(int(seconds * 1e6 + 0.5)) + " us";
}

// ---- The window ----

class PaintWatch : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

template <typename T>
T *control(QWidget *window, const QString &name)
{
    T *found = window->findChild<T *>(name);
    if (!found)
        throw Error(u"no control %1"_s.arg(name));
    return found;
}

// Constructs and shows the window and processes events until its Causali grid has painted.
std::unique_ptr<TFrmCAUPCCoge> openWindow()
{
    auto window = std::make_unique<TFrmCAUPCCoge>();
    PaintWatch watch;
    QWidget *grid = control<QAbstractItemView>(window.get(), u"RxDBGrid1"_s)->viewport();
    grid->installEventFilter(&watch);
    window->show();
    const QDeadlineTimer deadline(10'000);
    while (!watch.painted) {
        if (deadline.hasExpired())
            throw Error(u"the window did not paint"_s);
        QApplication::processEvents();
    }
    grid->removeEventFilter(&watch);
    return window;
}

void activate(QWidget *window)
{
    QApplication::setActiveWindow(window);
    if (!QTest::qWaitForWindowActive(window))
        throw Error(u"the window did not become active"_s);
}

void focus(QWidget *edit)
{
    edit->setFocus();
    QApplication::processEvents();
    if (!edit->hasFocus())
        throw Error(u"%1 did not take the focus"_s.arg(edit->objectName()));
}

void expect(bool condition, const QString &what)
{
    if (!condition)
        throw Error(u"unexpected state: "_s + what);
}

// ---- The plain twin: what any Qt window pays for the same visible change ----

// Rows as plain code keeps them: the texts each row shows, in the table's order.
using PlainRowTexts = std::vector<QStringList>;

// The first `columns` texts of plain rows, as a grid's model.
class PlainRows : public QAbstractTableModel
{
public:
    PlainRows(const PlainRowTexts *rows, int columns)
        : m_rows(rows)
        , m_columns(columns)
    {}

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() || !m_rows ? 0 : int(m_rows->size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : m_columns;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return m_rows->at(index.row()).value(index.column());
    }

private:
    const PlainRowTexts *m_rows;
    int m_columns;
};

// The barest search as you type: one text of every row folded beforehand as the search compares
// (Unicode case folding), then, for each key, the typed text folded and the first row whose
// folded text starts with it, in the table's order.
class PlainSearch
{
public:
    PlainSearch(const PlainRowTexts &rows, int column)
    {
        m_folded.reserve(rows.size());
        for (const QStringList &row : rows)
            m_folded.push_back(row.at(column).toCaseFolded());
    }

    int first(const QString &typed) const
    {
        const QString wanted = typed.toCaseFolded();
        for (std::size_t row = 0; row < m_folded.size(); ++row) {
            if (m_folded[row].startsWith(wanted))
                return int(row);
        }
        return -1;
    }

private:
    std::vector<QString> m_folded;
};

// A window of plain Qt widgets shaped like the controls of the window that it stands beside: a
// QLineEdit that gets the key, a QTableView like a grid, and one plain QLineEdit per edit that
// shows the row, each inside plain containers (QWidget, QFrame, QGroupBox) placed, stacked and
// filled like the real ones, since a repaint paints what lies under and over a control too.
class PlainTwin
{
public:
    // `rows` (kept by the caller) are what the view lists, its first `gridColumns` texts as
    // columns, and what the edits show of a row, one text each in order.
    PlainTwin(QLineEdit *keyTarget, QTableView *grid, const QList<QLineEdit *> &edits,
              const PlainRowTexts *rows = nullptr, int gridColumns = 0)
        : m_rows(rows)
        , m_model(rows, gridColumns)
    {
        window.resize(keyTarget->window()->size());
        key = copyOf(keyTarget);
        if (grid) {
            view = new QTableView(plainParentOf(grid));
            view->setModel(&m_model);
            view->setFont(grid->font());
            view->setGeometry(grid->geometry());
            view->setSelectionBehavior(grid->selectionBehavior());
            view->setSelectionMode(grid->selectionMode());
            view->verticalHeader()->setDefaultSectionSize(
                grid->verticalHeader()->defaultSectionSize());
            view->verticalHeader()->setFixedWidth(grid->verticalHeader()->width());
            for (int column = 0; column < m_model.columnCount(); ++column)
                view->setColumnWidth(column, grid->columnWidth(column));
        }
        for (QLineEdit *edit : edits)
            shown.append(copyOf(edit));
        // The search panel lies over the page, as the window raises it.
        for (QWidget *over = key; over && over != &window; over = over->parentWidget())
            over->raise();
        window.show();
        activate(&window);
        focus(key);
    }

    // Untimed: the key pressed, the view on `row`, the texts of another row.
    void prepare(char typed, int row, const QStringList &texts)
    {
        QTest::keyClick(key, Qt::Key_Backspace);
        QTest::keyPress(key, typed);
        show(row, texts);
    }

    // Timed: the key released, the view moved to the row, the texts set.
    void change(char typed, int row, const QStringList &texts)
    {
        QTest::keyRelease(key, typed);
        show(row, texts);
    }

    // Untimed: the last character taken back, the view on the row that the shorter text finds,
    // and the key pressed again, as the search panel is before its timed release.
    void prepareSearch(char typed, const PlainSearch &search)
    {
        QTest::keyClick(key, Qt::Key_Backspace);
        showRow(search.first(key->text()));
        QTest::keyPress(key, typed);
    }

    // Timed: the key released, the first row that the text starts found, the view moved there
    // and the edits showing it.
    void changeBySearch(char typed, const PlainSearch &search)
    {
        QTest::keyRelease(key, typed);
        showRow(search.first(key->text()));
    }

    void type(const QString &text) { QTest::keyClicks(key, text); }
    int currentRow() const { return view ? view->currentIndex().row() : -1; }
    QString keyText() const { return key->text(); }

    QWidget window;

private:
    QLineEdit *copyOf(const QLineEdit *edit)
    {
        auto *plain = new QLineEdit(plainParentOf(edit));
        plain->setFont(edit->font());
        plain->setGeometry(edit->geometry());
        return plain;
    }

    // The plain container that stands for the parent of `real` (the window for a window).
    QWidget *plainParentOf(const QWidget *real)
    {
        const QWidget *parent = real->parentWidget();
        if (!parent || parent->isWindow())
            return &window;
        if (QWidget *known = containers.value(parent))
            return known;
        QWidget *outer = plainParentOf(parent);
        QWidget *plain = nullptr;
        if (const auto *box = qobject_cast<const QGroupBox *>(parent)) {
            plain = new QGroupBox(box->title(), outer);
        } else if (const auto *frame = qobject_cast<const QFrame *>(parent)) {
            auto *plainFrame = new QFrame(outer);
            plainFrame->setFrameStyle(frame->frameStyle());
            plainFrame->setLineWidth(frame->lineWidth());
            plain = plainFrame;
        } else {
            plain = new QWidget(outer);
        }
        plain->setGeometry(parent->geometry());
        plain->setFont(parent->font());
        plain->setPalette(parent->palette());
        plain->setAutoFillBackground(parent->autoFillBackground());
        containers.insert(parent, plain);
        return plain;
    }

    void show(int row, const QStringList &texts)
    {
        if (view && row >= 0) {
            view->setCurrentIndex(m_model.index(row, 0));
            view->scrollTo(view->currentIndex());
        }
        for (qsizetype i = 0; i < shown.size() && i < texts.size(); ++i)
            shown.at(i)->setText(texts.at(i));
    }

    void showRow(int row)
    {
        if (row >= 0 && m_rows)
            show(row, m_rows->at(std::size_t(row)));
    }

    const PlainRowTexts *m_rows;
    PlainRows m_model;
    QHash<const QWidget *, QWidget *> containers; // real container -> its plain stand-in
    QLineEdit *key = nullptr;
    QTableView *view = nullptr;
    QList<QLineEdit *> shown;
};

// ---- The search panel ----

struct SearchCase
{
    std::string name{};
    QString page{};                  // object name of the page
    QString edit{};                  // ed1 or ed2
    QString typed{};                 // the full text; its last character is the timed key
    std::function<void()> reset{};   // untimed, before each keystroke
    std::function<bool()> arrived{}; // the table is on the target row
    QString sql{};                   // the query that answers the search
    QString bound{};                 // its one value: a LIKE pattern
    QString expectedRow{};
    int keysPerRun = scanKeysPerRun;
    // The plain twin: the page's grid and the edits that show its row, the rows in plain
    // memory with the texts those show, how many of them the grid lists, which one is searched.
    QString grid{};
    QStringList edits{};
    const PlainRowTexts *rows = nullptr;
    int gridColumns = 0;
    int searchedText = 0;
    int targetRow = 0;
    std::string searchedWhat{}; // for the baseline's definition
};

// The search key timed with its repaint against the plain twin doing the same visible work; the
// SQL that answers the same question is a note.
void runSearch(TFrmCAUPCCoge &window, SearchCase &search)
{
    control<QTabWidget>(&window, u"Pagina"_s)
        ->setCurrentWidget(control<QWidget>(&window, search.page));
    QTest::mouseClick(control<QAbstractButton>(&window, u"Color95Button3"_s), Qt::LeftButton);
    auto *edit = control<QLineEdit>(&window, search.edit);
    focus(edit);
    QTest::keyClicks(edit, search.typed);
    expect(search.arrived(), QString::fromStdString(search.name) + u" found its row"_s);

    const char last = search.typed.back().toLatin1();
    const KeystrokeSeconds key = bestKeystroke(
        [&] {
            QTest::keyClick(edit, Qt::Key_Backspace);
            if (search.reset)
                search.reset();
            QTest::keyPress(edit, last);
        },
        [&] { QTest::keyRelease(edit, last); }, search.keysPerRun);
    expect(edit->text() == search.typed && search.arrived(),
           QString::fromStdString(search.name) + u" after the timed keys"_s);

    KeystrokeSeconds plain;
    {
        QList<QLineEdit *> edits;
        for (const QString &name : search.edits)
            edits.append(control<QLineEdit>(&window, name));
        const PlainSearch scan(*search.rows, search.searchedText);
        PlainTwin twin(edit, control<QTableView>(&window, search.grid), edits, search.rows,
                       search.gridColumns);
        twin.type(search.typed);
        plain = bestKeystroke([&] { twin.prepareSearch(last, scan); },
                              [&] { twin.changeBySearch(last, scan); }, search.keysPerRun);
        expect(twin.keyText() == search.typed && twin.currentRow() == search.targetRow,
               QString::fromStdString(search.name) + u": the plain search found the same row"_s);
    }
    activate(&window);
    focus(edit);

    QSqlQuery query = preparedQuery(search.sql);
    query.bindValue(0, search.bound);
    expect(firstRow(query) == search.expectedRow, u"the query of "_s +
                                                      QString::fromStdString(search.name) +
                                                      u" gives "_s + firstRow(query));
    const double sql = bestSecondsPerStep([&] { firstRow(query); }, search.keysPerRun);

    bench::note("baseline of the next line: the same key released in a plain QLineEdit, the first "
                "row whose " +
                search.searchedWhat +
                " starts with the typed text found by a loop over a std::vector<QString> of "
                "those texts case-folded beforehand (the typed text folded per key), a plain "
                "QTableView over the same rows moved to it and plain QLineEdits given its texts "
                "(" +
                std::to_string(search.edits.size()) + "), then one repaint");
    reportOn("vandrel " + search.name + ", with its repaint",
             "plain QLineEdit key + in-memory scan + QTableView/QLineEdit change + repaint",
             key.handled + key.repaint, plain.handled + plain.repaint, limit);
    bench::note("split: key handled " + microseconds(key.handled) + ", repaint " +
                microseconds(key.repaint) + "; plain: key, scan and change " +
                microseconds(plain.handled) + ", repaint " + microseconds(plain.repaint));
    bench::note("one SELECT ... LIMIT 1 answering the same search: " + microseconds(sql) +
                " (key handled / SELECT " + std::to_string(key.handled / sql).substr(0, 5) + "x)");

    // Ok closes the panel and empties both fields.
    QTest::mouseClick(control<QAbstractButton>(&window, u"SpeedButton1"_s), Qt::LeftButton);
}

} // namespace

// The peak resident memory from now on starts from what is resident now.
void resetPeakMemory()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The window on a million accounts: the first entry into dbPartita (the descriptions' lookup
// made ready, then an account typed and its description shown) against 50 ms, and the peak
// memory meanwhile against the window open alone.
void measureFirstEntry(const std::unique_ptr<TFrmCAUPCCoge> &window, double openPeakMiB)
{
    control<QTabWidget>(window.get(), u"Pagina"_s)
        ->setCurrentWidget(control<QWidget>(window.get(), u"Causali"_s));
    window->tbCau()->first();
    auto *partita = control<QLineEdit>(window.get(), u"dbPartita"_s);
    auto *description = control<QLineEdit>(window.get(), u"departita"_s);
    const int target = millionAccounts - 10;
    QElapsedTimer timer;
    timer.start();
    focus(partita);
    QTest::keyClick(partita, Qt::Key_End);
    QTest::keyClick(partita, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(partita, Qt::Key_Delete);
    QTest::keyClicks(partita, accountReference(target));
    const double entered = timer.nsecsElapsed() / 1e9;
    expect(description->text() == accountDescription(target).toUpper(),
           u"departita shows the typed account"_s);
    reportOn("vandrel first entry into dbPartita, 1M accounts (focus, 8 keys, description)",
             "fifty milliseconds", entered, firstEntrySeconds, 1.0);
    const double entryPeakMiB = bench::peakMemoryMiB();
    reportOn("vandrel peak memory through the first entry, 1M accounts (MiB)",
             "peak memory of the window open alone (MiB)", entryPeakMiB, openPeakMiB,
             entryMemoryLimit);
    QTest::mouseClick(control<QAbstractButton>(window.get(), u"Color95Button6"_s), Qt::LeftButton);
}

int runOnOneDatabase(int argc, char **argv, bool onPostgreSql, bool million)
{
    QTemporaryDir folder;
    if (!bench::useSqliteIn(folder))
        return 1;
    bench::keepDesktopIn(folder);
    bench::useOffscreenQuietly();
    QApplication application(argc, argv);
    // No box shows, and the suite guard records its end instead of ending the process.
    velmora::FrameServicesRecorder recorder;

    try {
        std::unique_ptr<bench::PostgreSqlSchema> schema;
        if (onPostgreSql) {
            databaseSuffix = " (PostgreSQL)";
            schema = std::make_unique<bench::PostgreSqlSchema>(
                qEnvironmentVariable("VELMORA_TEST_POSTGRESQL"));
        }
        Database::createSchema();
        if (million) {
            accountCount = millionAccounts;
            reasonCount = 1000;
            accountsPerMastro = 10'000;
        }
        fillTables();
        if (million) {
            Database::closeConnection();
            resetPeakMemory();
            openWindow().reset(); // once untimed, as the program's own first start does
            resetPeakMemory();
            const std::unique_ptr<TFrmCAUPCCoge> window = openWindow();
            activate(window.get());
            const double openPeak = bench::peakMemoryMiB();
            bench::note("peak memory of the window open on 1M accounts: " +
                        std::to_string(int(openPeak)) + " MiB");
            measureFirstEntry(window, openPeak);
            expect(recorder.messages.requests().isEmpty(),
                   u"a box was shown: "_s + recorder.messages.last().text);
            return 0;
        }

        // 1. Opening to the first paint, against reading both tables.
        QSqlQuery reasons = preparedQuery(
            u"SELECT codice, classe, descrizione, daav1, conto1, daav2, conto2, conto3, daav3 "
            u"FROM causalicoge ORDER BY codice"_s);
        QSqlQuery accounts = preparedQuery(
            u"SELECT mastro, conto, descrizione, tipo FROM pianoconti ORDER BY mastro, conto"_s);
        int rowsRead = 0;
        const double readSeconds = bench::bestSeconds(
            [&] { rowsRead = readAllRows(reasons) + readAllRows(accounts); }, openRuns);
        expect(rowsRead == accountCount + reasonCount, u"rows read"_s);

        openWindow().reset(); // once untimed: fonts, styles and pictures load on first use
        double openSeconds = 1e300;
        for (int run = 0; run < openRuns; ++run) {
            QElapsedTimer timer;
            timer.start();
            std::unique_ptr<TFrmCAUPCCoge> window = openWindow();
            openSeconds = std::min(openSeconds, timer.nsecsElapsed() / 1e9);
        }
        reportOn("vandrel window open to first paint (100k accounts, 10k reasons)",
                 "forward-only SELECT of both tables", openSeconds, readSeconds, limit);

        const std::unique_ptr<TFrmCAUPCCoge> window = openWindow();
        activate(window.get());
        velmora::data::Table *causali = window->tbCau();
        velmora::data::Table *pianoConti = window->tbPCN();
        expect(causali->recordCount() == reasonCount && pianoConti->recordCount() == accountCount,
               u"the window's tables hold every row"_s);
        bench::note("peak memory after opening: " + std::to_string(int(bench::peakMemoryMiB())) +
                    " MiB");

        // 2. The search panel.
        const QString accountRow = mastroOf(targetAccount) + u'|' + contoOf(targetAccount) + u'|' +
                                   accountDescription(targetAccount) + u"|P"_s;
        const QString reasonRow = reasonCode(targetReason) + u'|' +
                                  u"%1"_s.arg(targetReason % 10, 2, 10, QLatin1Char('0')) + u'|' +
                                  reasonDescription(targetReason) + u"|D|" +
                                  accountReference(targetReason * 7 % accountCount) + u"|A|"_s +
                                  accountReference((targetReason * 13 + 1) % accountCount) +
                                  u"||"_s;
        const QString accountColumns =
            u"SELECT mastro, conto, descrizione, tipo FROM pianoconti "_s;
        const QString reasonColumns = u"SELECT codice, classe, descrizione, daav1, conto1, daav2, "
                                      u"conto2, conto3, daav3 FROM causalicoge "_s;
        const QString accountText =
            u"conto %1"_s.arg(targetAccount / 10, 5, 10, QLatin1Char('0')); // "conto 09999"
        const QString reasonText =
            u"causale %1"_s.arg(targetReason / 10, 4, 10, QLatin1Char('0')); // "causale 0999"
        const QString reasonCodeText = reasonCode(targetReason).toLower();

        // The rows as the plain twins keep them: the texts of the grid's columns, then what
        // the page's edits show besides (on Causali, the descriptions of both accounts).
        PlainRowTexts accountTexts;
        accountTexts.reserve(std::size_t(accountCount));
        for (int account = 0; account < accountCount; ++account)
            accountTexts.push_back({mastroOf(account), contoOf(account),
                                    accountDescription(account), account % 2 ? u"E"_s : u"P"_s});
        PlainRowTexts reasonTexts;
        reasonTexts.reserve(std::size_t(reasonCount));
        for (int reason = 0; reason < reasonCount; ++reason) {
            const int partita = reason * 7 % accountCount;
            const int contropartita = (reason * 13 + 1) % accountCount;
            reasonTexts.push_back(
                {reasonCode(reason), u"%1"_s.arg(reason % 10, 2, 10, QLatin1Char('0')),
                 reasonDescription(reason), accountReference(partita), u"D"_s,
                 accountReference(contropartita), u"A"_s, accountDescription(partita).toUpper(),
                 accountDescription(contropartita).toUpper()});
        }
        const QStringList accountEdits = {u"dbMastro"_s, u"dbConto"_s, u"dbDePCN"_s, u"dbTipo"_s};
        const QStringList reasonEdits = {
            u"dbCau"_s,          u"dbClasse"_s,        u"dbDescrizione"_s,     u"dbPartita"_s,
            u"DaAvPartita"_s,    u"dbControPartita"_s, u"DaAvContropartita"_s, u"departita"_s,
            u"deContropartita"_s};
        constexpr int accountGridColumns = 4;
        constexpr int reasonGridColumns = 7;

        std::vector<SearchCase> searches;
        searches.push_back(
            {.name = "ed2 key release, Piano dei Conti description (row 99991 of 100000)",
             .page = u"PianoConti"_s,
             .edit = u"ed2"_s,
             .typed = accountText,
             .arrived = [&] { return pianoConti->recNo() == targetAccount + 1; },
             .sql = accountColumns + u"WHERE lower(descrizione) LIKE ? ESCAPE '\\' ORDER BY "
                                     u"mastro, conto LIMIT 1"_s,
             .bound = startsWithPattern(accountText),
             .expectedRow = accountRow,
             .grid = u"RxDBGrid2"_s,
             .edits = accountEdits,
             .rows = &accountTexts,
             .gridColumns = accountGridColumns,
             .searchedText = 2,
             .targetRow = targetAccount,
             .searchedWhat = "account description (of 100 000)"});
        searches.push_back(
            {.name = "ed2 key release, Causali description (row 9991 of 10000)",
             .page = u"Causali"_s,
             .edit = u"ed2"_s,
             .typed = reasonText,
             .arrived = [&] { return causali->recNo() == targetReason + 1; },
             .sql = reasonColumns +
                    u"WHERE lower(descrizione) LIKE ? ESCAPE '\\' ORDER BY codice LIMIT 1"_s,
             .bound = startsWithPattern(reasonText),
             .expectedRow = reasonRow,
             .grid = u"RxDBGrid1"_s,
             .edits = reasonEdits,
             .rows = &reasonTexts,
             .gridColumns = reasonGridColumns,
             .searchedText = 2,
             .targetRow = targetReason,
             .searchedWhat = "posting reason description (of 10 000)"});
        searches.push_back(
            {.name = "ed1 key release, Causali code (row 9991 of 10000)",
             .page = u"Causali"_s,
             .edit = u"ed1"_s,
             .typed = reasonCodeText,
             .arrived = [&] { return causali->recNo() == targetReason + 1; },
             .sql = reasonColumns +
                    u"WHERE lower(codice) LIKE ? ESCAPE '\\' ORDER BY codice LIMIT 1"_s,
             .bound = startsWithPattern(reasonCodeText),
             .expectedRow = reasonRow,
             .grid = u"RxDBGrid1"_s,
             .edits = reasonEdits,
             .rows = &reasonTexts,
             .gridColumns = reasonGridColumns,
             .searchedText = 0,
             .targetRow = targetReason,
             .searchedWhat = "posting reason code (of 10 000)"});
        // The code search moves only on the eighth character: the table starts at its first row.
        SearchCase exactCode{.name =
                                 "ed1 key release, Piano dei Conti 8-character code (row 99991)",
                             .page = u"PianoConti"_s,
                             .edit = u"ed1"_s,
                             .typed = accountReference(targetAccount),
                             .reset = [&] { pianoConti->first(); },
                             .arrived = [&] { return pianoConti->recNo() == targetAccount + 1; },
                             .sql = accountColumns + u"WHERE mastro = ? AND conto = ?"_s,
                             .expectedRow = accountRow,
                             .keysPerRun = lookupKeysPerRun};
        for (SearchCase &search : searches)
            runSearch(*window, search);

        // The exact-key search binds two values: its own query.
        {
            control<QTabWidget>(window.get(), u"Pagina"_s)
                ->setCurrentWidget(control<QWidget>(window.get(), exactCode.page));
            QTest::mouseClick(control<QAbstractButton>(window.get(), u"Color95Button3"_s),
                              Qt::LeftButton);
            auto *ed1 = control<QLineEdit>(window.get(), u"ed1"_s);
            focus(ed1);
            QTest::keyClicks(ed1, exactCode.typed);
            expect(exactCode.arrived(), u"the code search found its row"_s);
            const KeystrokeSeconds key = bestKeystroke(
                [&] {
                    QTest::keyClick(ed1, Qt::Key_Backspace);
                    exactCode.reset();
                    QTest::keyPress(ed1, exactCode.typed.back().toLatin1());
                },
                [&] { QTest::keyRelease(ed1, exactCode.typed.back().toLatin1()); },
                exactCode.keysPerRun);
            expect(exactCode.arrived(), u"the code search after the timed keys"_s);
            QSqlQuery query = preparedQuery(exactCode.sql);
            query.bindValue(0, mastroOf(targetAccount));
            query.bindValue(1, contoOf(targetAccount));
            expect(firstRow(query) == exactCode.expectedRow, u"the exact-key query"_s);
            const double sql = bestSecondsPerStep([&] { firstRow(query); }, exactCode.keysPerRun);

            // The same key and the same visible change in plain widgets: the grid scrolled to
            // the row, the four edits showing it.
            const char typed = exactCode.typed.back().toLatin1();
            KeystrokeSeconds plain;
            {
                QList<QLineEdit *> edits;
                for (const QString &name : accountEdits)
                    edits.append(control<QLineEdit>(window.get(), name));
                PlainTwin twin(ed1, control<QTableView>(window.get(), u"RxDBGrid2"_s), edits,
                               &accountTexts, accountGridColumns);
                const QStringList &first = accountTexts.front();
                const QStringList &target = accountTexts.at(targetAccount);
                plain = bestKeystroke([&] { twin.prepare(typed, 0, first); },
                                      [&] { twin.change(typed, targetAccount, target); },
                                      exactCode.keysPerRun);
            }
            activate(window.get());
            reportOn("vandrel " + exactCode.name + ", with its repaint",
                     "plain QLineEdit key + QTableView/QLineEdit change + repaint",
                     key.handled + key.repaint, plain.handled + plain.repaint, limit);
            bench::note("split: key handled " + microseconds(key.handled) + ", repaint " +
                        microseconds(key.repaint) + "; plain widgets: key and change " +
                        microseconds(plain.handled) + ", repaint " + microseconds(plain.repaint));
            // The search alone, on a handle that no control shows.
            velmora::data::Table unbound(u"PianoConti.db"_s);
            unbound.open();
            bool back = false;
            const QVariantList target{mastroOf(targetAccount), contoOf(targetAccount)};
            const QVariantList other{mastroOf(1), contoOf(1)};
            const double search = bestSecondsPerStep(
                [&] {
                    unbound.findKey(back ? other : target);
                    back = !back;
                },
                exactCode.keysPerRun);
            bench::note("of which the key search itself: " + microseconds(search) +
                        " (moving the grid and the four edits to the row is the rest); one "
                        "SELECT by exact key: " +
                        microseconds(sql));
            QTest::mouseClick(control<QAbstractButton>(window.get(), u"SpeedButton1"_s),
                              Qt::LeftButton);
        }

        // 3. The description of the account typed into dbPartita.
        {
            control<QTabWidget>(window.get(), u"Pagina"_s)
                ->setCurrentWidget(control<QWidget>(window.get(), u"Causali"_s));
            causali->first();
            auto *partita = control<QLineEdit>(window.get(), u"dbPartita"_s);
            auto *description = control<QLineEdit>(window.get(), u"departita"_s);
            focus(partita);
            QTest::keyClick(partita, Qt::Key_End);
            QTest::keyClick(partita, Qt::Key_Home, Qt::ShiftModifier);
            QTest::keyClick(partita, Qt::Key_Delete);
            const QString reference = accountReference(targetAccount);
            QTest::keyClicks(partita, reference);
            const QString shown = accountDescription(targetAccount).toUpper();
            expect(description->text() == shown, u"departita shows the typed account"_s);
            const KeystrokeSeconds key = bestKeystroke(
                [&] {
                    QTest::keyClick(partita, Qt::Key_Backspace);
                    QTest::keyPress(partita, reference.back().toLatin1());
                },
                [&] { QTest::keyRelease(partita, reference.back().toLatin1()); }, lookupKeysPerRun);
            expect(partita->text() == reference && description->text() == shown,
                   u"departita after the timed keys"_s);

            QSqlQuery query = preparedQuery(
                u"SELECT descrizione FROM pianoconti WHERE mastro = ? AND conto = ?"_s);
            query.bindValue(0, mastroOf(targetAccount));
            query.bindValue(1, contoOf(targetAccount));
            expect(firstRow(query) == accountDescription(targetAccount),
                   u"the description query"_s);
            const double sql = bestSecondsPerStep([&] { firstRow(query); }, lookupKeysPerRun);
            // The same key and the same visible change in plain widgets: the description set.
            const char typed = reference.back().toLatin1();
            // What the description shows while the last character is missing.
            QTest::keyClick(partita, Qt::Key_Backspace);
            const QString shownBefore = description->text();
            QTest::keyClick(partita, typed);
            expect(shownBefore != shown && description->text() == shown,
                   u"departita shows another text without the last character"_s);
            KeystrokeSeconds plain;
            {
                PlainTwin twin(partita, nullptr, {description});
                plain = bestKeystroke([&] { twin.prepare(typed, -1, {shownBefore}); },
                                      [&] { twin.change(typed, -1, {shown}); }, lookupKeysPerRun);
            }
            activate(window.get());
            reportOn("vandrel dbPartita key release, account description, with its repaint",
                     "plain QLineEdit key + QLineEdit text + repaint", key.handled + key.repaint,
                     plain.handled + plain.repaint, limit);
            const double lookup = bestSecondsPerStep(
                [&] { window->DescrizioneConto(mastroOf(targetAccount), contoOf(targetAccount)); },
                lookupKeysPerRun);
            bench::note("split: key handled " + microseconds(key.handled) + ", repaint " +
                        microseconds(key.repaint) + "; plain widgets: key and text " +
                        microseconds(plain.handled) + ", repaint " + microseconds(plain.repaint));
            bench::note("of which the lookup itself: " + microseconds(lookup) +
                        " (showing it in departita and the key event are the rest); one SELECT "
                        "descrizione by exact key: " +
                        microseconds(sql));
            // Annulla: the typed reference is dropped.
            QTest::mouseClick(control<QAbstractButton>(window.get(), u"Color95Button6"_s),
                              Qt::LeftButton);
        }

        // What any edit pays before its own handlers: a key released in a plain QLineEdit that
        // nothing listens to, and a text set into one; the exact-key answers above pay both on
        // top of their lookup.
        {
            QLineEdit plain;
            plain.setFont(control<QLineEdit>(window.get(), u"dbPartita"_s)->font());
            plain.resize(82, 24);
            plain.show();
            activate(&plain);
            focus(&plain);
            QTest::keyClicks(&plain, accountReference(targetAccount));
            const KeystrokeSeconds key = bestKeystroke(
                [&] {
                    QTest::keyClick(&plain, Qt::Key_Backspace);
                    QTest::keyPress(&plain, '0');
                },
                [&] { QTest::keyRelease(&plain, '0'); }, lookupKeysPerRun);
            bool flip = false;
            const double setText = bestSecondsPerStep(
                [&] {
                    plain.setText(flip ? accountDescription(1) : accountDescription(2));
                    flip = !flip;
                },
                lookupKeysPerRun);
            bench::note("floor: a key release in a plain QLineEdit " + microseconds(key.handled) +
                        ", setText " + microseconds(setText));
        }

        bench::note("peak memory, the plain twins' rows included: " +
                    std::to_string(int(bench::peakMemoryMiB())) + " MiB");
        expect(recorder.messages.requests().isEmpty(),
               u"a box was shown: "_s + recorder.messages.last().text);
    } catch (const Error &error) {
        std::fprintf(stderr, "bench_vandrel: %s\n", error.what());
        return 1;
    } catch (const velmora::Abort &) {
        std::fprintf(stderr, "bench_vandrel: abandoned\n");
        return 1;
    }
    return 0;
}

// Each database, and a million accounts on each, in a run of its own, so that each peak memory is
// its own: a process started by a larger one would begin with that one's peak.
int main(int argc, char **argv)
{
    const QStringList options = [&] {
        QStringList all;
        for (int i = 1; i < argc; ++i)
            all.append(QString::fromLocal8Bit(argv[i]));
        return all;
    }();
    const bool onPostgreSql = options.contains(u"--postgresql"_s);
    const bool million = options.contains(u"--million"_s);
    if (!options.isEmpty())
        return runOnOneDatabase(argc, argv, onPostgreSql, million);
    const QString self = QString::fromLocal8Bit(argv[0]);
    const bool postgreSql = !qEnvironmentVariableIsEmpty("VELMORA_TEST_POSTGRESQL");
    int status = 0;
    for (const QStringList &run :
         {QStringList{u"--sqlite"_s}, QStringList{u"--postgresql"_s}, QStringList{u"--million"_s},
          QStringList{u"--million"_s, u"--postgresql"_s}}) {
        if (run.contains(u"--postgresql"_s) && !postgreSql) {
            if (!run.contains(u"--million"_s))
                bench::note("PostgreSQL: not run (VELMORA_TEST_POSTGRESQL is not set)");
            continue;
        }
        // -2: not started, -1: crashed; either fails the benchmark as an error does.
        if (QProcess::execute(self, run) != 0)
            status = 1;
        std::fflush(stdout);
    }
    return status;
}
