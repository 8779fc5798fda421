// SPDX-License-Identifier: GPL-3.0-or-later
#include "demodata.h"

#include "cp1252.h"
#include "table.h"

#include <QDate>
#include <QStringList>

using namespace Qt::StringLiterals;
using velmora::data::Table;

namespace velmora::tools {

namespace {

// Fills four tables with demo rows and builds two import samples in memory. loadDemoTables hands
// one lambda per table to fillWhenEmpty, which opens the table, runs the lambda only if there are
// no rows, closes it and returns a report line. The sample functions touch no table: they lay rows
// out in fixed columns with placeAt and padded, then encode the text. The accounts and
// postingReasons arrays feed both paths, so editing a row changes the demo table and the sample
// together and their codes keep matching.
struct Account
{
    const char16_t *mastro;
    const char16_t *conto;
    const char16_t *descrizione;
    const char16_t *tipo;
};

// A posting with two sides. conto1 and conto2 are an account's mastro and conto run together:
// 01000300 is mastro 01, conto 000300.
struct PostingReason
{
    const char16_t *codice;
    const char16_t *classe;
    const char16_t *descrizione;
    const char16_t *daAv1;
    const char16_t *conto1;
    const char16_t *daAv2;
    const char16_t *conto2;
};

// zona is text so that its leading zeros survive; modificabile is a number because it is written
// with setFieldInteger.
struct LedgerReason
{
    const char16_t *causale;
    const char16_t *descrizione;
    const char16_t *zona;
    int modificabile;
};

// The widths matter to samplePcnFile, which joins mastro (2), conto (6) and tipo (1) with no
// separator.
const Account accounts[] = {
    {u"01", u"000100", u"Cassa contanti", u"P"},
    {u"01", u"000200", u"Banca c/c ordinario", u"P"},
    {u"01", u"000300", u"Crediti verso clienti", u"P"},
    {u"02", u"000100", u"Debiti verso fornitori", u"P"},
    {u"02", u"000200", u"Erario c/IVA", u"P"},
    {u"03", u"000100", u"Ricavi per provvigioni", u"E"},
    {u"03", u"000200", u"Ricavi per diritti d'agenzia", u"E"},
    {u"04", u"000100", u"Spese postali e telefoniche", u"E"},
    {u"04", u"000200", u"Cancelleria e stampati", u"E"},
    {u"04", u"000300", u"Spese bancarie", u"E"},
    {u"05", u"000100", u"Capitale sociale", u"P"},
    {u"05", u"000200", u"Utili portati a nuovo", u"P"},
};

// Each conto1 and conto2 must exist in accounts; nothing checks this at run time. Codes are three
// characters and classes two, as the columns of sampleCauFile expect.
const PostingReason postingReasons[] = {
    {u"001", u"IN", u"Incasso da cliente", u"D", u"01000100", u"A", u"01000300"},
    {u"002", u"IN", u"Versamento in banca", u"D", u"01000200", u"A", u"01000100"},
    {u"003", u"PA", u"Pagamento a fornitore", u"D", u"02000100", u"A", u"01000200"},
    {u"004", u"PA", u"Pagamento IVA", u"D", u"02000200", u"A", u"01000200"},
    {u"005", u"RI", u"Provvigioni maturate", u"D", u"01000300", u"A", u"03000100"},
    {u"006", u"RI", u"Diritti d'agenzia", u"D", u"01000100", u"A", u"03000200"},
    {u"007", u"SP", u"Spese postali", u"D", u"04000100", u"A", u"01000100"},
    {u"008", u"SP", u"Acquisto cancelleria", u"D", u"04000200", u"A", u"01000100"},
    {u"009", u"SP", u"Commissioni bancarie", u"D", u"04000300", u"A", u"01000200"},
    {u"010", u"GI", u"Giroconto cassa/banca", u"D", u"01000100", u"A", u"01000200"},
    {u"011", u"CA", u"Apertura capitale", u"D", u"01000200", u"A", u"05000100"},
    {u"012", u"CA", u"Destinazione utile", u"D", u"05000200", u"A", u"05000100"},
};

const LedgerReason ledgerReasons[] = {
    {u"AP", u"APERTURA CONTI", u"0000", 1},  {u"CH", u"CHIUSURA CONTI", u"0000", 1},
    {u"EC", u"ESTRATTO CONTO", u"0001", 0},  {u"FA", u"FATTURA ATTIVA", u"0001", 0},
    {u"FP", u"FATTURA PASSIVA", u"0002", 0}, {u"GC", u"GIROCONTO", u"0000", 0},
    {u"IN", u"INCASSO", u"0001", 0},         {u"NC", u"NOTA DI CREDITO", u"0002", 0},
    {u"PA", u"PAGAMENTO", u"0002", 0},       {u"RB", u"RICEVUTA BANCARIA", u"0003", 0},
    {u"RI", u"RIMBORSO SPESE", u"0003", 0},  {u"ST", u"STORNO", u"0000", 0},
};

// Reads up to the terminating NUL, so the array strings need no stored length.
QString text(const char16_t *value)
{
    return QString::fromUtf16(value);
}

// Runs fill on the table when it holds no row; returns a line for the report.
template <typename Fill>
QString fillWhenEmpty(const QString &tableName, Fill fill)
{
    Table table(tableName);
    table.open();
    // A single existing row is enough to leave the table alone, so a second run adds no
    // duplicates.
    if (!table.isEmpty()) {
        // Counted while the table is still open.
        const int count = table.recordCount();
        table.close();
        return u"%1: già popolata (righe: %2), lasciata com'era"_s.arg(tableName).arg(count);
    }
    const int written = fill(table);
    table.close();
    return u"%1: righe di esempio scritte: %2"_s.arg(tableName).arg(written);
}

// Fixed-column line: text placed at a 1-based column, padded with blanks up to there.
void placeAt(QString &line, int column, const QString &value)
{
    if (line.size() < column - 1)
        line += QString(column - 1 - line.size(), u' ');
    line += value;
}

// Fills with blanks or cuts to exactly width characters, so that a long description cannot push
// the following columns out of place.
QString padded(const QString &value, int width)
{
    return value.leftJustified(width, u' ', true);
}

} // namespace

// Each table is judged on its own: if only one already has rows, the other three are still filled.
// The report keeps the order of the calls.
QString loadDemoTables()
{
    QStringList report;
    // A single row of settings; its year and dates come from the day of the run, with DataCassa9
    // one day before DataCassa4.
    report << fillWhenEmpty(u"IntestazioneAgenzia.DB"_s, [](Table &table) {
        table.append();
        table.setFieldText(u"MastroContoAgenti"_s, u"0100"_s);
        table.setFieldText(u"AnnoDiLavoro"_s, QString::number(QDate::currentDate().year()));
        table.setFieldInteger(u"CassaOperativa"_s, 4);
        table.setFieldText(u"CodiceAgente"_s, u"0042"_s);
        table.setFieldText(u"DescrizioneAG"_s, u"Agenzia Velmora Lido"_s);
        table.setFieldText(u"Indirizzo"_s, u"Viale della Marina 12"_s);
        table.setFieldText(u"Citta"_s, u"Lido di Velmora"_s);
        table.setFieldText(u"CAP"_s, u"30126"_s);
        table.setFieldText(u"Provincia"_s, u"VE"_s);
        table.setFieldDate(u"DataCassa4"_s, QDate::currentDate());
        table.setFieldDate(u"DataCassa9"_s, QDate::currentDate().addDays(-1));
        table.setFieldDate(u"DataDiLavoro"_s, QDate::currentDate());
        table.post();
        return 1;
    });
    report << fillWhenEmpty(u"PianoConti.db"_s, [](Table &table) {
        for (const Account &account : accounts) {
            table.append();
            table.setFieldText(u"Mastro"_s, text(account.mastro));
            table.setFieldText(u"Conto"_s, text(account.conto));
            table.setFieldText(u"Descrizione"_s, text(account.descrizione));
            table.setFieldText(u"Tipo"_s, text(account.tipo));
            table.post();
        }
        // One row is posted per array element, so the array size is the number written.
        return int(std::size(accounts));
    });
    report << fillWhenEmpty(u"CausaliCoge.DB"_s, [](Table &table) {
        for (const PostingReason &reason : postingReasons) {
            table.append();
            table.setFieldText(u"Codice"_s, text(reason.codice));
            table.setFieldText(u"Classe"_s, text(reason.classe));
            table.setFieldText(u"Descrizione"_s, text(reason.descrizione));
            table.setFieldText(u"DaAv1"_s, text(reason.daAv1));
            table.setFieldText(u"Conto1"_s, text(reason.conto1));
            table.setFieldText(u"DaAv2"_s, text(reason.daAv2));
            table.setFieldText(u"Conto2"_s, text(reason.conto2));
            table.post();
        }
        return int(std::size(postingReasons));
    });
    report << fillWhenEmpty(u"Quilmar.DB"_s, [](Table &table) {
        for (const LedgerReason &reason : ledgerReasons) {
            table.append();
            table.setFieldText(u"Causale"_s, text(reason.causale));
            table.setFieldText(u"Descrizione"_s, text(reason.descrizione));
            table.setFieldText(u"Zona"_s, text(reason.zona));
            table.setFieldInteger(u"Modificabile"_s, reason.modificabile);
            table.post();
        }
        return int(std::size(ledgerReasons));
    });
    return report.join(u'\n');
}

// Two lines per reason, tied by the code in columns 17-19 and told apart by 000 or 001 in columns
// 22-24.
QByteArray sampleCauFile()
{
    // The sample reloads the same posting reasons with a few changed descriptions, so that an
    // import shows on screen.
    QStringList lines;
    for (const PostingReason &reason : postingReasons) {
        QString header = u"CAU 2026        "_s; // columns 1-16, not read
        placeAt(header, 17, text(reason.codice));
        placeAt(header, 20, u"  "_s);
        placeAt(header, 22, u"000"_s);
        // The suffix takes 10 of the 30 columns, so descriptions over 20 characters lose its end:
        // "Giroconto cassa/banca" has 21 and drops the closing bracket. The field still ends at
        // column 54, just before the class.
        placeAt(header, 25, padded(text(reason.descrizione) + u" (import.)"_s, 30));
        placeAt(header, 55, text(reason.classe));
        lines << header;

        QString accountLine = u"CAU 2026        "_s;
        placeAt(accountLine, 17, text(reason.codice));
        placeAt(accountLine, 22, u"001"_s);
        // One character of side plus eight of account fill columns 25-33, so the second pair
        // starts at 34 with no gap. Reason 001 gives D01000100A01000300.
        placeAt(accountLine, 25, text(reason.daAv1) + text(reason.conto1));
        placeAt(accountLine, 34, text(reason.daAv2) + text(reason.conto2));
        lines << accountLine;
    }
    // join puts line ends only between lines; the last one is added by hand.
    return encodeCp1252OrThrow(QString(lines.join(u"\r\n"_s) + u"\r\n"_s));
}

QByteArray samplePcnFile()
{
    QStringList lines;
    for (const Account &account : accounts) {
        // The description fills columns 1-40, blanks follow in 41-42, and the account starts at
        // 43.
        QString line = padded(text(account.descrizione) + u" (import.)"_s, 40);
        placeAt(line, 41, u"  "_s);
        // Nine characters, columns 43-51: the first account gives 01000100P.
        placeAt(line, 43, text(account.mastro) + text(account.conto) + text(account.tipo));
        lines << line;
    }
    // A line too short to hold an account: the loader skips it.
    lines << u"Riga di commento senza conto"_s;
    return encodeCp1252OrThrow(QString(lines.join(u"\r\n"_s) + u"\r\n"_s));
}

} // namespace velmora::tools
