// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmcaricamentocoge.h"

#include "afdirdialog.h"
#include "afversioncaptionform.h"
#include "archiveloader.h"
#include "colorbutton.h"
#include "commandpictures.h"
#include "database.h"
#include "handlerguard.h"
#include "importfile.h"
#include "loadchooser.h"
#include "loadlog.h"
#include "loadreport.h"
#include "looks.h"
#include "messages.h"
#include "percentgauge.h"
#include "preview.h"
#include "suiteconfig.h"
#include "table.h"
#include "useraccount.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTimer>
#include <utility>

using namespace Qt::StringLiterals;

namespace velmora {

namespace {

// Fills two database tables from two import files, and can also undo the last load or preview the
// report of a logged one. A start reads the ticked files into memory, then hands their lines to a
// loader that reports back through callbacks to the gauge, the result text and the question box.
// Loads and undos run on the GUI thread and let window messages through as they go, so m_loading
// and the disabled commands keep a second action from starting in the middle. Each way out of a
// load or an undo must therefore call setLoading(false), or the window stays locked and cannot be
// closed.
constexpr int floppyItem = 0;
constexpr int folderItem = 1;

const QString floppyInstructions =
    u"Inserire il dischetto contenente i file CAU e PCN nel Drive A,\r"
    u"selezionare gli archivi da caricare e premere \"AVVIA\"."_s;
const QString folderInstructions = u"Selezionare gli archivi da caricare e premere \"AVVIA\"."_s;
const QString resultHeading = u"FILES ELABORATI\r\r"_s;
const QString notReplaced = u"Nessun archivio è stato sostituito.\r"_s;

// Texts keep the carriage returns of their lines; a label breaks lines at '\n'.
QString shownLines(QString text)
{
    return text.replace(u'\r', u'\n');
}

// Yellow while it can be used, grey while a load keeps it disabled.
void paintYellow(QWidget *widget)
{
    // Used for the Disabled group only, so setEnabled() alone switches the colour and setLoading()
    // needs no repainting code.
    static constexpr QColor disabledText{176, 176, 176};
    QPalette palette = widget->palette();
    // Different widgets draw their text with different roles, so all three are set and one
    // function serves labels, boxes and radio buttons.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        palette.setColor(QPalette::Active, role, FrameColours::titleText);
        palette.setColor(QPalette::Inactive, role, FrameColours::titleText);
        palette.setColor(QPalette::Disabled, role, disabledText);
    }
    widget->setPalette(palette);
}

QLabel *yellowLabel(const QString &name, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(font);
    paintYellow(label);
    return label;
}

// An auto-sized label keeps its left and top and takes the size of its text.
void fitToText(QLabel *label)
{
    label->adjustSize();
}

QCheckBox *yellowCheckBox(const QString &name, const QString &text, const QRect &place,
                          QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setFont(arialFont(16, true));
    paintYellow(box);
    box->setGeometry(place);
    return box;
}

} // namespace

TFrmCaricamentoCoge::TFrmCaricamentoCoge(QWidget *parent)
    : ModuleWindow(frameDesign(), parent)
    , Fv(new TAFVersionCaptionForm(this))
    , TbCAU(new data::Table(u"CausaliCoge.DB"_s, this))
    , TbPCN(new data::Table(u"PianoConti.db"_s, this))
    , ladir(new ostrevo::TAFDirDialog(this))
    , Timer2(new QTimer(this))
{
    setObjectName(u"FrmCaricamentoCoge"_s);

    Fv->setObjectName(u"Fv"_s);
    Fv->setVersionResource(TAFVersionCaptionForm::vrFileVersion);
    Fv->setVersionResourceKey(u"FileVersion"_s);
    Fv->setInfoPrefix(u"Vers."_s);
    Fv->setShowInfoPrefix(true);
    Fv->setLangCharset(u"-1"_s);
    Fv->setShowParentheses(true);

    TbCAU->setObjectName(u"TbCAU"_s);
    TbPCN->setObjectName(u"TbPCN"_s);
    ladir->setObjectName(u"ladir"_s);

    Timer2->setObjectName(u"Timer2"_s);
    // Half a second for each change of the wait label. The timer stands idle until CaricaArchivi()
    // starts it.
    Timer2->setInterval(500);
    // The handlers are connected through guarded(), and several of them let errors out on purpose,
    // such as CaricaArchivi() after it has put the window back in order.
    connect(Timer2, &QTimer::timeout, this, guarded([this] { Timer2Timer(); }));

    buildWorkArea();
    buildCommandBar();

    // Only the agency header is opened at creation; a load opens the two tables it fills.
    FormCreate();
}

