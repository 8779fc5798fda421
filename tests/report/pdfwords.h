// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The words of a PDF file with their boxes, as poppler's `pdftotext -bbox` finds them, in
// millimetres from each page's top-left corner.

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

namespace velmora::test {

struct PdfWord
{
    QString text;
    QRectF box; // mm
};

struct PdfPage
{
    QSizeF size;          // mm
    QList<PdfWord> words; // in reading order

    // Box around the consecutive words that spell `phrase` (split at blanks), the first match.
    std::optional<QRectF> find(const QString &phrase) const;
    bool contains(const QString &phrase) const { return find(phrase).has_value(); }
    // Words that match the regular expression as a whole.
    QList<PdfWord> wordsMatching(const QString &pattern) const;
};

// Runs pdftotext; the error text in *error when it cannot.
QList<PdfPage> readPdfWords(const QString &pdfPath, QString *error);

// The PDF's document information entry (e.g. "Title") as pdfinfo prints it.
QString readPdfInfo(const QString &pdfPath, const QString &key, QString *error);

constexpr double millimetresPerPoint = 25.4 / 72;

} // namespace velmora::test
