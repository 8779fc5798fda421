#pragma once

// Draws a laid-out Document on any paint device: the print preview, a printer, a PDF file.

#include "document.h"

#include <QString>

class QIODevice;
class QPainter;
class QPrinter;

namespace velmora::report {

// Draws page `pageIndex` with `painter`, whose device's origin must be the paper's top-left
// corner (a QPrinter with full page, a QPdfWriter without margins).
void drawPage(QPainter &painter, const Document &document, int pageIndex);

// Gives the printer the document's paper and orientation, full-page painting, the title as the
// job's name, one copy, no duplex, all pages.
void preparePrinter(QPrinter &printer, const Document &document);

// Draws every page on the printer, as it is set up now. A document without pages starts no job.
void printDocument(const Document &document, QPrinter &printer);

// Writes the document as a PDF file with the document's title and returns the number of pages.
// A document without pages writes no file. Error when the file cannot be written.
int writePdf(const Document &document, const QString &filePath);
// The same into a device open for writing (a file made safely, see filecreation.h).
int writePdf(const Document &document, QIODevice &device);

} // namespace velmora::report