TFrmCaricamentoCoge::~TFrmCaricamentoCoge() = default;

// Static because the constructor passes its result to the base class, before any member of this
// class exists.
FrameDesign TFrmCaricamentoCoge::frameDesign()
{
    FrameDesign design;
    design.caption = u"Acquisizione Causali/Piano Conti Coge"_s;
    design.titleBandText = u"ACQUISIZIONE CAUSALI / PIANO CONTI COGE"_s;
    design.helpTopic = 1;
    design.titleBandName = u"Panel3"_s;
    design.workAreaName = u"Panel2"_s;
    design.commandBarName = u"Panel1"_s;
    return design;
}

void TFrmCaricamentoCoge::buildWorkArea()
{
    QWidget *area = workArea();

    Label1 = yellowLabel(u"Label1"_s, arialFont(21), area);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setGeometry(75, 22, 560, 48);

    rgdove = new QGroupBox(u"Origine files"_s, area);
    rgdove->setObjectName(u"rgdove"_s);
    rgdove->setFont(arialFont(13, true));
    paintYellow(rgdove);
    rgdove->setGeometry(162, 96, 123, 63);
    rgdoveItems = new QButtonGroup(rgdove);
    const QStringList items{u"Floppy disk"_s, u"Altro percorso"_s};
    for (int item = 0; item < items.size(); ++item) {
        auto *radio = new QRadioButton(items.at(item), rgdove);
        radio->setObjectName(u"rgdoveItem%1"_s.arg(item));
        paintYellow(radio);
        radio->setGeometry(8, 16 + item * 22, 111, 20);
        // The loop index becomes the button's id, so the order of the texts must match floppyItem
        // (0) and folderItem (1), which rgdoveClick() switches on.
        rgdoveItems->addButton(radio, item);
    }
    // Checked before the signal is connected, so building the window does not run rgdoveClick().
    rgdoveItems->button(floppyItem)->setChecked(true);
    // The group reports a click only when its choice changes.
    connect(rgdoveItems, &QButtonGroup::idToggled, this, guarded([this](int, bool checked) {
                // A change of choice is signalled twice, once for the item that loses the mark and
                // once for the one that gains it. Acting on the second alone runs the handler
                // once.
                if (checked)
                    rgdoveClick();
            }));

    // A label that works as a button: with "Altro percorso" already chosen, clicking that item
    // again changes nothing and signals nothing, so this is the way to reopen the folder dialog.
    st = yellowLabel(u"st"_s, arialFont(11), area);
    st->setText(u"Modifica\npercorso"_s);
    st->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    st->setGeometry(288, 126, 49, 33);
    st->setCursor(Qt::PointingHandCursor);
    // QLabel has no clicked signal, so eventFilter() watches its mouse releases.
    st->installEventFilter(this);
    st->hide();

    Label5 = yellowLabel(u"Label5"_s, arialFont(13, true), area);
    Label5->move(344, 138);
    Label5->hide();

    cbCAU = yellowCheckBox(u"cbCAU"_s, u"Causali"_s, QRect(163, 174, 97, 17), area);
    cbPCN = yellowCheckBox(u"cbPCN"_s, u"Piano Conti"_s, QRect(163, 212, 140, 17), area);

    Color95Button1 = new ColorButton(u"&Avvia"_s, area);
    Color95Button1->setObjectName(u"Color95Button1"_s);
    Color95Button1->setFont(arialFont(19, true));
    Color95Button1->setColor(QColor(255, 128, 128));
    Color95Button1->setLook(ColorButton::Look::Gradient);
    Color95Button1->setIcon(commandPicture(CommandPicture::Start));
    Color95Button1->setGeometry(330, 178, 149, 51);
    connect(Color95Button1, &ColorButton::clicked, this,
            guarded([this] { Color95Button1Click(); }));

    Label3 = yellowLabel(u"Label3"_s, arialFont(21), area);
    Label3->setText(u"Percentuale di record elaborati"_s);
    Label3->setAlignment(Qt::AlignCenter);
    Label3->move(258, 240);
    fitToText(Label3);

    Barra = new PercentGauge(area);
    Barra->setObjectName(u"Barra"_s);
    Barra->setBarColor(colors::navy());
    Barra->setGeometry(157, 268, 489, 29);
    Barra->setProgress(0);
    Barra->setAccessibleName(Label3->text());

    Label2 = yellowLabel(u"Label2"_s, arialFont(19), area);
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label2->setGeometry(68, 314, 681, 93);
    Label2->hide();

    // One line below the four of Label2 (heading, blank line, two counts).
    lbAvvisi = yellowLabel(u"lbAvvisi"_s, arialFont(14), area);
    lbAvvisi->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lbAvvisi->setGeometry(28, 402, 761, 22);
    lbAvvisi->hide();

    Label4 = yellowLabel(u"Label4"_s, arialFont(21), area);
    Label4->setText(u"ATTENDERE.....elaborazione in corso..."_s);
    Label4->setAlignment(Qt::AlignCenter);
    Label4->move(213, 410);
    fitToText(Label4);
    Label4->hide();

    showFloppySource();
}

