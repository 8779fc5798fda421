// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The preview program, velmora-anteprima, that PrintPreviewDialogService starts:
//
//   velmora-anteprima [--transient-for <window id>] [--probe <folder>] [--painted <folder>]
//
// It reads one laid-out document (documentcodec.h) from its standard input as it arrives, shows
// it in the preview dialog (previewdialog.h) as soon as its header has come, the pages following
// as they arrive, and ends when the dialog is closed. A document that stops short, even once
// shown, ends it with InvalidDocument. It never opens the database.
//
// --transient-for: the caller's window (X11), which the preview stays above.
// --probe: for the suite's tests. Once every page has arrived, the program presses its Print
// button and, as soon as the print dialog has listed its folder, writes what it saw to
// <folder>/listed ("key=value" lines: pid, caption, pages, dialog, folder, then one "file" line
// per listed entry). When <folder>/close appears, it closes both dialogs.
// --painted: for the suite's benchmarks. Writes <folder>/painted (pid, painted_ns: the monotonic
// clock) once the first page has been painted, <folder>/received (pages) once every page has
// arrived, and closes the preview when <folder>/close appears.

#include <QString>

class QApplication;

namespace velmora::report {

inline QString previewProgramName()
{
    return QStringLiteral("velmora-anteprima");
}

inline QString previewTransientForOption()
{
    return QStringLiteral("--transient-for");
}

namespace PreviewExitCode {
inline constexpr int Closed = 0;
inline constexpr int InvalidDocument = 3; // standard input held no whole document
} // namespace PreviewExitCode

// The program's work on the application that main() created; returns its exit code.
int runPreviewProgram(QApplication &application);

} // namespace velmora::report
