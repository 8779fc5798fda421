// SPDX-License-Identifier: GPL-3.0-or-later
#include "loadreport.h"

#include "errors.h"
#include "report.h"

#include <QFont>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>

using namespace Qt::StringLiterals;

namespace velmora::ostrevo {

namespace {

// A value of a file's line as the report shows it: without its trailing blanks, cut short.
constexpr qsizetype shownLineLength = 70;

// The pattern is fixed, so the day comes first whatever the system's locale: 05/03/2024 is the
// fifth of March.
QString dateText(const QDateTime &moment)
{
    return moment.toString(u"dd/MM/yyyy"_s);
}

QString timeText(const QDateTime &moment)
{
    return moment.toString(u"HH:mm:ss"_s);
}

// Groups thousands the Italian way on any system: 12345 is shown as 12.345.
QString count(qint64 value)
{
    return QLocale(QLocale::Italian, QLocale::Italy).toString(value);
}

// Any table other than Causali gets the second title, so a table added to LoadTable needs its own
// case here.
QString tableTitle(LoadTable table)
{
    return table == LoadTable::Causali ? u"Causali"_s : u"Piano dei Conti"_s;
}

// Works on its own copy of the text. Tabs and other white space count as blanks too, and a text of
// blanks alone comes back empty.
QString withoutTrailingBlanks(QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

// Trailing blanks go before the length is measured, so 60 characters padded to 160 are shown
// whole, while 80 real ones become the first 70 and an ellipsis. The quotation marks let leading
// blanks be seen.
QString shownLine(const QString &text)
{
    QString line = withoutTrailingBlanks(text);
    if (line.size() > shownLineLength)
        line = line.left(shownLineLength) + u"…"_s;
    return u"«"_s + line + u"»"_s;
}

QString deskText(const LoadEntry &entry)
{
    return entry.desk ? u"cassa %1"_s.arg(*entry.desk) : u"cassa non indicata"_s;
}

// One part for each stage, such as "Causali 120 record, Piano dei Conti non riuscito". An entry
// without stages gives an empty text, which entrySummary() tests for.
QString stageCounts(const LoadEntry &entry)
{
    QStringList parts;
    for (const StageEntry &stage : entry.stages) {
        parts.append(stage.completed
                         ? u"%1 %2 record"_s.arg(tableTitle(stage.table), count(stage.records))
                         : u"%1 non riuscito"_s.arg(tableTitle(stage.table)));
    }
    return parts.join(u", "_s);
}

// Collects the report's lines in the order they are added. It knows headings and texts only; how
// they look is settled by loadReportText() and loadReportDocument(). The number is kept for the
// closing line of a shortened list, which tells the reader how to get the whole report.
class ReportBuilder
{
public:
    ReportBuilder(int number, ReportLength length)
        : m_number(number)
        , m_length(length)
    {}

    void heading(const QString &text) { m_lines.append({ReportLine::Style::Heading, text}); }
    void text(const QString &text) { m_lines.append({ReportLine::Style::Text, text}); }
    QList<ReportLine> lines() const { return m_lines; }

    // False once a list has shown as many of its `total` entries as the report holds; the
    // count of the rest then closes it.
    bool lists(qsizetype shown, qsizetype total)
    {
        // Asked before each entry, with the number already shown. A list of exactly listedPerKind
        // entries ends before the limit is met and gets no closing line. When the answer is false
        // that line has already been added, so the caller must stop there: asking again would add
        // it twice.
        if (m_length == ReportLength::Whole || shown < listedPerKind)
            return true;
        const QString rest =
            total - shown == 1 ? u"… e un'altra voce non elencata qui"_s
                               : u"… e altre %1 voci non elencate qui"_s.arg(count(total - shown));
        text(u"%1: l'elenco intero è nel rapporto di testo (velmora-db rapporto %2)."_s.arg(
            rest, QString::number(m_number)));
        return false;
    }

private:
    int m_number;
    ReportLength m_length;
    QList<ReportLine> m_lines;
};

// Describes one table of the entry: a failure with its error, or the records written and how they
// differ from those before. A failed stage ends early, as its counts have nothing to tell.
void describeStage(ReportBuilder &report, const LoadEntry &entry, const StageEntry &stage)
{
    const QString table = tableTitle(stage.table);
    if (!stage.completed) {
        report.text(u"%1: non riuscito, l'archivio non è stato modificato."_s.arg(table));
        // The error may span several lines; joined with blanks, it stays a single line of the
        // report.
        report.text(u"    Errore: %1"_s.arg(QString(stage.error).replace(u'\n', u' ')));
        return;
    }
    const QString written = entry.isUndo || entry.isCopyRestored ? u"%1: ripristinati %2 record"_s
                                                                 : u"%1: scritti %2 record"_s;
    QString line = written.arg(table, count(stage.records));
    if (entry.isCopyRestored) {
        line += u" dalla copia."_s;
    } else if (stage.previous) {
        // With the earlier count known, the line reads for example "Causali: scritti 120 record;
        // prima 118 record: 3 aggiunti, 1 rimossi, 5 modificati.", where 118 + 3 - 1 gives 120.
        line += u"; prima %1 record: %2 aggiunti, %3 rimossi, %4 modificati."_s.arg(
            count(*stage.previous), count(stage.added), count(stage.removed), count(stage.changed));
    } else {
        // The earlier count is missing here, so only the differences are given.
        line += u"; %1 aggiunti, %2 rimossi, %3 modificati."_s.arg(
            count(stage.added), count(stage.removed), count(stage.changed));
    }
    report.text(line);
    // The optional is tested before it is read. A table that was empty and stays empty matches
    // neither case and gets no remark.
    if (stage.previous && *stage.previous == 0 && stage.records > 0)
        report.text(u"    L'archivio era vuoto: tutti i record sono nuovi."_s);
    else if (stage.previous && stage.records == 0 && *stage.previous > 0)
        report.text(u"    L'archivio è stato svuotato: tutti i record precedenti sono rimossi."_s);
    // Left out for an undo and for a restored copy, even when their earlier count is missing.
    if (!entry.isUndo && !entry.isCopyRestored && !stage.previous)
        report.text(u"    Il contenuto precedente e le differenze non sono più conservati."_s);
}

// Writes one section for each run of neighbouring differences with the same table and kind. The
// list must come grouped that way: a kind that returned after another would get a second heading
// with its own count.
void describeDifferences(ReportBuilder &report, const QList<RecordDifference> &differences)
{
    const auto kindTitle = [](RecordDifference::Kind kind) {
        // There is no default case, so a compiler can warn when a kind is added; the empty text
        // after the switch is for a value outside the enum.
        switch (kind) {
        case RecordDifference::Kind::Added:
            return u"record aggiunti"_s;
        case RecordDifference::Kind::Removed:
            return u"record rimossi"_s;
        case RecordDifference::Kind::Changed:
            return u"record modificati"_s;
        }
        return QString();
    };
    // The loop has no step of its own: the inner one carries the position to the end of the run,
    // which is at least one entry further on.
    for (qsizetype at = 0; at < differences.size();) {
        const LoadTable table = differences.at(at).table;
        const RecordDifference::Kind kind = differences.at(at).kind;
        qsizetype end = at;
        // The run's end is found before anything is written, so the heading gives the full count
        // even when the list below it is cut short.
        while (end < differences.size() && differences.at(end).table == table &&
               differences.at(end).kind == kind)
            ++end;
        report.heading(u"%1: %2 (%3)"_s.arg(tableTitle(table), kindTitle(kind), count(end - at)));
        const QStringList fields = differenceFields(table);
        // Should the table have no such field the index is -1, for which value() gives an empty
        // text, and the key stands alone.
        const qsizetype description = fields.indexOf(u"Descrizione"_s);
        const qsizetype first = at;
        for (; at < end; ++at) {
            if (!report.lists(at - first, end - first)) {
                // The entries not shown are skipped here, so that the next section starts at the
                // next run and not in the middle of this one.
                at = end;
                break;
            }
            const RecordDifference &difference = differences.at(at);
            if (kind != RecordDifference::Kind::Changed) {
                // An added record has its values only after the load, a removed one only before
                // it.
                const QStringList &values =
                    kind == RecordDifference::Kind::Added ? difference.after : difference.before;
                report.text(u"%1  %2"_s.arg(difference.key,
                                            withoutTrailingBlanks(values.value(description))));
                continue;
            }
            // A changed record counts as one entry towards the limit, though it writes a line for
            // each field that differs. A list of values shorter than the fields reads as empty
            // texts at its end.
            for (qsizetype field = 0; field < fields.size(); ++field) {
                const QString before = difference.before.value(field);
                const QString after = difference.after.value(field);
                if (before == after)
                    continue;
                report.text(
                    u"%1  %2: «%3» → «%4»"_s.arg(difference.key, fields.at(field), before, after));
            }
        }
    }
}

// Unlike the differences, warnings get a section even when there are none, so that the report says
// so outright. They must come grouped as well, since neighbours are gathered under one heading.
void describeWarnings(ReportBuilder &report, const QList<LoadWarning> &warnings)
{
    if (warnings.isEmpty()) {
        report.heading(u"Avvisi"_s);
        report.text(u"Nessun avviso."_s);
        return;
    }
    const auto kindTitle = [](LoadWarning::Kind kind) {
        switch (kind) {
        case LoadWarning::Kind::MissingAccount:
            return u"Conti delle causali che non sono nel Piano dei Conti"_s;
        case LoadWarning::Kind::LineTooShort:
            return u"Righe scartate"_s;
        case LoadWarning::Kind::AccountLineBeforeHeader:
            return u"Righe di conti prima di ogni testata"_s;
        case LoadWarning::Kind::NotCp1252:
        case LoadWarning::Kind::LooksLikeUtf8:
            return u"Caratteri dubbi"_s;
        }
        return QString();
    };
    for (qsizetype at = 0; at < warnings.size();) {
        const QString title = kindTitle(warnings.at(at).kind);
        qsizetype end = at;
        // Titles are compared, not kinds: bytes undefined in the code page and text that looks
        // like UTF-8 share a title, so neighbours of both kinds fall under one heading and one
        // count.
        while (end < warnings.size() && kindTitle(warnings.at(end).kind) == title)
            ++end;
        report.heading(u"%1 (%2)"_s.arg(title, count(end - at)));
        const qsizetype first = at;
        for (; at < end; ++at) {
            if (!report.lists(at - first, end - first)) {
                at = end;
                break;
            }
            const LoadWarning &warning = warnings.at(at);
            // A missing account does not use this place; it is told by the Causale's key and the
            // field that holds the account.
            const QString where = u"%1 riga %2"_s.arg(warning.file).arg(warning.line);
            switch (warning.kind) {
            case LoadWarning::Kind::MissingAccount:
                report.text(u"Causale %1, %2: %3"_s.arg(warning.key, warning.field, warning.value));
                break;
            case LoadWarning::Kind::LineTooShort:
                report.text(u"%1: troppo corta per contenere il Mastro: %2"_s.arg(
                    where, shownLine(warning.value)));
                break;
            case LoadWarning::Kind::AccountLineBeforeHeader:
                report.text(u"%1: scritta come causale con codice vuoto: %2"_s.arg(
                    where, shownLine(warning.value)));
                break;
            case LoadWarning::Kind::NotCp1252:
                report.text(u"%1: byte non definito in Windows-1252: %2"_s.arg(
                    where, shownLine(warning.value)));
                break;
            case LoadWarning::Kind::LooksLikeUtf8:
                report.text(u"%1: sembra testo UTF-8 letto come Windows-1252: %2"_s.arg(
                    where, shownLine(warning.value)));
                break;
            }
        }
    }
}

// The report's lines as records of one detail band: a heading or a text.
class LineRecords : public report::RecordSource
{
public:
    // Keeps a reference to the list, not a copy, so the list must outlive this source and stay
    // unchanged while it is read.
    explicit LineRecords(const QList<ReportLine> &lines)
        : m_lines(lines)
    {}
    void first() override { m_at = 0; }
    bool atEnd() const override { return m_at >= m_lines.size(); }
    void next() override { ++m_at; }
    // Each line fills one of the two fields and leaves the other empty: a heading answers to
    // titolo, a text to any other name. It may be asked only while atEnd() is false, as there is
    // no line to read past the last one.
    QString fieldText(const QString &fieldName) const override
    {
        const ReportLine &line = m_lines.at(m_at);
        const bool heading = line.style == ReportLine::Style::Heading;
        if (fieldName == u"titolo")
            return heading ? line.text : QString();
        return heading ? QString() : line.text;
    }

private:
    const QList<ReportLine> &m_lines;
    qsizetype m_at = 0;
};

QFont arial(double points, bool bold = false)
{
    QFont font(u"Arial"_s);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Sets what the elements below have in common; source, text and alignment are left to the caller.
report::TextElement textElement(const QString &name, const QRectF &box, const QFont &font)
{
    report::TextElement element;
    element.name = name;
    element.box = box;
    element.font = font;
    element.hasFont = true;
    return element;
}

} // namespace

// Gathers what is recorded under one number and turns it into lines, from which both the text and
// the printed report are made. The length affects only the lists of differences and warnings; the
// head, the files and the tables are told in full either way. An unknown number is an Error, not
// an empty report.
LoadReport loadReport(int number, ReportLength length)
{
    const std::optional<LoadEntry> found = loadEntry(number);
    if (!found)
        throw Error(u"Nel registro dei caricamenti non c'è la registrazione n. %1."_s.arg(number));
    const LoadEntry &entry = *found;
    LoadReport result;
    result.title = entry.isUndo || entry.isCopyRestored
                       ? u"Rapporto del ripristino n. %1"_s.arg(number)
                       : u"Rapporto del caricamento n. %1"_s.arg(number);
    ReportBuilder report(number, length);
    report.text(u"Eseguito il %1 alle %2, %3, utente %4."_s.arg(
        dateText(entry.moment), timeText(entry.moment), deskText(entry), entry.user));
    // The folder has two meanings: for a restored copy it names the copy, for a load the place the
    // files came from. The list of files read belongs to a load alone.
    if (entry.isUndo) {
        report.text(u"Ha riportato gli archivi a com'erano prima del caricamento n. %1."_s.arg(
            entry.undoes));
    } else if (entry.isCopyRestored) {
        report.text(
            u"Ha sostituito tutte le tabelle con quelle della copia %1."_s.arg(entry.folder));
    } else {
        report.text(u"Origine: %1"_s.arg(entry.folder));
        if (entry.undoneBy > 0)
            report.text(u"Annullato dal ripristino n. %1."_s.arg(entry.undoneBy));
        const QList<ImportFileRecord> files = loadFiles(number);
        report.heading(u"File letti"_s);
        for (const ImportFileRecord &file : files) {
            report.text(u"%1: %2, %3 byte, modificato il %4 alle %5"_s.arg(
                file.name, file.path, count(file.size), dateText(file.modified),
                timeText(file.modified)));
            report.text(u"    SHA-256 %1"_s.arg(QString::fromLatin1(file.sha256)));
        }
    }
    report.heading(u"Archivi"_s);
    for (const StageEntry &stage : entry.stages)
        describeStage(report, entry, stage);
    // Both are asked for every sort of entry, so an undo without warnings also ends with "Nessun
    // avviso."
    describeDifferences(report, loadDifferences(number));
    describeWarnings(report, loadWarnings(number));
    result.lines = report.lines();
    return result;
}

// Headings are underlined to their own length and set off by an empty line: "Avvisi" gets six
// dashes. The title gets equals signs in the same way.
QString loadReportText(const LoadReport &report)
{
    QString text = report.title + u'\n' + QString(report.title.size(), u'=') + u'\n';
    for (const ReportLine &line : report.lines) {
        if (line.style == ReportLine::Style::Heading)
            text += u'\n' + line.text + u'\n' + QString(line.text.size(), u'-') + u'\n';
        else
            text += line.text + u'\n';
    }
    return text;
}

// Lays the lines out on A4 pages: a title band with title, time of printing and page number, and a
// detail band repeated for each line. The time is passed in by the caller, not read from the clock
// here.
report::Document loadReportDocument(const LoadReport &loadReport, const QDateTime &printedAt)
{
    report::Report design;
    design.setTitle(loadReport.title);
    design.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(15, 12, 15, 12), QPageLayout::Millimeter));
    design.setFont(arial(9));
    design.setPrintIfEmpty(true);
    const double width = design.bandWidth();