void TFrmCaricamentoCoge::buildCommandBar()
{
    Color95Button2 = new ColorButton(u"&Uscita"_s, commandBar());
    Color95Button2->setObjectName(u"Color95Button2"_s);
    Color95Button2->setColor(colors::silver());
    Color95Button2->setIcon(commandPicture(CommandPicture::Exit));
    Color95Button2->setGeometry(700, 2, 97, 37);
    connect(Color95Button2, &ColorButton::clicked, this,
            guarded([this] { Color95Button2Click(); }));

    btRipristina = new ColorButton(u"&Ripristina"_s, commandBar());
    btRipristina->setObjectName(u"btRipristina"_s);
    btRipristina->setColor(colors::silver());
    btRipristina->setIcon(commandPicture(CommandPicture::Cancel));
    btRipristina->setGeometry(590, 2, 107, 37);
    connect(btRipristina, &ColorButton::clicked, this, guarded([this] { btRipristinaClick(); }));

    btRapporto = new ColorButton(u"Ra&pporto"_s, commandBar());
    btRapporto->setObjectName(u"btRapporto"_s);
    btRapporto->setColor(colors::silver());
    btRapporto->setIcon(commandPicture(CommandPicture::Print));
    btRapporto->setGeometry(480, 2, 107, 37);
    connect(btRapporto, &ColorButton::clicked, this, guarded([this] { btRapportoClick(); }));
}

void TFrmCaricamentoCoge::finishCreation()
{
    // Matches the floppy item that buildWorkArea() ticks; as that tick raises no signal, the path
    // has to be set separately.
    Percorso = u"a:"_s;
}

void TFrmCaricamentoCoge::FormActivate()
{
    Fv->UpdateCaption();
}

void TFrmCaricamentoCoge::closeEvent(QCloseEvent *event)
{
    // The running load processes window messages; closing now would pull its window away.
    if (m_loading) {
        event->ignore();
        return;
    }
    ModuleWindow::closeEvent(event);
}

