// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmquilmar.h"

#include "afversioncaptionform.h"
#include "colorbutton.h"
#include "commandpictures.h"
#include "datasource.h"
#include "errors.h"
#include "handlerguard.h"
#include "looks.h"
#include "messages.h"
#include "qrquilmar.h"
#include "swdbcgrids.h"
#include "table.h"
#include "typededit.h"

#include <QLabel>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmora {

namespace {

// Lets the user edit the records of one table in a grid of row panels and print, delete, add or
// leave through four buttons. The table feeds a data source, which feeds the grid and the three
// edits on its live panel; the buttons act on the table directly. The rules on the records sit in
// the table's own event handlers, so a post or delete meets them whether a button or the grid
// began it. A handler refuses by throwing Abort, which also ends the caller's remaining steps.
const QString causaleField = u"Causale"_s;
const QString descrizioneField = u"Descrizione"_s;
const QString zonaField = u"Zona"_s;
const QString modificabileField = u"Modificabile"_s;

constexpr int protectedMark = 1;

enum class CaptionSize { Fixed, FitsText };

// A column caption: text in a sunken border, written right inside it. A caption that is not of
// fixed size widens to its text where the font needs more room than designed.
QLabel *columnCaption(const QString &name, const QString &text, const QRect &place,
                      CaptionSize size, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(arialFont(13));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setIndent(0);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, FrameColours::titleText);
    label->setPalette(palette);
    QRect bounds = place;
    // The size hint depends on the font and frame, so both must be set before this. A place 44
    // wide stays 44 when the text needs 40 and becomes 52 when it needs 52.
    if (size == CaptionSize::FitsText)
        bounds.setWidth(std::max(place.width(), label->sizeHint().width()));
    label->setGeometry(bounds);
    return label;
}

} // namespace

// DsCausali is built from the TbCausali pointer, so the class must declare TbCausali first:
// members are initialized in declaration order, not in the order written here.
TFrmQuilmar::TFrmQuilmar(QWidget *parent)
    : ModuleWindow(frameDesign(), parent)
    , fv(new TAFVersionCaptionForm(this))
    , TbCausali(new data::Table(u"Quilmar.DB"_s, this))
    , DsCausali(new data::DataSource(TbCausali, this))
{
    setObjectName(u"FrmQuilmar"_s);

    fv->setObjectName(u"fv"_s);
    fv->setVersionResource(TAFVersionCaptionForm::vrFileVersion);
    fv->setVersionResourceKey(u"FileVersion"_s);
    fv->setInfoPrefix(u"Vers."_s);
    fv->setShowInfoPrefix(true);
    fv->setLangCharset(u"-1"_s);
    fv->setShowParentheses(true);

    TbCausali->setObjectName(u"TbCausali"_s);
    DsCausali->setObjectName(u"DsCausali"_s);
    TbCausali->setOnBeforePost([this](data::Table &) { TbCausaliBeforePost(); });
    TbCausali->setOnAfterPost([this](data::Table &) { TbCausaliAfterPost(); });
    TbCausali->setOnBeforeDelete([this](data::Table &) { TbCausaliBeforeDelete(); });
    TbCausali->setOnNewRecord([this](data::Table &) { TbCausaliNewRecord(); });

    // TbCausaliNewRecord focuses DBEditN1, so the work area must be built before anything appends
    // a record.
    buildWorkArea();
    buildCommandBar();

    FormCreate();
}

TFrmQuilmar::~TFrmQuilmar() = default;

FrameDesign TFrmQuilmar::frameDesign()
{
    FrameDesign design;
    design.caption = u"Causali Mastrino"_s;
    design.titleBandText = u"CAUSALI MASTRINO"_s;
    design.helpTopic = 18;
    return design;
}

