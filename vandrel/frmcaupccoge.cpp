// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmcaupccoge.h"

#include "afedit.h"
#include "afversioncaptionform.h"
#include "colorbutton.h"
#include "commandpictures.h"
#include "databaserefusal.h"
#include "datasource.h"
#include "formkeypress.h"
#include "handlerguard.h"
#include "keylookup.h"
#include "launcher.h"
#include "looks.h"
#include "messages.h"
#include "namedcolors.h"
#include "shell.h"
#include "titledgrid.h"
#include "typededit.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmora {

// Compared with the title the import program publishes, so the two must agree letter for letter:
// Timer2Timer tells by it whether that program is still up.
const QString TFrmCAUPCCoge::importProgramTitle = u"Acquisizione Causali/Piano Conti Coge"_s;
const QString TFrmCAUPCCoge::importProgramFile = u"Ostrevo.exe"_s;
// Stands in a description box when the reference matches no account.
const QString TFrmCAUPCCoge::missingAccountText = u"Libero .."_s;

namespace {

// Ctrl+Tab and Ctrl+Shift+Tab, which the page control turns into a change of page.
bool switchesPage(const QKeyEvent &key)
{
    // Qt reports Shift+Tab as Key_Backtab, so both key codes are needed to catch the two
    // directions.
    return (key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) &&
           key.modifiers().testFlag(Qt::ControlModifier);
}

const QString codiceField = u"Codice"_s;
const QString descrizioneField = u"Descrizione"_s;
const QString mastroField = u"Mastro"_s;
const QString contoField = u"Conto"_s;

// Together they make the 8 characters of a whole reference, which is also the length limit of ed1.
constexpr int mastroLength = 2;
constexpr int contoLength = 6;

struct AccountReference
{
    QString mastro;
    QString conto;
};

// Characters 1-2 are the Mastro and 3-8 the Conto; a shorter text gives shorter parts and
// nothing is trimmed or filled.
AccountReference splitReference(const QString &reference)
{
    // "12345678" gives "12" and "345678", "123" gives "12" and "3", and "1" gives "1" and an empty
    // Conto, because mid past the end returns nothing.
    return {reference.left(mastroLength), reference.mid(mastroLength, contoLength)};
}

// The palette is copied, changed in one role and set back, so the widget's other colours stay as
// they were.
void paintText(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QLabel *fieldLabel(const QString &text, const QPoint &place, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(arialFont(13, true));
    paintText(label, FrameColours::titleText);
    label->move(place);
    // Measured last, since the size depends on both the text and the font.
    label->adjustSize();
    return label;
}

QGroupBox *accountGroup(const QString &name, const QString &title, const QRect &place,
                        QWidget *parent)
{
    auto *group = new QGroupBox(title, parent);
    group->setObjectName(name);
    group->setFont(arialFont(13, true));
    paintText(group, FrameColours::titleText);
    group->setGeometry(place);
    return group;
}

void fillWithWorkAreaColour(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, FrameColours::workArea);
    widget->setPalette(palette);
    // Without this Qt does not paint a child widget's own Window colour, and the palette change
    // would not show.
    widget->setAutoFillBackground(true);
}

TitledGrid *listGrid(const QString &name, data::DataSource *source,
                     const QList<TitledGrid::Column> &columns, const QRect &place, QWidget *parent)
{
    auto *grid = new TitledGrid(parent);
    grid->setObjectName(name);
    grid->setFont(arialFont(13, true));
    grid->setTitleFont(arialFont(13, true));
    // Leaving the grid drops a new row that was not touched. The insert command therefore moves
    // the focus out of the grid before it appends.
    grid->setCancelsInsertOnExit(true);
    grid->setDataSource(source);
    grid->setColumns(columns);
    // With the vertical scroll bar the description gives way, so the last column stays whole.
    grid->setYieldingColumn(descrizioneField);
    grid->setGeometry(place);
    return grid;
}

} // namespace