bool TFrmCaricamentoCoge::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == st && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Like a button, it acts only when the left button is released inside the label; dragging
        // off it first cancels the click.
        if (mouse->button() == Qt::LeftButton && st->rect().contains(mouse->position().toPoint()))
            guardEvent([this] { rgdoveClick(); });
        // Releases on the label are consumed whichever button was used and whether or not they
        // counted as a click.
        return true;
    }
    return ModuleWindow::eventFilter(watched, event);
}

void TFrmCaricamentoCoge::rgdoveClick()
{
    // Changing Percorso in the middle of a load would leave the window showing a source other than
    // the one being loaded.
    if (m_loading)
        return;
    switch (rgdoveItems->checkedId()) {
    case floppyItem:
        Percorso = u"a:"_s;
        showFloppySource();
        break;
    case folderItem:
        // Runs for a newly chosen item and for a click on the label st. Whatever the dialog
        // returns replaces the former path.
        Percorso = ladir->Execute();
        // A drive root "c:\" becomes "c:", so that "\CAU" can follow.
        if (Percorso.endsWith(u'\\'))
            Percorso.chop(1);
        showFolderSource();
        break;
    default:
        break;
    }
}

void TFrmCaricamentoCoge::showFloppySource()
{
    Label5->hide();
    st->hide();
    Label1->setText(shownLines(floppyInstructions));
}

void TFrmCaricamentoCoge::showFolderSource()
{
    Label5->setText(Percorso);
    // The label has no fixed size, so it must be measured again for each new path or a longer one
    // would be cut off.
    fitToText(Label5);
    Label5->show();
    st->show();
    Label1->setText(folderInstructions);
}

// The result tells a missing file from an empty one: nullopt against a list without lines. The
// file's record joins m_filesRead only after the read succeeds, so a read that throws leaves no
// record.
std::optional<ostrevo::ImportLines> TFrmCaricamentoCoge::readWhenPresent(QStringView fileName)
{
    const QString path = ostrevo::importFilePath(Percorso, fileName);
    if (!ostrevo::importFileExists(path))
        return std::nullopt;
    ostrevo::ImportFileRecord record;
    ostrevo::ImportLines lines = ostrevo::readImportLines(path, fileName, record);
    m_filesRead.append(record);
    return lines;
}

void TFrmCaricamentoCoge::Color95Button1Click()
{
    if (m_loading)
        return;
    // The ticks are copied once, and both the reading and the message about missing files go by
    // these copies.
    SelCAU = cbCAU->isChecked();
    SelPCN = cbPCN->isChecked();
    // The maximum is built up from zero as files are read: 120 CAU lines and 300 PCN lines give
    // 420, and PCN alone gives 300.
    Barra->setMaximum(0);
    setResultText(resultHeading);
    Label2->hide();
    lbAvvisi->hide();
    // The files are read before the next pass of the event loop: the earlier result goes now.
    workArea()->repaint();

    // An earlier start may have thrown before its lists and file records were handed on; clearing
    // them keeps that data out of this load and its log.
    ListaCAU.reset();
    ListaPCN.reset();
    m_filesRead.clear();
    if (SelCAU) {
        ListaCAU = readWhenPresent(ostrevo::causaliFileName);
        if (ListaCAU)
            Barra->setMaximum(int(ListaCAU->size()));
    }
    if (SelPCN) {
        ListaPCN = readWhenPresent(ostrevo::pianoContiFileName);
        if (ListaPCN)
            Barra->setMaximum(Barra->maximum() + int(ListaPCN->size()));
    }

    // One file is enough: if both are ticked and only one is found, that one is loaded without a
    // message about the other. A file that exists but has no lines also counts as found.
    if (ListaCAU || ListaPCN) {
        CaricaArchivi();
        return;
    }
    showMissingFilesMessage();
}