void TFrmQuilmar::buildWorkArea()
{
    QWidget *area = workArea();
    // The grid and its row edits write in the work area's font.
    area->setFont(arialFont(13));

    StaticText1 = columnCaption(u"StaticText1"_s, u"Codice"_s, QRect(26, 2, 44, 20),
                                CaptionSize::FitsText, area);
    StaticText2 = columnCaption(u"StaticText2"_s, u"      Descrizione dell'operazione"_s,
                                QRect(82, 2, 609, 20), CaptionSize::Fixed, area);
    StaticText2->setAlignment(Qt::AlignCenter);
    StaticText3 =
        columnCaption(u"StaticText3"_s, u"Zona"_s, QRect(700, 2, 55, 20), CaptionSize::Fixed, area);
    StaticText3->setAlignment(Qt::AlignCenter);

    SWDBCtrlGrid1 = new TSWDBCtrlGrid(area);
    SWDBCtrlGrid1->setObjectName(u"SWDBCtrlGrid1"_s);
    SWDBCtrlGrid1->setOrientation(TSWDBCtrlGrid::goVertical);
    SWDBCtrlGrid1->setColCount(1);
    SWDBCtrlGrid1->setRowCount(15);
    SWDBCtrlGrid1->setPanelWidth(746);
    SWDBCtrlGrid1->setPanelHeight(27);
    SWDBCtrlGrid1->setColor(FrameColours::workArea);
    SWDBCtrlGrid1->setPanelBorder(TSWDBCtrlGrid::gbRaised);
    SWDBCtrlGrid1->setShowFocus(true);
    // Keeps the grid's own Insert and Delete keys from adding or removing records; deletion then
    // goes through Color95Button2Click, which asks first.
    SWDBCtrlGrid1->setAllowInsert(false);
    SWDBCtrlGrid1->setAllowDelete(false);
    SWDBCtrlGrid1->setTastiFunzione(false);

    // Places are relative to the row panel, while the captions use the work area's coordinates.
    // With the grid at x 18, the first edit starts at 18 + 8 = 26, the left edge of its caption,
    // so moving the grid, an edit or a caption means adjusting the others. The edits end at 2 + 24
    // = 26, inside the panel height of 27.
    DBEditN1 = rowEdit(u"DBEditN1"_s, causaleField, QRect(8, 2, 45, 24));
    DBEditN1->setLengthLimit(4);
    DBEditN2 = rowEdit(u"DBEditN2"_s, descrizioneField, QRect(62, 2, 611, 24));
    DBEditN3 = rowEdit(u"DBEditN3"_s, zonaField, QRect(680, 2, 57, 24));
    DBEditN3->setLengthLimit(4);
    // The column captions name the row's edits for assistive technology.
    DBEditN1->setAccessibleName(StaticText1->text().trimmed());
    // This caption begins with spaces, which trimmed() keeps out of the accessible name.
    DBEditN2->setAccessibleName(StaticText2->text().trimmed());
    DBEditN3->setAccessibleName(StaticText3->text().trimmed());
    SWDBCtrlGrid1->setAccessibleName(u"Causali Mastrino"_s);

    SWDBCtrlGrid1->setDataSource(DsCausali);
    // The grid is one row panel wide plus its vertical scroll bar.
    SWDBCtrlGrid1->setGeometry(QRect(QPoint(18, 24), SWDBCtrlGrid1->sizeHint()));
}

// The edit starts without a parent and addControl() puts it on the grid's live panel. The geometry
// follows that call because it is given in the panel's coordinates.
DbTypedEdit *TFrmQuilmar::rowEdit(const QString &name, const QString &fieldName, const QRect &place)
{
    auto *edit = new DbTypedEdit;
    edit->setObjectName(name);
    edit->setCharCase(LineEdit::CharCase::Upper);
    edit->setDataSource(DsCausali);
    edit->setDataField(fieldName);
    SWDBCtrlGrid1->addControl(edit);
    edit->setGeometry(place);
    return edit;
}

void TFrmQuilmar::buildCommandBar()
{
    Color95Button3 = commandButton(u"Color95Button3"_s, u"&Stampa"_s, 384);
    Color95Button3->setIcon(commandPicture(CommandPicture::Print));
    connect(Color95Button3, &ColorButton::clicked, this,
            guarded([this] { Color95Button3Click(); }));

    Color95Button2 = commandButton(u"Color95Button2"_s, u"&Elimina"_s, 489);
    Color95Button2->setIcon(commandPicture(CommandPicture::Delete));
    connect(Color95Button2, &ColorButton::clicked, this,
            guarded([this] { Color95Button2Click(); }));

    btInserisci = commandButton(u"btInserisci"_s, u"&Inserisci"_s, 595);
    btInserisci->setIcon(commandPicture(CommandPicture::Insert));
    connect(btInserisci, &ColorButton::clicked, this, guarded([this] { btInserisciClick(); }));

    Color95Button1 = commandButton(u"Color95Button1"_s, u"&Uscita"_s, 700);
    Color95Button1->setIcon(commandPicture(CommandPicture::Exit));
    connect(Color95Button1, &ColorButton::clicked, this,
            guarded([this] { Color95Button1Click(); }));
}