    report::Band title{u"TitleBand"_s, report::BandKind::Title, 18, Qt::BottomEdge, {}};
    // The box spans the whole band, so centring the text in it centres the title.
    report::TextElement titleText =
        textElement(u"Titolo"_s, QRectF(0, 7, width, 7), arial(14, true));
    titleText.text = loadReport.title;
    titleText.sizedToText = false;
    titleText.alignment = Qt::AlignHCenter;
    title.elements.append(titleText);
    report::TextElement printed = textElement(u"DataOra"_s, QRectF(0, 0, 0, 0), arial(8));
    printed.source = report::TextSource::DateTime;
    printed.text = u"Data/Ora: "_s;
    title.elements.append(printed);
    // The box starts 30 short of the right edge and its text is aligned right, so the number ends
    // at that edge however many digits it has.
    report::TextElement page = textElement(u"Pagina"_s, QRectF(width - 30, 0, 30, 0), arial(8));
    page.source = report::TextSource::PageNumber;
    page.text = u"Pag.: "_s;
    page.alignment = Qt::AlignRight;
    title.elements.append(page);
    design.addBand(title);

    // Heading and text lie at the same height in the band, the text a little further in. A record
    // fills only one of them, and since neither is opaque, the empty one does not cover the other.
    report::Band detail{u"DetailBand"_s, report::BandKind::Detail, 5, {}, {}};
    report::TextElement heading = textElement(u"Sezione"_s, QRectF(0, 1, 0, 0), arial(10, true));
    heading.source = report::TextSource::DataField;
    heading.fieldName = u"titolo"_s;
    heading.opaque = false;
    report::TextElement line = textElement(u"Riga"_s, QRectF(4, 1, 0, 0), arial(9));
    line.source = report::TextSource::DataField;
    line.fieldName = u"riga"_s;
    line.opaque = false;
    detail.elements = {heading, line};
    design.addBand(detail);

