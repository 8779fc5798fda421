// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataawareedit.h"

#include "eventguard.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace velmora {

namespace {

// QLineEdit's own margins between its contents rectangle and the text.
constexpr int textHorizontalMargin = 2;

} // namespace

DataAwareEdit::DataAwareEdit(QWidget *parent)
    : LineEdit(parent)
{
    connect(&m_link, &data::DataLink::activeChanged, this, &DataAwareEdit::onActiveChanged);
    connect(&m_link, &data::DataLink::bufferChanged, this, &DataAwareEdit::onBufferChanged);
    connect(&m_link, &data::DataLink::recordChanged, this, &DataAwareEdit::onRecordChanged);
    connect(&m_link, &data::DataLink::pendingInputRequested, this, [this] {
        // A refused text stops the post that asked for it; the box has told why.
        if (!guardEvent([this] { writePendingInput(); }) && table())
            table()->refusePendingInput();
    });
    // textEdited comes only from the user's changes. The setText() calls in reset() and
    // onTextEdited() do not emit it, so showing a value is not mistaken for typing.
    connect(this, &QLineEdit::textEdited, this, &DataAwareEdit::onTextEdited);
}

DataAwareEdit::~DataAwareEdit() = default;

void DataAwareEdit::setDataSource(data::DataSource *source)
{
    m_link.setDataSource(source);
    onActiveChanged();
}

void DataAwareEdit::setDataField(const QString &fieldName)
{
    m_link.setFieldName(fieldName);
    onActiveChanged();
}

void DataAwareEdit::onActiveChanged()
{
    // The limit comes first, so that reset() sets its text under the new field's limit and not the
    // previous one's.
    applyLengthLimit();
    reset();
}

void DataAwareEdit::onRecordChanged(const QString &fieldName)
{
    // An empty name stands for the whole record. Otherwise only a write into the bound field
    // matters, so pending input survives a change to another field.
    if (fieldName.isEmpty() || fieldName.compare(dataField(), Qt::CaseInsensitive) == 0)
        reset();
}

void DataAwareEdit::onBufferChanged()
{
    if (m_pendingInput && m_link.isEditing())
        return;
    reset();
}

void DataAwareEdit::reset()
{
    m_pendingInput = false;
    QString fieldText;
    const data::Table *bound = table();
    // isActive() is tested first because the table pointer may be null without a data source. A
    // closed table, no current row or an unknown field shows an empty text.
    if (m_link.isActive() && bound->currentDisplayRow() >= 0 && bound->hasField(dataField()))
        fieldText = bound->fieldText(dataField());
    setText(fieldText);
    // Taken back from the edit and not from fieldText, since the edit may hold less than it was
    // given, for example when the length limit cuts it.
    m_shownText = text();
}

void DataAwareEdit::onTextEdited(const QString &typed)
{
    // The record is already in edit, so the text is only noted here; the field itself is written
    // later by writePendingInput().
    if (m_link.isEditing()) {
        m_pendingInput = true;
        m_shownText = text();
        return;
    }
    // Saved before edit(), whose signals can run reset() and so replace the text and move the
    // cursor.
    const int cursor = cursorPosition();
    bool editable = false;
    guardEvent([&] { editable = m_link.edit(); });
    // editable stays false unless edit() returned true. If the field shows 12 and the user types a
    // 3 on a read-only table, the edit goes back from 123 to 12.
    if (!editable) {
        // The record cannot take it: the change is undone.
        setText(m_shownText);
        return;
    }
    // Starting the edit may have shown the record again (a new record on an empty table).
    if (text() != typed) {
        setText(typed);
        setCursorPosition(cursor);
    }
    // Set only after edit(), because a reset() during that call clears the flag.
    m_pendingInput = true;
    m_shownText = text();
}

void DataAwareEdit::writePendingInput()
{
    if (!m_pendingInput)
        return;
    // Refused, the text stays typed and pending, for the user to mend.
    m_link.setFieldText(text());
    // Reached only when setFieldText() returns normally. If it throws, the flag stays set and the
    // next request tries the same text again.
    m_pendingInput = false;
}

void DataAwareEdit::writeBackOnExit()
{
    writePendingInput();
}

// True means that the key is swallowed. Control characters such as Backspace are not printable and
// pass through, while a letter typed into an integer field is stopped here.
bool DataAwareEdit::takeTypedKey(QChar key)
{
    if (key == QChar(escapeKey)) {
        reset();
        selectAll();
        return true;
    }
    return key.isPrint() && !fieldAccepts(key);
}

data::FieldType DataAwareEdit::boundFieldType() const
{
    if (!m_link.isActive() || !table()->hasField(dataField()))
        return data::FieldType::Text;
    return table()->fieldType(dataField());
}