TFrmCAUPCCoge::TFrmCAUPCCoge(QWidget *parent)
    : ModuleWindow(frameDesign(), parent)
    , fv(new TAFVersionCaptionForm(this))
    , TbCau(new data::Table(u"CausaliCoge.DB"_s, this))
    , TbPCN(new data::Table(u"PianoConti.db"_s, this))
    , descrizioni(new data::KeyLookup(u"PianoConti.db"_s, u"Mastro;Conto"_s, this))
    , DsCau(new data::DataSource(TbCau, this))
    , dsPCN(new data::DataSource(TbPCN, this))
    , Timer2(new QTimer(this))
{
    setObjectName(u"FrmCAUPCCoge"_s);

    fv->setObjectName(u"fv"_s);
    fv->setVersionResource(TAFVersionCaptionForm::vrFileVersion);
    fv->setVersionResourceKey(u"FileVersion"_s);
    fv->setInfoPrefix(u"Vers."_s);
    fv->setShowInfoPrefix(true);
    fv->setLangCharset(u"-1"_s);
    fv->setShowParentheses(true);

    TbCau->setObjectName(u"TbCau"_s);
    TbPCN->setObjectName(u"TbPCN"_s);
    descrizioni->setObjectName(u"descrizioni"_s);
    descrizioni->setResultFieldNames({descrizioneField});
    // Looked up at every key typed into a reference: from memory once a reference field is
    // entered, kept current by every change.
    descrizioni->setCached(true);
    // The chart page holds every account already: the descriptions are read from there.
    descrizioni->setRowSource(TbPCN);
    DsCau->setObjectName(u"DsCau"_s);
    dsPCN->setObjectName(u"dsPCN"_s);
    TbCau->setOnAfterScroll([this](data::Table &) { TbCauAfterScroll(); });
    TbCau->setOnPostError(
        [this](data::Table &table, const Error &error) { return TbCauPostError(table, error); });
    TbPCN->setOnPostError(
        [this](data::Table &table, const Error &error) { return TbPCNPostError(table, error); });

    Timer2->setObjectName(u"Timer2"_s);
    Timer2->setInterval(1000);
    connect(Timer2, &QTimer::timeout, this, guarded([this] { Timer2Timer(); }));
    connect(descrizioni, &data::KeyLookup::rowsChanged, this,
            guarded([this] { descriptionsChanged(); }));

    buildPages();
    buildSearchPanel();
    buildCommandBar();

    formKeyPress()->bind({dbCau, dbDescrizione, dbPartita, DaAvPartita, dbControPartita,
                          DaAvContropartita, dbMastro, dbConto, dbDePCN, dbTipo, ed1, ed2});

    FormCreate();
}

TFrmCAUPCCoge::~TFrmCAUPCCoge() = default;

// Evaluated as an argument of the base class constructor, before the members are initialised, so
// it must not use any of them.
FrameDesign TFrmCAUPCCoge::frameDesign()
{
    FrameDesign design;
    design.caption = u"Archivio Causali/Piano Conti Coge"_s;
    design.titleBandText = u"ARCHIVIO CAUSALI/PIANO CONTI COGE"_s;
    design.clientHeight = 544;
    design.shownOuterSize = QSize(800, 580);
    design.helpTopic = 1;
    return design;
}

void TFrmCAUPCCoge::buildPages()
{
    QWidget *area = workArea();
    Pagina = new QTabWidget(area);
    Pagina->setObjectName(u"Pagina"_s);
    auto *pages = new QVBoxLayout(area);
    pages->setContentsMargins(4, 4, 4, 4);
    pages->addWidget(Pagina);
    Pagina->tabBar()->setFont(arialFont(13, true));
    Pagina->tabBar()->setStyleSheet(
        u"QTabBar::tab { color: yellow; background: rgb(0, 88, 176); padding: 3px 14px;"
        u" border: 1px solid rgb(32, 142, 185); border-bottom: none; }"
        u" QTabBar::tab:selected { background: rgb(46, 109, 156); }"_s);
    Pagina->tabBar()->setFocusPolicy(Qt::NoFocus);

    Causali = new QWidget;
    Causali->setObjectName(u"Causali"_s);
    fillWithWorkAreaColour(Causali);
    PianoConti = new QWidget;
    PianoConti->setObjectName(u"PianoConti"_s);
    fillWithWorkAreaColour(PianoConti);
    Pagina->addTab(Causali, u"Causali"_s);
    Pagina->addTab(PianoConti, u"Piano dei Conti"_s);
    Pagina->setAccessibleName(u"Causali e Piano dei Conti"_s);
    for (int page = 0; page < Pagina->count(); ++page)
        Pagina->tabBar()->setTabTextColor(page, FrameColours::titleText);
    Pagina->setCurrentWidget(Causali);
    Pagina->installEventFilter(this);
    Causali->installEventFilter(this);
    PianoConti->installEventFilter(this);

    buildCausaliPage();
    buildPianoContiPage();
    for (TAFDBEdit *field : findChildren<TAFDBEdit *>())
        connect(field, &LineEdit::exitRefused, this, [this] { m_fieldRefused = true; });

    connect(Pagina, &QTabWidget::currentChanged, this,
            guarded([this] { keepPageOfRefusedField(); }));
    // The window starts on the list: a reference field that opened with the focus would refuse
    // to let it go whenever its row's code is unknown.
    RxDBGrid1->setFocus();
}

TAFDBEdit *TFrmCAUPCCoge::boundEdit(const QString &name, const QString &fieldName,
                                    data::DataSource *source, const QRect &place, QWidget *parent)
{
    auto *edit = new TAFDBEdit(parent);
    edit->setObjectName(name);
    edit->setFont(arialFont(13, true));
    edit->setTextColor(colors::navy());
    edit->setDataSource(source);
    edit->setDataField(fieldName);
    edit->setGeometry(place);
    return edit;
}

