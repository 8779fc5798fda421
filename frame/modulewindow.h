// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The common window of the three programs: title band, work area, command bar and status bar
// BarraDiStato, with the clock timer Timer1, the agency header TbAgenzia and the help panel.
//
// A window class derives from ModuleWindow, builds its own controls into workArea() and
// commandBar(), and calls FormCreate() at the end of its constructor. FormCreate takes
// InizioAiuto, opens the header, then the window's own tables (openTables()), reads the header,
// and ends with finishCreation(). Errors of FormCreate leave the constructor: start-up shows them.
// FormShow runs when the window is shown, FormActivate whenever it becomes the active window,
// Timer1Timer every second from creation on; they, and the help panel's mouse handlers, run under
// the event-handler guard. The shared Enter key handler FormKeyPress is bound to the window
// itself; a window binds it to the controls its design names with formKeyPress()->bind().
// When the database connection was lost and found again, and the tables read again show other
// data than before, a plain box says so (connectionRestoredText()).
// VELMORA_FIRST_PAINT_FILE: a file to get CLOCK_MONOTONIC nanoseconds at the first painted frame.

#include <QSize>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QTimer;

namespace velmora::data {
class Table;
}

namespace velmora {

class FormKeyPress;
class StatusBar;

// What sets one window's frame apart.
struct FrameDesign
{
    QString caption;        // the window's caption as designed, without the version
    QString titleBandText;  // shown as given (the designs write it in upper case)
    int clientHeight = 553; // designed client height; the width is always 800
    QSize shownOuterSize;   // outer size set when shown; invalid: the designed size stays
    int helpTopic = 1;      // topic of the help panel
    // objectNames of the frame's panels, as the window's design calls them.
    QString titleBandName = QStringLiteral("BandaTitolo");
    QString workAreaName = QStringLiteral("AreaDiLavoro");
    QString commandBarName = QStringLiteral("BarraComandi");
};

class ModuleWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int designWidth = 800;
    static constexpr int titleBandHeight = 41;
    static constexpr int commandBarHeight = 41;
    static constexpr int statusBarHeight = 24;

    explicit ModuleWindow(const FrameDesign &design, QWidget *parent = nullptr);
    ~ModuleWindow() override;

    const FrameDesign &design() const { return m_design; }

    // The plain box's text after the database came back with other data.
    static QString connectionRestoredText();

    QLabel *titleBand() const { return m_titleBand; }
    QFrame *workArea() const { return m_workArea; }
    QFrame *commandBar() const { return m_commandBar; }
    StatusBar *barraDiStato() const { return BarraDiStato; }
    QTimer *timer1() const { return Timer1; }
    FormKeyPress *formKeyPress() const { return m_formKeyPress; }
    data::Table *tbAgenzia() const { return TbAgenzia; }

    const QString &descrizioneAgenzia() const { return DescrizioneAgenzia; }
    int numeroCassa() const { return NumeroCassa; }
    const QString &testoCassa() const { return TestoCassa; }
    int inizioAiuto() const { return InizioAiuto; }

    // Is the point of the status bar inside the help panel (InizioAiuto <= x <= bar width,
    // 0 <= y <= bar height, bounds included)?
    bool isInHelpPanel(int x, int y) const;

protected:
    // Creation steps: see the class comment. Call once, at the end of the constructor.
    void FormCreate();
    // Opens the window's tables; the header is already open.
    virtual void openTables() {}
    // Last step of creation, after the header was read.
    virtual void finishCreation() {}

    // Moves the window to left 0, top -4, sets the shown size, fills panels 0 and 1 and fits
    // the bar.
    virtual void FormShow();
    // Each time the window becomes active (the version caption is refreshed here).
    virtual void FormActivate() {}
    // Every second: the clock.
    virtual void Timer1Timer();

    void BarraDiStatoMouseMove(int x, int y);
    void BarraDiStatoMouseUp(Qt::MouseButton button, int x, int y);

    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    data::Table *TbAgenzia;
    StatusBar *BarraDiStato;
    QTimer *Timer1;

    QString DescrizioneAgenzia;
    int NumeroCassa = 0;
    QString TestoCassa;
    int InizioAiuto = 0;

private:
    void layoutFrame();
    void placeWindow();
    void setOuterSize(const QSize &outerSize);

    FrameDesign m_design;
    QLabel *m_titleBand;
    QFrame *m_workArea;
    QFrame *m_commandBar;
    FormKeyPress *m_formKeyPress;
};

} // namespace velmora