// Judges a single character, not its place in the text: an integer field lets 1-2 be typed, since
// each character is allowed on its own.
bool DataAwareEdit::fieldAccepts(QChar key) const
{
    // Only the ASCII digits count; QChar::isDigit() would also take the digits of other scripts.
    const auto isDigit = [key] {
        return key >= u'0' && key <= u'9';
    };
    switch (boundFieldType()) {
    case data::FieldType::Text:
        return true;
    case data::FieldType::Integer:
        return isDigit() || key == u'+' || key == u'-';
    case data::FieldType::Date:
        return isDigit() || key == u'/' || key == u'-' || key == u'.';
    }
    return true;
}

int DataAwareEdit::defaultLengthLimit() const
{
    return m_link.fieldSize();
}

QString DataAwareEdit::inputFieldName() const
{
    // As the table spells it, as the data layer's own refusals name it.
    const data::Table *bound = table();
    // Without an active link the index is -1 and the table is not touched; the name then comes
    // back as it was set.
    const int index = m_link.isActive() ? bound->fieldIndex(dataField()) : -1;
    return index >= 0 ? bound->fieldName(index) : dataField();
}

void DataAwareEdit::changeEvent(QEvent *event)
{
    // A style sheet can change the frame without touching the palette or the state.
    if (event->type() == QEvent::StyleChange)
        ++m_styleGeneration;
    LineEdit::changeEvent(event);
}

// Compares only what the frame depends on. The contents, line and text flags are left out, as they
// concern renderPictureText(). The size counts through frame.rect, the idle colours through the
// palette.
bool DataAwareEdit::PictureLook::sameFrame(const PictureLook &other) const
{
    return style == other.style && styleGeneration == other.styleGeneration &&
           frame.rect == other.frame.rect && frame.state == other.frame.state &&
           frame.direction == other.frame.direction && frame.lineWidth == other.frame.lineWidth &&
           frame.midLineWidth == other.frame.midLineWidth &&
           frame.features == other.frame.features && frame.frameShape == other.frame.frameShape &&
           frame.fontMetrics == other.frame.fontMetrics && frame.palette == other.frame.palette;
}

DataAwareEdit::PictureLook DataAwareEdit::pictureLook(const QSize &size) const
{
    PictureLook look;
    QStyleOptionFrame &option = look.frame;
    initStyleOption(&option);
    // The look is taken at the origin, so it can serve at any position; the render functions
    // translate the painter to the target.
    option.rect = QRect(QPoint(0, 0), size);
    // The live edit may have the focus or the mouse while its picture must look idle, so these
    // states are removed and the idle colours put into the palette.
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    look.foreground = idleTextColor();
    option.palette.setColor(QPalette::Base, idleBackgroundColor());
    option.palette.setColor(QPalette::Text, look.foreground);
    look.style = style();
    look.styleGeneration = m_styleGeneration;

    // The text where QLineEdit puts it: inside the contents and the text margins, centred
    // vertically on one line of the font.
    look.contents = look.style->subElementRect(QStyle::SE_LineEditContents, &option, this)
                        .marginsRemoved(textMargins());
    const QFontMetrics metrics = fontMetrics();
    // With contents 20 pixels high and a font height of 15, the line starts (20 - 15 + 1) / 2 = 3
    // pixels down; the + 1 rounds an odd remainder up. Contents 100 wide leave 96 for the text.
    look.line = QRect(look.contents.x() + textHorizontalMargin,
                      look.contents.y() + (look.contents.height() - metrics.height() + 1) / 2,
                      look.contents.width() - 2 * textHorizontalMargin, metrics.height());
    look.font = font();
    // Resolves the alignment for the layout direction, so that a left-aligned edit is drawn at the
    // right in a right-to-left layout. AlignTop suffices because the line is already centred.
    const Qt::Alignment horizontal =
        QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
    look.textFlags = int(horizontal | Qt::AlignTop | Qt::TextSingleLine);
    return look;
}

void DataAwareEdit::renderPictureFrame(QPainter *painter, const QRect &rect,
                                       const PictureLook &look) const
{
    painter->save();
    painter->translate(rect.topLeft());
    // The clip is in picture coordinates, so it must follow the translation. It replaces any clip
    // the caller had set until restore() brings that back.
    painter->setClipRect(look.frame.rect);
    look.style->drawPrimitive(QStyle::PE_PanelLineEdit, &look.frame, painter, this);
    painter->restore();
}

void DataAwareEdit::renderPictureText(QPainter *painter, const QRect &rect, const PictureLook &look,
                                      const QString &text) const
{
    painter->save();
    painter->translate(rect.topLeft());
    painter->setClipRect(look.contents);
    painter->setFont(look.font);
    painter->setPen(look.foreground);
    // The character case is applied here, so callers pass the field's text as they read it.
    painter->drawText(look.line, look.textFlags, withCharCase(text));
    painter->restore();
}

void DataAwareEdit::renderPicture(QPainter *painter, const QRect &rect, const QString &text) const
{
    const PictureLook look = pictureLook(rect.size());
    renderPictureFrame(painter, rect, look);
    renderPictureText(painter, rect, look, text);
}

} // namespace velmora