// Holds the result of a lookup and not a field of the row; refreshDescription fills it. It still
// takes the focus by click, so a description longer than the box can be scrolled.
TAFEdit *TFrmCAUPCCoge::descriptionBox(const QString &name, const QRect &place, QWidget *parent)
{
    auto *box = new TAFEdit(parent);
    box->setObjectName(name);
    box->setFont(arialFont(13, true));
    box->setTextColor(colors::navy());
    box->setReadOnly(true);
    box->setCharCase(LineEdit::CharCase::Upper);
    box->setFocusPolicy(Qt::ClickFocus); // not a tab stop
    box->setGeometry(place);
    return box;
}

void TFrmCAUPCCoge::buildCausaliPage()
{
    QWidget *page = Causali;

    // Each label is its edit's buddy: assistive technology reads it as the edit's name.
    QLabel *label = fieldLabel(u"Cod. Cau."_s, QPoint(10, 6), page);
    label->setObjectName(u"LbCau"_s);
    dbCau = boundEdit(u"dbCau"_s, codiceField, DsCau, QRect(10, 24, 56, 24), page);
    label->setBuddy(dbCau);
    label = fieldLabel(u"Classe"_s, QPoint(76, 6), page);
    label->setObjectName(u"LbClasse"_s);
    dbClasse = boundEdit(u"dbClasse"_s, u"Classe"_s, DsCau, QRect(76, 24, 46, 24), page);
    label->setBuddy(dbClasse);
    label = fieldLabel(u"Descrizione"_s, QPoint(132, 6), page);
    label->setObjectName(u"LbDescrizione"_s);
    dbDescrizione =
        boundEdit(u"dbDescrizione"_s, descrizioneField, DsCau, QRect(132, 24, 330, 24), page);
    label->setBuddy(dbDescrizione);

    GbPartita = accountGroup(u"GbPartita"_s, u"Partita"_s, QRect(10, 54, 378, 56), page);
    dbPartita = boundEdit(u"dbPartita"_s, u"Conto1"_s, DsCau, QRect(8, 22, 82, 24), GbPartita);
    departita = descriptionBox(u"departita"_s, QRect(94, 22, 244, 24), GbPartita);
    DaAvPartita = boundEdit(u"DaAvPartita"_s, u"DaAv1"_s, DsCau, QRect(342, 22, 28, 24), GbPartita);
    // Two groups of the same three edits: their names say which group.
    dbPartita->setAccessibleName(u"Conto di Partita"_s);
    departita->setAccessibleName(u"Descrizione del conto di Partita"_s);
    DaAvPartita->setAccessibleName(u"Dare/Avere di Partita"_s);

    GbContropartita =
        accountGroup(u"GbContropartita"_s, u"Contropartita"_s, QRect(396, 54, 378, 56), page);
    dbControPartita =
        boundEdit(u"dbControPartita"_s, u"Conto2"_s, DsCau, QRect(8, 22, 82, 24), GbContropartita);
    deContropartita = descriptionBox(u"deContropartita"_s, QRect(94, 22, 244, 24), GbContropartita);
    DaAvContropartita = boundEdit(u"DaAvContropartita"_s, u"DaAv2"_s, DsCau, QRect(342, 22, 28, 24),
                                  GbContropartita);
    dbControPartita->setAccessibleName(u"Conto di Contropartita"_s);
    deContropartita->setAccessibleName(u"Descrizione del conto di Contropartita"_s);
    DaAvContropartita->setAccessibleName(u"Dare/Avere di Contropartita"_s);

    const QColor navyTitle = colors::navy();
    const QColor purpleTitle = colors::purple();
    RxDBGrid1 = listGrid(
        u"RxDBGrid1"_s, DsCau,
        {{codiceField, u"Cod."_s, 38, Qt::AlignLeft, Qt::AlignCenter, {}, {}},
         {u"Classe"_s, u"Cl."_s, 0, Qt::AlignLeft, Qt::AlignCenter, {}, {}},
         {descrizioneField, {}, 466, Qt::AlignLeft, Qt::AlignCenter, {}, {}},
         {u"Conto1"_s, u"Partita"_s, 82, Qt::AlignLeft, Qt::AlignCenter, navyTitle, {}},
         {u"DaAv1"_s, u"D/A"_s, 27, Qt::AlignCenter, Qt::AlignCenter, navyTitle, {}},
         {u"Conto2"_s, u"Cntr.Partita"_s, 78, Qt::AlignLeft, Qt::AlignCenter, purpleTitle, {}},
         {u"DaAv2"_s, u"D/A"_s, 0, Qt::AlignCenter, Qt::AlignCenter, purpleTitle, {}}},
        QRect(10, 118, 766, 278), page);
    RxDBGrid1->setAccessibleName(u"Elenco delle Causali"_s);

    // Where references are typed, the chart's descriptions are held in memory.
    connect(dbPartita, &LineEdit::entered, this, guarded([this] { descrizioni->holdRows(); }));
    connect(dbControPartita, &LineEdit::entered, this,
            guarded([this] { descrizioni->holdRows(); }));
    connect(dbPartita, &LineEdit::keyUp, this, guarded([this] { dbPartitaKeyUp(); }));
    connect(dbControPartita, &LineEdit::keyUp, this, guarded([this] { dbControPartitaKeyUp(); }));
    connect(dbPartita, &LineEdit::exited, this, guarded([this] { dbPartitaExit(); }));
    connect(dbControPartita, &LineEdit::exited, this, guarded([this] { dbControPartitaExit(); }));
    connect(DaAvContropartita, &LineEdit::exited, this,
            guarded([this] { DaAvContropartitaExit(); }));

    setTabOrder(dbPartita, DaAvPartita);
    setTabOrder(DaAvPartita, dbControPartita);
    setTabOrder(dbControPartita, DaAvContropartita);
    setTabOrder(DaAvContropartita, dbCau);
    setTabOrder(dbCau, dbClasse);
    setTabOrder(dbClasse, dbDescrizione);
    setTabOrder(dbDescrizione, RxDBGrid1);
}