// Called only when no file was read, so a ticked box here means a missing file. With neither box
// ticked, the message asks for no file but says that nothing was selected.
void TFrmCaricamentoCoge::showMissingFilesMessage() const
{
    if (SelCAU && SelPCN)
        MsgSemplice(u"I files CAU e PCN non sono stati trovati!"_s);
    else if (SelCAU)
        MsgSemplice(u"Il file CAU non è stato trovato!"_s);
    else if (SelPCN)
        MsgSemplice(u"Il file PCN non è stato trovato!"_s);
    else
        MsgSemplice(u"Non è stato selezionato nessun archivio!"_s);
}

void TFrmCaricamentoCoge::CaricaArchivi()
{
    ostrevo::CallbackLoadObserver observer;
    observer.onLineStarted = [this] {
        Barra->addProgress(1);
    };
    // Captured by reference in the callback below, which is sound because load() returns before
    // this function's locals go away.
    ostrevo::WindowMessagePump messagePump;
    observer.onProcessPendingMessages = [&messagePump] {
        messagePump.processIfDue();
    };
    observer.onStageCompleted = [this](const QString &resultLine) {
        // Appends, so the text grows from the heading by one result for each completed stage.
        setResultText(m_resultText + resultLine);
    };
    observer.onConfirmRemovals = [](const QString &question) {
        return MsgDomanda(question);
    };
    ostrevo::ArchiveLoader loader(*TbCAU, *TbPCN, observer);
    const SuiteConfig config = SuiteConfig::load();
    // Taking the file records with std::exchange leaves m_filesRead empty for the next start. The
    // configuration is read above, before setLoading(true), so an error there finds the commands
    // still enabled.
    ostrevo::LoadLog log(
        {numeroCassa(), operatingSystemUser(), Percorso, std::exchange(m_filesRead, {})},
        config.keptLoads());
    loader.setLog(&log);

    setLoading(true);
    Timer2->start();
    // Shared by every way out of the load below. The timer stops before the label is hidden, since
    // a later tick would show it again.
    const auto endWaiting = [&] {
        Timer2->stop();
        Label4->hide();
        // Copied here because the loader is a local object, while the window's getters must still
        // answer after it is gone.
        ContaCAU = loader.ContaCAU();
        ContaPCN = loader.ContaPCN();
        // Without a positive number from the log, the number of the earlier load stays.
        if (log.number() > 0)
            m_lastLoadNumber = log.number();
        setLoading(false);
    };
    // The specific handlers stand before the one for Error because the first that matches wins; a
    // general one placed ahead would take any exception type derived from it.
    try {
        // The lists are the loader's from here on.
        loader.load(std::exchange(ListaCAU, std::nullopt), std::exchange(ListaPCN, std::nullopt));
    } catch (const ostrevo::LoadDeclined &) {
        // Declining is the user's own choice, so it ends with a return and no error. The text
        // replaces any stage results gathered so far.
        endWaiting();
        setResultText(resultHeading + notReplaced);
        Label2->show();
        return;
    } catch (const data::CommitOutcomeUnknown &) {
        // Whether the tables were replaced is not known here, so the panel must not say that
        // nothing was. Label2 stays hidden, as the start left it.
        endWaiting();
        throw;
    } catch (const Error &) {
        // The box tells why; the panel beneath it what it left.
        endWaiting();
        setResultText(resultHeading + notReplaced);
        Label2->show();
        throw;
    } catch (...) {
        endWaiting();
        throw;
    }
    endWaiting();

    // Prepared before the closing message but shown after it, together with Label2. An empty
    // summary keeps the line hidden.
    lbAvvisi->setText(ostrevo::warningSummary(ostrevo::loadWarnings(m_lastLoadNumber)));
    MsgSemplice(u"Caricamento terminato!"_s);
    Label2->show();
    lbAvvisi->setVisible(!lbAvvisi->text().isEmpty());
}

