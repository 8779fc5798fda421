// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdfwords.h"

#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace velmora::test {

namespace {

// Waits up to 60 seconds for the tool to end and returns what it printed on standard output. The
// result is empty both when the tool fails and when it prints nothing; *error is written just on
// failure, so callers should pass in an empty text and must not pass null.
QByteArray runTool(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error = u"%1 failed: %2 %3"_s.arg(program, process.errorString(),
                                           QString::fromLocal8Bit(process.readAllStandardError()));
        return {};
    }
    return process.readAllStandardOutput();
}

double millimetres(const QXmlStreamAttributes &attributes, QLatin1StringView name)
{
    // 72 points make 25.4 mm: a width of 144 becomes 50.8. A missing attribute counts as 0.
    return attributes.value(name).toDouble() * millimetresPerPoint;
}

} // namespace

std::optional<QRectF> PdfPage::find(const QString &phrase) const
{
    const QStringList parts = phrase.split(u' ', Qt::SkipEmptyParts);
    // With 5 words and 2 parts the last start is 3, so start + matched stays within the list. A
    // phrase without words matches at once, with a null box.
    for (qsizetype start = 0; start + parts.size() <= words.size(); ++start) {
        QRectF box;
        qsizetype matched = 0;
        while (matched < parts.size() && words.at(start + matched).text == parts.at(matched)) {
            box = box.isNull() ? words.at(start + matched).box
                               : box.united(words.at(start + matched).box);
            ++matched;
        }
        if (matched == parts.size())
            return box;
    }
    return std::nullopt;
}

QList<PdfWord> PdfPage::wordsMatching(const QString &pattern) const
{
    // Anchored at both ends: "1" does not match the word "12".
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
    QList<PdfWord> found;
    for (const PdfWord &word : words) {
        if (expression.match(word.text).hasMatch())
            found.append(word);
    }
    return found;
}

QList<PdfPage> readPdfWords(const QString &pdfPath, QString *error)
{
    // The final "-" sends the tool's output to standard output instead of a file.
    const QByteArray html = runTool(u"pdftotext"_s, {u"-bbox"_s, pdfPath, u"-"_s}, error);
    QList<PdfPage> pages;
    if (html.isEmpty())
        return pages;
    QXmlStreamReader reader(html);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == u"page") {
            pages.append(PdfPage{
                QSizeF(millimetres(attributes, "width"_L1), millimetres(attributes, "height"_L1)),
                {}});
        } else if (reader.name() == u"word" && !pages.isEmpty()) {
            // The corners are read before readElementText() moves the reader past this element.
            const QPointF topLeft(millimetres(attributes, "xMin"_L1),
                                  millimetres(attributes, "yMin"_L1));
            const QPointF bottomRight(millimetres(attributes, "xMax"_L1),
                                      millimetres(attributes, "yMax"_L1));
            pages.last().words.append({reader.readElementText(), QRectF(topLeft, bottomRight)});
        }
    }
    // Pages read before the damaged place are still returned, with *error set.
    if (reader.hasError())
        *error = u"pdftotext output: "_s + reader.errorString();
    return pages;
}

QString readPdfInfo(const QString &pdfPath, const QString &key, QString *error)
{
    const QString output = QString::fromUtf8(runTool(u"pdfinfo"_s, {pdfPath}, error));
    // The colon keeps a key such as "Page" from matching the line "Pages:". A key that is not
    // found gives an empty text and leaves *error alone.
    const QString prefix = key + u':';
    for (const QString &line : output.split(u'\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    return {};
}

} // namespace velmora::test