// Buttons are 97 wide, so the callers' left edges must be further apart than that: 384 + 97 = 481
// leaves 8 pixels before the next one at 489.
ColorButton *TFrmQuilmar::commandButton(const QString &name, const QString &caption, int left)
{
    auto *button = new ColorButton(caption, commandBar());
    button->setObjectName(name);
    button->setColor(colors::silver());
    button->setGeometry(left, 2, 97, 37);
    return button;
}

void TFrmQuilmar::openTables()
{
    TbCausali->open();
}

void TFrmQuilmar::finishCreation()
{
    TbAgenzia->close();
}

void TFrmQuilmar::FormActivate()
{
    fv->UpdateCaption();
}

// Looks at the table's current record only. The value 1 locks it; any other value, such as the 0
// given to new records, leaves it open to changes.
bool TFrmQuilmar::isProtected() const
{
    return TbCausali->fieldInteger(modificabileField) == protectedMark;
}

void TFrmQuilmar::Color95Button3Click()
{
    // The list shows the records as stored: the one being typed is left as it is.
    quilmar::TQRQuilmar report;
    report.StampaElenco(DescrizioneAgenzia);
}

// The lock is checked only once remove() raises TbCausaliBeforeDelete, so a locked record is
// refused after the user has confirmed.
void TFrmQuilmar::Color95Button2Click()
{
    if (!MsgDomanda(u"Confermi l'eliminazione di questa causale?"_s))
        return;
    TbCausali->remove();
}

void TFrmQuilmar::btInserisciClick()
{
    TbCausali->append();
}

void TFrmQuilmar::Color95Button1Click()
{
    const auto state = TbCausali->state();
    if (state == data::Table::State::Edit || state == data::Table::State::Insert) {
        // Brings text still held in an edit into the record; without it the tests below would read
        // the old field values. If either field is then empty, the edit is cancelled, so an
        // untouched blank record does not stop the window from closing. The same applies to a
        // stored record whose text was cleared: its changes are dropped.
        TbCausali->collectPendingInput();
        if (TbCausali->fieldText(causaleField).isEmpty() ||
            TbCausali->fieldText(descrizioneField).isEmpty())
            TbCausali->cancel();
        else
            TbCausali->post(); // a refused post leaves the window open
    }
    close();
}

void TFrmQuilmar::TbCausaliBeforePost()
{
    // Noted now because the table has left the Insert state by the time TbCausaliAfterPost needs
    // to know.
    m_postingNewRecord = TbCausali->state() == data::Table::State::Insert;
    if (isProtected()) {
        MsgSemplice(u"Questa causale non può essere Modificata!"_s);
        // Cancelling restores the stored values, and the Abort then keeps the post from going on.
        TbCausali->cancel();
        throw Abort();
    }
    // An empty field is stored as 0000, but a shorter entry is not padded: 12 stays 12.
    if (TbCausali->fieldText(zonaField).isEmpty())
        TbCausali->setFieldText(zonaField, u"0000"_s);
}

void TFrmQuilmar::TbCausaliAfterPost()
{
    // Only a new record is followed by a blank one. The changes of a stored record are posted
    // by a move to another record (which would drop the blank record again, and then go on
    // from the last record instead of the one posted), by Inserisci (which appends anyway) or
    // by Uscita.
    if (m_postingNewRecord)
        TbCausali->append();
}

// The Abort alone keeps the record; unlike a refused post, there are no typed changes to cancel.
void TFrmQuilmar::TbCausaliBeforeDelete()
{
    if (isProtected()) {
        MsgSemplice(u"Questa causale non può essere eliminata!"_s);
        throw Abort();
    }
}

void TFrmQuilmar::TbCausaliNewRecord()
{
    // Written explicitly so that isProtected() lets the new record through when it is posted.
    TbCausali->setFieldInteger(modificabileField, 0);
    DBEditN1->setFocus();
}

} // namespace velmora