void TFrmCaricamentoCoge::btRipristinaClick()
{
    if (m_loading)
        return;
    std::optional<ostrevo::LoadEntry> found;
    try {
        // Only this call stands in the try block: having nothing to undo is an ordinary answer
        // shown as information, while other errors go on to the caller.
        found = ostrevo::loadToUndo();
    } catch (const ostrevo::NothingToUndo &nothing) {
        MsgInformazione(nothing.text());
        return;
    }
    const ostrevo::LoadEntry load = *found;
    // A table held elsewhere refuses the undo: said before the question, not after it.
    ostrevo::checkTablesFreeForUndo(load);
    // The question includes the records changed since that load, so the user can weigh them before
    // agreeing. A refusal leaves the tables, the log and the window as they were.
    if (!MsgDomanda(ostrevo::undoQuestion(load, ostrevo::recordsChangedSince(load))))
        return;
    // The handles are closed between loads; an undo empties both tables, as a load does.
    TbCAU->close();
    TbPCN->close();
    // Must precede the processEvents() calls, which deliver waiting clicks: with m_loading set, a
    // second click on a command is refused.
    setLoading(true);
    Label2->hide();
    lbAvvisi->hide();
    // Steady rather than blinking, because the timer is not started for an undo. The
    // processEvents() after it lets the label appear before the work begins.
    Label4->show();
    QCoreApplication::processEvents();
    std::optional<ostrevo::LoadEntry> undo;
    try {
        // The load the question named, or none: another desk may have loaded meanwhile.
        undo = ostrevo::undoLastLoad(
            {numeroCassa(), operatingSystemUser(), QString(), {}},
            [](ostrevo::LoadTable) { QCoreApplication::processEvents(); }, load.number);
    } catch (...) {
        // The same clean-up as after a success, done before the error goes on, so the commands are
        // enabled again by the time it is reported.
        Label4->hide();
        setLoading(false);
        throw;
    }
    Label4->hide();
    setLoading(false);
    m_lastLoadNumber = undo->number;
    setResultText(resultHeading + ostrevo::undoResultLines(*undo));
    MsgSemplice(u"Ripristino terminato!"_s);
    Label2->show();
}

void TFrmCaricamentoCoge::btRapportoClick()
{
    if (m_loading)
        return;
    const QList<ostrevo::LoadEntry> entries = ostrevo::loadEntries();
    if (entries.isEmpty()) {
        MsgSemplice(u"Non è ancora stato registrato nessun caricamento."_s);
        return;
    }
    LoadChooserDialog chooser(entries, this);
    // A number of 0 means no load was chosen, even if the dialog was accepted, so no report is
    // built for it.
    if (chooser.exec() != QDialog::Accepted || chooser.chosenNumber() == 0)
        return;
    report::showPreview(ostrevo::loadReportDocument(
        ostrevo::loadReport(chooser.chosenNumber(), ostrevo::ReportLength::Listed)));
}

void TFrmCaricamentoCoge::Timer2Timer()
{
    // isHidden() reads the label's own flag, whereas isVisible() would also be false whenever the
    // window itself is not showing.
    Label4->setHidden(!Label4->isHidden());
    // Lets the changed label be painted at once, since the load does not return to the event loop
    // between ticks.
    QCoreApplication::processEvents();
}

void TFrmCaricamentoCoge::Color95Button2Click()
{
    // Goes through closeEvent(), so the button obeys the same refusal during a load as the close
    // box.
    close();
}

void TFrmCaricamentoCoge::setResultText(const QString &text)
{
    // Keeps the text with its carriage returns and gives the label a converted copy; appending to
    // the label's text instead would mix the two line endings.
    m_resultText = text;
    Label2->setText(shownLines(text));
}

void TFrmCaricamentoCoge::setLoading(bool loading)
{
    m_loading = loading;
    // Disabling rgdove disables the radio buttons inside it as well, so they are not listed. A new
    // command that must not run during a load belongs in this list and needs its own m_loading
    // test.
    const QList<QWidget *> commands{Color95Button1, rgdove,         st,           cbCAU,
                                    cbPCN,          Color95Button2, btRipristina, btRapporto};
    for (QWidget *command : commands)
        command->setEnabled(!loading);
}

} // namespace velmora