void TFrmCAUPCCoge::buildPianoContiPage()
{
    QWidget *page = PianoConti;

    RxDBGrid2 = listGrid(u"RxDBGrid2"_s, dsPCN,
                         {{mastroField, {}, 43, Qt::AlignRight, Qt::AlignCenter, {}, {}},
                          {contoField, {}, 70, Qt::AlignLeft, Qt::AlignCenter, {}, {}},
                          {descrizioneField, {}, 584, Qt::AlignLeft, Qt::AlignLeft, {}, {}},
                          {u"Tipo"_s, {}, 30, Qt::AlignLeft, Qt::AlignLeft, {}, {}}},
                         QRect(10, 62, 766, 334), page);
    RxDBGrid2->setAccessibleName(u"Elenco del Piano dei Conti"_s);

    QLabel *label = fieldLabel(u"Mastro"_s, QPoint(10, 6), page);
    label->setObjectName(u"LbMastro"_s);
    dbMastro = boundEdit(u"dbMastro"_s, mastroField, dsPCN, QRect(10, 24, 40, 24), page);
    label->setBuddy(dbMastro);
    label = fieldLabel(u"Conto"_s, QPoint(60, 6), page);
    label->setObjectName(u"LbConto"_s);
    dbConto = boundEdit(u"dbConto"_s, contoField, dsPCN, QRect(60, 24, 76, 24), page);
    label->setBuddy(dbConto);
    label = fieldLabel(u"Descrizione"_s, QPoint(146, 6), page);
    label->setObjectName(u"LbDePCN"_s);
    dbDePCN = boundEdit(u"dbDePCN"_s, descrizioneField, dsPCN, QRect(146, 24, 430, 24), page);
    label->setBuddy(dbDePCN);
    label = fieldLabel(u"Tipo"_s, QPoint(586, 6), page);
    label->setObjectName(u"LbTipo"_s);
    dbTipo = boundEdit(u"dbTipo"_s, u"Tipo"_s, dsPCN, QRect(586, 24, 28, 24), page);
    label->setBuddy(dbTipo);

    connect(dbTipo, &LineEdit::exited, this, guarded([this] { dbTipoExit(); }));

    setTabOrder(RxDBGrid2, dbMastro);
    setTabOrder(dbMastro, dbConto);
    setTabOrder(dbConto, dbDePCN);
    setTabOrder(dbDePCN, dbTipo);
}

