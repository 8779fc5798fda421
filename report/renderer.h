// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Draws a laid-out Document on any paint device: the print preview, a printer, a PDF file.

#include "document.h"
#include "pagesource.h"

#include <QString>
#include <functional>

class QIODevice;
class QPainter;
class QPrinter;

namespace velmora::report {

// Draws page `pageIndex` with `painter`, whose device's origin must be the paper's top-left
// corner (a QPrinter with full page, a QPdfWriter without margins).
void drawPage(QPainter &painter, const Document &document, int pageIndex);
void drawPage(QPainter &painter, const Page &page);

// Gives the printer the document's paper and orientation, full-page painting, the title as the
// job's name, one copy, no duplex, all pages.
void preparePrinter(QPrinter &printer, const Document &document);
void preparePrinter(QPrinter &printer, const PageSource &pages);

// Told after each page drawn: `printed` pages of `total` are out. False stops the job.
using PrintProgress = std::function<bool(int printed, int total)>;

// Draws the pages the printer is set up for: its page range (every page when none), last page
// first when asked, and as many copies, collated or not, as the printer does not make itself. A
// document without pages starts no job. Error when the range holds none of the document's pages
// or the printer cannot take the job. A job stopped by `progress` is aborted where the printer
// can; printed to a file, a job stopped or failed midway leaves no file. False when stopped.
bool printDocument(const Document &document, QPrinter &printer, const PrintProgress &progress = {});
// The same for pages laid out one at a time as they go out.
bool printPages(const PageSource &pages, QPrinter &printer, const PrintProgress &progress = {});

// The title as a file name that every file system takes, memory sticks' FAT and exFAT among them:
// ':' becomes " - ", the other characters they refuse (\ / * ? " < > |, control characters)
// give way, and no dot, blank or dash leads or ends it. Empty when nothing is left.
QString fileNameOfTitle(const QString &title);

// Writes the document as a PDF file with the document's title and returns the number of pages.
// A document without pages writes no file. Error when the file cannot be written.
int writePdf(const Document &document, const QString &filePath);
// The same into a device open for writing (a file made safely, see filecreation.h).
int writePdf(const Document &document, QIODevice &device);
int writePdf(const PageSource &pages, const QString &filePath);

} // namespace velmora::report