    // The source refers to the caller's lines, which stay alive for the whole of this call.
    LineRecords records(loadReport.lines);
    return design.prepare(records, printedAt);
}

QString entrySummary(const LoadEntry &entry)
{
    // All six texts are put in by a single arg() call, so a "%1" within a folder or a user name is
    // left as it is and not taken for a place to fill. That form takes only texts, hence the
    // number converted first.
    QString summary = u"n. %1  %2 %3  %4  %5  %6"_s.arg(
        QString::number(entry.number), dateText(entry.moment), timeText(entry.moment),
        entry.isUndo           ? u"ripristino del n. %1"_s.arg(entry.undoes)
        : entry.isCopyRestored ? u"ripristino della copia %1"_s.arg(entry.folder)
                               : u"caricamento"_s,
        deskText(entry), entry.user);
    const QString counts = stageCounts(entry);
    // Without stages the two separating blanks are left out as well.
    if (!counts.isEmpty())
        summary += u"  "_s + counts;
    if (entry.undoneBy > 0)
        summary += u"  (annullato dal n. %1)"_s.arg(entry.undoneBy);
    return summary;
}

// Builds the question asked before an undo, its sentences separated by carriage returns. What is
// lost is added only where it applies: a changedSince of 0 adds nothing, 1 has its own singular
// sentence, and larger counts are given as numbers.
QString undoQuestion(const LoadEntry &load, int changedSince)
{
    QString question =
        u"Ripristinare gli archivi com'erano prima del caricamento n. %1 del %2 alle %3 (%4: %5)?"
        u"\rLe modifiche fatte dopo quel caricamento ai record che ha aggiunto, modificato o "
        u"rimosso andranno perse."_s.arg(QString::number(load.number), dateText(load.moment),
                                         timeText(load.moment), deskText(load), stageCounts(load));
    if (changedSince == 1) {
        question += u"\r1 record modificato dopo il caricamento tornerà com'era prima."_s;
    } else if (changedSince > 1) {
        question += u"\r%1 record modificati dopo il caricamento torneranno com'erano prima."_s.arg(
            count(changedSince));
    }
    // Such a table kept no record of its own: the undo empties it.
    QStringList wereEmpty;
    for (const StageEntry &stage : load.stages) {
        // Comparing the optional itself with 0 is false when it holds nothing, so a table whose
        // earlier count is unknown is not called empty. A failed stage is passed over because it
        // left its table as it was.
        if (stage.completed && stage.previous == 0)
            wereEmpty.append(tableTitle(stage.table));
    }
    if (wereEmpty.size() == 1) {
        question += u"\rL'archivio %1 era vuoto prima di quel caricamento: sarà svuotato, con i "
                    u"record aggiunti in seguito."_s.arg(wereEmpty.first());
    } else if (wereEmpty.size() > 1) {
        question += u"\rGli archivi %1 erano vuoti prima di quel caricamento: saranno svuotati, "
                    u"con i record aggiunti in seguito."_s.arg(wereEmpty.join(u" e "_s));
    }
    return question;
}

// Each line ends with a carriage return, the last one too. The table's title is in capitals and
// the number is not grouped: "CAUSALI: ripristinati 1234 records".
QString undoResultLines(const LoadEntry &undo)
{
    QString lines;
    for (const StageEntry &stage : undo.stages) {
        lines += u"%1: ripristinati %2 records\r"_s.arg(tableTitle(stage.table).toUpper(),
                                                        QString::number(stage.records));
    }
    return lines;
}

// Sums the warnings up in one sentence, or gives an empty text when there are none. One missing
// account and two other warnings give "Attenzione: 1 conto delle causali non è nel Piano dei
// Conti, 2 righe da controllare (vedere Rapporto)".
QString warningSummary(const QList<LoadWarning> &warnings)
{
    qsizetype accounts = 0;
    for (const LoadWarning &warning : warnings) {
        if (warning.kind == LoadWarning::Kind::MissingAccount)
            ++accounts;
    }
    // Every warning that is not a missing account counts as one line to check, so a line with two
    // warnings counts twice.
    const qsizetype lines = warnings.size() - accounts;
    QStringList parts;
    if (accounts == 1)
        parts.append(u"1 conto delle causali non è nel Piano dei Conti"_s);
    else if (accounts > 1)
        parts.append(u"%1 conti delle causali non sono nel Piano dei Conti"_s.arg(accounts));
    if (lines == 1)
        parts.append(u"1 riga da controllare"_s);
    else if (lines > 1)
        parts.append(u"%1 righe da controllare"_s.arg(lines));
    if (parts.isEmpty())
        return QString();
    return u"Attenzione: "_s + parts.join(u", "_s) + u" (vedere Rapporto)"_s;
}

} // namespace velmora::ostrevo