void TFrmCAUPCCoge::buildSearchPanel()
{
    PRicerca = new QFrame(workArea());
    PRicerca->setObjectName(u"PRicerca"_s);
    PRicerca->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PRicerca->setLineWidth(2);
    QPalette palette = PRicerca->palette();
    palette.setColor(QPalette::Window, QColor(46, 109, 156));
    PRicerca->setPalette(palette);
    PRicerca->setAutoFillBackground(true);
    PRicerca->setGeometry(148, 338, 501, 81);

    Label17 = new QLabel(u"Inserire il valore da ricercare in uno dei campi"_s, PRicerca);
    Label17->setObjectName(u"Label17"_s);
    Label17->setFont(arialFont(13, true));
    paintText(Label17, colors::yellow());
    Label17->move(10, 6);
    Label17->adjustSize();

    Label15 = new QLabel(u"Cod. Causale"_s, PRicerca);
    Label15->setObjectName(u"Label15"_s);
    Label15->setFont(arialFont(13, true));
    paintText(Label15, colors::yellow());
    Label15->setGeometry(10, 26, 110, 16);

    Label16 = new QLabel(u"Descrizione "_s, PRicerca);
    Label16->setObjectName(u"Label16"_s);
    Label16->setFont(arialFont(13, true));
    paintText(Label16, colors::yellow());
    Label16->setGeometry(126, 26, 110, 16);

    ed1 = new TypedEdit(PRicerca);
    ed1->setObjectName(u"ed1"_s);
    ed1->setFont(arialFont(13));
    ed1->setLengthLimit(8);
    ed1->setGeometry(10, 44, 106, 24);
    ed2 = new TypedEdit(PRicerca);
    ed2->setObjectName(u"ed2"_s);
    ed2->setFont(arialFont(13));
    ed2->setGeometry(126, 44, 270, 24);
    Label15->setBuddy(ed1);
    Label16->setBuddy(ed2);

    SpeedButton1 = new QPushButton(u"&Ok"_s, PRicerca);
    SpeedButton1->setObjectName(u"SpeedButton1"_s);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setGeometry(408, 40, 82, 30);
    connect(SpeedButton1, &QPushButton::clicked, this, guarded([this] { SpeedButton1Click(); }));

    ed1->installEventFilter(this);
    ed2->installEventFilter(this);
    connect(ed1, &LineEdit::keyUp, this, guarded([this] { ed1KeyUp(); }));
    connect(ed2, &LineEdit::keyUp, this, guarded([this] { ed2KeyUp(); }));
    connect(ed1, &LineEdit::exited, this, guarded([this] { ed1Exit(); }));
    connect(ed2, &LineEdit::exited, this, guarded([this] { ed2Exit(); }));
    setTabOrder(ed1, ed2);

    PRicerca->hide();
    PRicerca->raise();
}

ColorButton *TFrmCAUPCCoge::commandButton(const QString &name, const QString &caption, int left,
                                          int width)
{
    auto *button = new ColorButton(caption, commandBar());
    button->setObjectName(name);
    button->setColor(colors::silver());
    button->setGeometry(left, 2, width, 37);
    return button;
}

// The buttons stand 9 pixels apart: the first ends at 6 + 152 = 158 and the next starts at 167,
// then each step is 97 + 9 = 106. A change of width means moving all that follow.
void TFrmCAUPCCoge::buildCommandBar()
{
    Color95Button5 = commandButton(u"Color95Button5"_s, u"&Acquisizione Archivi"_s, 6, 152);
    Color95Button5->setIcon(commandPicture(CommandPicture::Import));
    connect(Color95Button5, &ColorButton::clicked, this,
            guarded([this] { Color95Button5Click(); }));

    Color95Button3 = commandButton(u"Color95Button3"_s, u"&Ricerca"_s, 167, 97);
    Color95Button3->setIcon(commandPicture(CommandPicture::Search));
    connect(Color95Button3, &ColorButton::clicked, this,
            guarded([this] { Color95Button3Click(); }));

    Color95Button2 = commandButton(u"Color95Button2"_s, u"&Elimina"_s, 273, 97);
    Color95Button2->setIcon(commandPicture(CommandPicture::Delete));
    connect(Color95Button2, &ColorButton::clicked, this,
            guarded([this] { Color95Button2Click(); }));

    Color95Button6 = commandButton(u"Color95Button6"_s, u"A&nnulla"_s, 379, 97);
    Color95Button6->setIcon(commandPicture(CommandPicture::Cancel));
    connect(Color95Button6, &ColorButton::clicked, this,
            guarded([this] { Color95Button6Click(); }));

    Color95Button4 = commandButton(u"Color95Button4"_s, u"&Modifica"_s, 485, 97);
    Color95Button4->setIcon(commandPicture(CommandPicture::Modify));
    connect(Color95Button4, &ColorButton::clicked, this,
            guarded([this] { Color95Button4Click(); }));

    btInserisci = commandButton(u"btInserisci"_s, u"&Inserisci"_s, 591, 97);
    btInserisci->setIcon(commandPicture(CommandPicture::Insert));
    connect(btInserisci, &ColorButton::clicked, this, guarded([this] { btInserisciClick(); }));

    Color95Button1 = commandButton(u"Color95Button1"_s, u"&Uscita"_s, 697, 97);
    Color95Button1->setIcon(commandPicture(CommandPicture::Exit));
    connect(Color95Button1, &ColorButton::clicked, this,
            guarded([this] { Color95Button1Click(); }));
}

void TFrmCAUPCCoge::openTables()
{
    TbCau->open();
    TbPCN->open();
    descrizioni->open();
}

void TFrmCAUPCCoge::FormActivate()
{
    fv->UpdateCaption();
}

// The base class's tick runs first. If MenuGeneraleAssente() is true, the program is then ended
// with code 0, without asking and without a call to close().
void TFrmCAUPCCoge::Timer1Timer()
{
    ModuleWindow::Timer1Timer();
    if (MenuGeneraleAssente())
        processTerminator().terminate(0);
}

// The tables are closed before the base class handles the event.
void TFrmCAUPCCoge::closeEvent(QCloseEvent *event)
{
    guardEvent([this] { FormClose(); });
    ModuleWindow::closeEvent(event);
}

