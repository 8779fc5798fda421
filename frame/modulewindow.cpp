// SPDX-License-Identifier: GPL-3.0-or-later
#include "modulewindow.h"

#include "agency.h"
#include "changewatch.h"
#include "firstpaintnote.h"
#include "formkeypress.h"
#include "handlerguard.h"
#include "looks.h"
#include "messages.h"
#include "shell.h"
#include "statusbar.h"
#include "suiteconfig.h"
#include "table.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace velmora {

namespace {

// Builds and runs the frame shared by the program windows: title band, work area, command bar and
// status bar. The constructor creates and lays out the parts and starts the clock timer.
// FormCreate then reads the agency header into DescrizioneAgenzia, NumeroCassa and TestoCassa, and
// FormShow puts the texts into the status bar and places the window, so FormCreate must come
// before the first show. The show, activation, timer and status bar handlers run under the event
// guard, which keeps their errors out of Qt's event loop.
void paintBackground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

ModuleWindow::ModuleWindow(const FrameDesign &design, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , TbAgenzia(new data::Table(agencyHeaderTable.toString(), this))
    , BarraDiStato(new StatusBar(this))
    , Timer1(new QTimer(this))
    , m_design(design)
    , m_titleBand(new QLabel(this))
    , m_workArea(new QFrame(this))
    , m_commandBar(new QFrame(this))
    , m_formKeyPress(new FormKeyPress(this))
{
    setWindowTitle(design.caption);
    QFont baseFont(u"MS Sans Serif"_s);
    baseFont.setStyleHint(QFont::SansSerif);
    baseFont.setPixelSize(11);
    setFont(baseFont);
    // Fixed border: the designed client size, never resized by the user.
    setFixedSize(designWidth, design.clientHeight);

    TbAgenzia->setObjectName(u"TbAgenzia"_s);

    m_titleBand->setObjectName(design.titleBandName);
    m_titleBand->setText(design.titleBandText);
    m_titleBand->setAlignment(Qt::AlignCenter);
    m_titleBand->setFont(arialFont(16, true));
    m_titleBand->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_titleBand->setLineWidth(1);
    {
        QPalette palette = m_titleBand->palette();
        palette.setColor(QPalette::Window, FrameColours::titleBand);
        palette.setColor(QPalette::WindowText, FrameColours::titleText);
        // A raised panel draws its bevel in Light and Dark, so both are derived from the band's
        // own blue.
        palette.setColor(QPalette::Light, FrameColours::titleBand.lighter(150));
        palette.setColor(QPalette::Dark, FrameColours::titleBand.darker(150));
        m_titleBand->setPalette(palette);
        m_titleBand->setAutoFillBackground(true);
    }

    m_workArea->setObjectName(design.workAreaName);
    m_workArea->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_workArea->setLineWidth(1);
    paintBackground(m_workArea, FrameColours::workArea);

    m_commandBar->setObjectName(design.commandBarName);
    m_commandBar->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_commandBar->setLineWidth(1);
    paintBackground(m_commandBar, FrameColours::commandBar);

    BarraDiStato->setObjectName(u"BarraDiStato"_s);
    BarraDiStato->setPanels(framePanels());
    connect(BarraDiStato, &StatusBar::mouseMoved, this,
            guarded([this](int x, int y) { BarraDiStatoMouseMove(x, y); }));
    connect(BarraDiStato, &StatusBar::mouseReleased, this,
            guarded([this](Qt::MouseButton button, int x, int y) {
                BarraDiStatoMouseUp(button, x, y);
            }));

    // Called directly because Qt holds back the resize event of a hidden window until it is shown,
    // while FormCreate already needs the status bar's real width.
    layoutFrame();

    Timer1->setObjectName(u"Timer1"_s);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, guarded([this] { Timer1Timer(); }));
    Timer1->start();

    // After the database came back, the user learns that what the window shows was read again,
    // when it changed meanwhile; otherwise nothing needs saying.
    connect(&data::ChangeWatch::instance(), &data::ChangeWatch::dataChangedWhileDisconnected, this,
            guarded([] { MsgSemplice(connectionRestoredText()); }));

    if (const QString file = qEnvironmentVariable("VELMORA_FIRST_PAINT_FILE"); !file.isEmpty())
        new FirstPaintNote(this, file);
}

ModuleWindow::~ModuleWindow() = default;

QString ModuleWindow::connectionRestoredText()
{
    return u"La connessione al database Quorvel è stata ripristinata. Nel frattempo altri "
           u"programmi hanno modificato i dati: ora sono mostrati come sono memorizzati."_s;
}

bool ModuleWindow::isInHelpPanel(int x, int y) const
{
    return InizioAiuto <= x && x <= BarraDiStato->width() && 0 <= y && y <= BarraDiStato->height();
}

void ModuleWindow::FormCreate()
{
    // The help panel is the bar's right end: a bar 800 wide with a 60 pixel panel gives 740, and
    // isInHelpPanel then accepts x from 740 to 800, both included.
    InizioAiuto = BarraDiStato->width() - BarraDiStato->panelWidth(FramePanel::help);
    TbAgenzia->open();
    openTables();
    // With an empty header, description, desk number and text keep their initial values.
    if (!TbAgenzia->isEmpty()) {
        DescrizioneAgenzia = TbAgenzia->fieldText(u"DescrizioneAG"_s);
        NumeroCassa = operatingDeskNumber(*TbAgenzia, SuiteConfig::load());
        // Last of the three, because DataDiLavoroCassa closes TbAgenzia and the reads above need
        // it open.
        TestoCassa = cashDeskText(NumeroCassa, DataDiLavoroCassa(*TbAgenzia, NumeroCassa));
    }
    finishCreation();
}

void ModuleWindow::FormShow()
{
    placeWindow();
    // The window system may frame and place the window only once it is mapped: once more then.
    QTimer::singleShot(0, this, [this] { placeWindow(); });
    BarraDiStato->setPanelText(FramePanel::agency, DescrizioneAgenzia);
    BarraDiStato->setPanelText(FramePanel::cashDesk, TestoCassa);
    AdattaBarraDiStato(*BarraDiStato);
}

void ModuleWindow::Timer1Timer()
{
    AggiornaOrologio(*BarraDiStato);
}

void ModuleWindow::BarraDiStatoMouseMove(int x, int y)
{
    // Cleared first, so that the cursor returns to normal once the pointer leaves the help panel.
    BarraDiStato->unsetCursor();
    if (isInHelpPanel(x, y))
        BarraDiStato->setCursor(Qt::WhatsThisCursor);
}

void ModuleWindow::BarraDiStatoMouseUp(Qt::MouseButton button, int x, int y)
{
    if (button == Qt::LeftButton && isInHelpPanel(x, y))
        showApplicationHelp(m_design.helpTopic);
}

bool ModuleWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        guardEvent([this] { FormActivate(); });
    return QWidget::event(event);
}

void ModuleWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as on restoring a minimised
    // window; FormShow runs only for the program's own show().
    if (!event->spontaneous())
        guardEvent([this] { FormShow(); });
}

void ModuleWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutFrame();
}

void ModuleWindow::layoutFrame()
{
    // The lower bars are placed from the bottom and the work area takes what is left. With a
    // height of 600 and, say, 30 for the title, 50 for the command bar and 20 for the status bar,
    // the status bar starts at 580, the command bar at 530, and the work area fills the 500 pixels
    // from 30 to 530.
    const int w = width();
    const int h = height();
    m_titleBand->setGeometry(0, 0, w, titleBandHeight);
    BarraDiStato->setGeometry(0, h - statusBarHeight, w, statusBarHeight);
    m_commandBar->setGeometry(0, h - statusBarHeight - commandBarHeight, w, commandBarHeight);
    m_workArea->setGeometry(0, titleBandHeight, w,
                            h - titleBandHeight - commandBarHeight - statusBarHeight);
}

void ModuleWindow::placeWindow()
{
    // An invalid size, as a default QSize is, keeps the client size set in the constructor.
    if (m_design.shownOuterSize.isValid())
        setOuterSize(m_design.shownOuterSize);
    // Four pixels above the top of the screen, as the suite's windows sit. The frame is placed
    // through the native window, so that no platform keeps the client area on the screen.
    const QPoint framePosition(0, -4);
    if (frameGeometry().topLeft() == framePosition)
        return;
    // The native window exists only once the widget has been created on the platform; before that,
    // move() sets the position.
    if (QWindow *native = windowHandle())
        native->setFramePosition(framePosition);
    else
        move(framePosition);
}

void ModuleWindow::setOuterSize(const QSize &outerSize)
{
    // Zero until the window system has framed the window. With a frame adding 6 by 28, an outer
    // size of 806 by 600 leaves a client of 800 by 572.
    const QSize frameMargins = frameGeometry().size() - geometry().size();
    const QSize client = outerSize - frameMargins;
    if (client == size())
        return;
    // The size is fixed, so a plain resize() could not change it.
    setFixedSize(client);
    layoutFrame();
    AdattaBarraDiStato(*BarraDiStato);
}

} // namespace velmora