// Of the three cases only the change of page consumes its event. The other two take note or resize
// and let the event go on to the base class.
bool TFrmCAUPCCoge::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && (watched == ed1 || watched == ed2)) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // Read by ed1Exit and ed2Exit, to tell a Tab out of the search from a click elsewhere.
        m_searchLeftByKey = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
    }
    if (event->type() == QEvent::KeyPress && watched == Pagina &&
        switchesPage(*static_cast<QKeyEvent *>(event))) {
        // The tab widget's own switch hands the focus to its tab bar when no control holds it
        // afterwards, as while a refusing check's box is up: the field under test would lose it.
        const auto *key = static_cast<QKeyEvent *>(event);
        // Shift is tested as well as Key_Backtab, so the direction is right whichever of the two
        // key codes arrives.
        const bool back =
            key->key() == Qt::Key_Backtab || key->modifiers().testFlag(Qt::ShiftModifier);
        const int pages = Pagina->count();
        // Going back adds pages - 1 instead of subtracting 1, which keeps the remainder from being
        // negative: with two pages, back from 0 gives (0 + 1) % 2 = 1.
        Pagina->setCurrentIndex((Pagina->currentIndex() + (back ? pages - 1 : 1)) % pages);
        // Consumed, so that the tab widget does not switch a second time.
        return true;
    }
    if (event->type() == QEvent::Resize && (watched == Causali || watched == PianoConti)) {
        TitledGrid *grid = watched == Causali ? RxDBGrid1 : RxDBGrid2;
        // The grid keeps its place and width and takes the height that is left: on a page 404
        // high, RxDBGrid1 at y 118 gets 404 - 118 - 8 = 278. The grids are created after the
        // filter is installed, hence the null test.
        const int bottomMargin = 8;
        if (grid)
            grid->resize(grid->width(),
                         static_cast<QWidget *>(watched)->height() - grid->y() - bottomMargin);
    }
    return ModuleWindow::eventFilter(watched, event);
}

// The one test behind the choice of table, first field, grid, question and search key. Whatever is
// not Causali counts as the chart page, so a third page would need more than this.
bool TFrmCAUPCCoge::showsCausali() const
{
    return Pagina->currentWidget() == Causali;
}

data::Table *TFrmCAUPCCoge::targetTable() const
{
    return showsCausali() ? TbCau : TbPCN;
}

QWidget *TFrmCAUPCCoge::firstFieldOfPage() const
{
    return showsCausali() ? static_cast<QWidget *>(dbCau) : dbMastro;
}

TitledGrid *TFrmCAUPCCoge::gridOfPage() const
{
    return showsCausali() ? RxDBGrid1 : RxDBGrid2;
}

// ---- Commands ----

// The focus moves before the table acts: the field left is checked, and a row pending there
// completed, while the row it showed is still current; and a grid left does not cancel the new
// row as an untouched insertion.
void TFrmCAUPCCoge::btInserisciClick()
{
    m_fieldRefused = false;
    firstFieldOfPage()->setFocus();
    // The field left refused its text or its account: the row stays as it is, nothing is posted.
    if (m_fieldRefused)
        throw Abort();
    targetTable()->append();
}

void TFrmCAUPCCoge::Color95Button4Click()
{
    firstFieldOfPage()->setFocus();
    targetTable()->edit();
}

// Acts on the current row of the page shown, and only after a yes; any other answer leaves the
// table alone.
void TFrmCAUPCCoge::Color95Button2Click()
{
    const QString question = showsCausali() ? u"Confermi l'eliminazione di questa Causale?"_s
                                            : u"Confermi l'eliminazione di questo Conto?"_s;
    if (!MsgDomanda(question))
        return;
    targetTable()->remove();
}

// Looks at both tables, since a row may be pending on the page that is not shown. The grid gets
// the focus only if its own page is in front.
void TFrmCAUPCCoge::Color95Button6Click()
{
    const auto isPending = [](const data::Table *table) {
        return table->state() == data::Table::State::Edit ||
               table->state() == data::Table::State::Insert;
    };
    if (isPending(TbCau)) {
        // Cancelled before the focus moves: leaving DaAvContropartita with the row still pending
        // would post it. The same goes for dbTipo below.
        TbCau->cancel();
        if (showsCausali())
            RxDBGrid1->setFocus();
    }
    if (isPending(TbPCN)) {
        TbPCN->cancel();
        if (!showsCausali())
            RxDBGrid2->setFocus();
    }
}

void TFrmCAUPCCoge::Color95Button1Click()
{
    // Leads to closeEvent, and so to FormClose, like any other way of closing the window.
    close();
}

void TFrmCAUPCCoge::FormClose()
{
    // Pending changes are lost, never posted.
    TbCau->close();
    TbPCN->close();
    descrizioni->close();
}

// Passing through the field without a pending row posts nothing. A post that fails ends in
// TbPCNPostError.
void TFrmCAUPCCoge::dbTipoExit()
{
    const auto state = TbPCN->state();
    if (state == data::Table::State::Edit || state == data::Table::State::Insert)
        TbPCN->post();
}

// The counterpart of dbTipoExit for the other page; a failed post ends in TbCauPostError.
void TFrmCAUPCCoge::DaAvContropartitaExit()
{
    const auto state = TbCau->state();
    if (state == data::Table::State::Edit || state == data::Table::State::Insert)
        TbCau->post();
}

namespace {

// A refusal other than a duplicate key (a row deleted elsewhere, a database busy or full) is no
// "code that exists": it reaches the standard error box with its own text, and the row stays as
// typed, for the user to post again or drop with Annulla.
data::Table::PostErrorAction duplicateKeyOnly(data::Table &table, const Error &error)
{
    if (data::refusalOf(error.text()) != data::DatabaseRefusal::DuplicateKey)
        return data::Table::PostErrorAction::Fail;
    MsgInformazione(u"Questo Codice esiste già"_s);
    table.cancel();
    return data::Table::PostErrorAction::Abort;
}

} // namespace

data::Table::PostErrorAction TFrmCAUPCCoge::TbCauPostError(data::Table &table, const Error &error)
{
    return duplicateKeyOnly(table, error);
}

data::Table::PostErrorAction TFrmCAUPCCoge::TbPCNPostError(data::Table &table, const Error &error)
{
    return duplicateKeyOnly(table, error);
}

// ---- Account references ----

QString TFrmCAUPCCoge::DescrizioneConto(const QString &mastro, const QString &conto)
{
    // Kept unless the key is found. findKey places the lookup on the account's row, which
    // fieldText then reads, so the two calls cannot be swapped.
    QString result = missingAccountText;
    if (descrizioni->findKey({mastro, conto}))
        result = descrizioni->fieldText(descrizioneField);
    return result;
}

void TFrmCAUPCCoge::refreshDescription(TAFEdit *box, const QString &reference)
{
    const AccountReference account = splitReference(reference);
    // The box holds its text in capitals, so the description is given the same case before the
    // comparison. Otherwise a "Cassa" shown as "CASSA" would look changed at every key and be set
    // again.
    const QString shown = box->withCharCase(DescrizioneConto(account.mastro, account.conto));
    if (box->text() == shown)
        return;
    box->setText(shown);
    // A description longer than the box shows its beginning, not the end where setText leaves
    // the cursor.
    box->setCursorPosition(0);
}

// Takes the references from the row's fields, which suits a row just reached; while one is typed,
// the key handlers take them from the edits.
void TFrmCAUPCCoge::TbCauAfterScroll()
{
    refreshDescription(departita, TbCau->fieldText(u"Conto1"_s));
    refreshDescription(deContropartita, TbCau->fieldText(u"Conto2"_s));
}

void TFrmCAUPCCoge::descriptionsChanged()
{
    // The lookup can report changes while the table is closed, as during an import, when there is
    // no row to describe.
    if (!TbCau->isOpen())
        return;
    if (TbCau->state() == data::Table::State::Browse) {
        TbCauAfterScroll();
        return;
    }
    // A row being edited: the references as typed.
    refreshDescription(departita, dbPartita->text());
    refreshDescription(deContropartita, dbControPartita->text());
}

void TFrmCAUPCCoge::dbPartitaKeyUp()
{
    refreshDescription(departita, dbPartita->text());
}

void TFrmCAUPCCoge::dbControPartitaKeyUp()
{
    refreshDescription(deContropartita, dbControPartita->text());
}

void TFrmCAUPCCoge::checkAccountReference(TAFDBEdit *field)
{
    const AccountReference account = splitReference(field->text());
    if (descrizioni->findKey({account.mastro, account.conto}))
        return;
    MsgAttenzione(u"Codice inesistente sul Piano dei Conti!"_s);
    m_fieldRefused = true;
    field->setFocus();
}

void TFrmCAUPCCoge::keepPageOfRefusedField()
{
    // A reference check that refused, as the page was changing, kept the focus on its field:
    // the field's page comes back with it.
    QWidget *field = focusWidget();
    // Nothing to do without such a field, with one that is already in view, or with one outside
    // the Causali page, where the reference fields are.
    if (!field || field->isVisible() || !Causali->isAncestorOf(field))
        return;
    // This emits currentChanged again. The nested call finds the field visible and returns, so the
    // two do not chase each other.
    Pagina->setCurrentWidget(Causali);
    field->setFocus();
}

void TFrmCAUPCCoge::dbPartitaExit()
{
    checkAccountReference(dbPartita);
}

void TFrmCAUPCCoge::dbControPartitaExit()
{
    checkAccountReference(dbControPartita);
}

// ---- Search panel ----

void TFrmCAUPCCoge::Color95Button3Click()
{
    // The panel serves both pages, so the caption of ed1 is set at each opening according to the
    // page in front.
    PRicerca->show();
    PRicerca->raise();
    Label15->setText(showsCausali() ? u"Cod.Causale"_s : u"Mastro+Conto"_s);
    // Ricerca itself moves the focus from ed2 to ed1: that is not the user leaving the search.
    const QSignalBlocker keepOpen(ed2);
    ed1->setFocus();
}

void TFrmCAUPCCoge::ed1KeyUp()
{
    const QString text = ed1->text();
    if (text.isEmpty())
        return;
    if (showsCausali()) {
        // A partial key matches from the first characters, so the table moves on with each key
        // typed.
        TbCau->locate(codiceField, text,
                      data::Table::LocateOptions(data::Table::CaseInsensitive) |
                          data::Table::PartialKey);
        return;
    }
    // "12345" is looked up as Mastro "12" and Conto "345". An account is reached through its two
    // key fields and not by a search on part of a field.
    const AccountReference account = splitReference(text);
    TbPCN->findKey({account.mastro, account.conto});
}

void TFrmCAUPCCoge::ed2KeyUp()
{
    // An empty text moves nowhere: the release of the Enter or Tab that arrives in an empty
    // field would otherwise throw the table back to its first row.
    const QString text = ed2->text();
    if (text.isEmpty())
        return;
    targetTable()->locate(descrizioneField, text,
                          data::Table::LocateOptions(data::Table::CaseInsensitive) |
                              data::Table::PartialKey);
}

// An empty ed1 leaves the panel open, so the user can Tab on to ed2 and search by description
// instead.
void TFrmCAUPCCoge::ed1Exit()
{
    if (!ed1->text().isEmpty())
        closeSearchPanel(m_searchLeftByKey);
}

// As with ed1, an empty field does not close the panel.
void TFrmCAUPCCoge::ed2Exit()
{
    if (!ed2->text().isEmpty())
        closeSearchPanel(m_searchLeftByKey);
}

void TFrmCAUPCCoge::SpeedButton1Click()
{
    // No key was used, but the button takes no focus: the focus is still inside the panel, and
    // closeSearchPanel moves it to the grid for that reason.
    closeSearchPanel(false);
}

void TFrmCAUPCCoge::closeSearchPanel(bool leftByKey)
{
    // A click or a command chose where the focus goes; the tab order would lead into the
    // page's fields, where a reference check can hold the user.
    QWidget *focus = focusWidget();
    // The grid gets the focus after a Tab, when nothing holds it, or when it is still in the
    // panel. In the remaining case it stays where the click put it.
    if (leftByKey || !focus || PRicerca->isAncestorOf(focus)) {
        // Moving the focus out is this closing, not another exit of the search fields.
        const QSignalBlocker closingEd1(ed1);
        const QSignalBlocker closingEd2(ed2);
        gridOfPage()->setFocus(Qt::OtherFocusReason);
    }
    // Hidden after the focus has moved out, because Qt passes the focus of a widget being hidden
    // along the tab order. The texts are cleared so that the next search starts empty.
    PRicerca->hide();
    ed1->clear();
    ed2->clear();
}

// ---- Import hand-off ----

bool TFrmCAUPCCoge::isAwaitingImport() const
{
    // There is no separate flag: the wait begins and ends with the timer.
    return Timer2->isActive();
}

// The tables are closed before the program starts, so this window does not hold them open while
// the import works on them. An edit not yet posted is lost, as when the window closes.
void TFrmCAUPCCoge::Color95Button5Click()
{
    TbCau->close();
    TbPCN->close();
    if (descrizioni->isOpen())
        descrizioni->close();
    qint64 started = 0;
    AvviaProgramma(importProgramFile, &started);
    // Until it has published its title, the absence of the title says nothing about it.
    if (started > 0)
        m_startingImports.append(started);
    // Started even if the launch gave no process: the next tick then finds neither a title nor a
    // starting program and opens the tables again.
    Timer2->start();
}

// Runs once a second during the wait. A program just launched keeps the wait going through the
// list, then through its published title; when it ends, both tests fail and the tables are
// reopened at the next tick.
void TFrmCAUPCCoge::Timer2Timer()
{
    // Settle the starting imports first: one that publishes between the two steps is then still
    // seen by the title test.
    m_startingImports.removeIf([](qint64 process) {
        return !isProcessRunning(process) || isTitlePublishedBy(importProgramTitle, process);
    });
    // Both conditions are needed: the title covers an import already up, whoever started it, and
    // the list covers one that has not shown itself yet.
    if (FinestraAttiva(importProgramTitle, QString()) || !m_startingImports.isEmpty())
        return;
    // Stopped first: a table that cannot be opened is reported once, not every second.
    Timer2->stop();
    TbCau->open();
    TbPCN->open();
}

} // namespace velmora
