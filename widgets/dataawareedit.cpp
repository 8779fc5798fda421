#include "dataawareedit.h"

#include "eventguard.h"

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
    applyLengthLimit();
    reset();
}

void DataAwareEdit::onRecordChanged(const QString &fieldName)
{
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
    if (m_link.isActive() && bound->currentDisplayRow() >= 0 && bound->hasField(dataField()))
        fieldText = bound->fieldText(dataField());
    setText(fieldText);
    m_shownText = text();
}

void DataAwareEdit::onTextEdited(const QString &typed)
{
    if (m_link.isEditing()) {
        m_pendingInput = true;
        m_shownText = text();
        return;
    }
    const int cursor = cursorPosition();
    bool editable = false;
    guardEvent([&] { editable = m_link.edit(); });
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
    m_pendingInput = true;
    m_shownText = text();
}

void DataAwareEdit::writePendingInput()
{
    if (!m_pendingInput)
        return;
    // Refused, the text stays typed and pending, for the user to mend.
    m_link.setFieldText(text());
    m_pendingInput = false;
}

void DataAwareEdit::writeBackOnExit()
{
    writePendingInput();
}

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

bool DataAwareEdit::fieldAccepts(QChar key) const
{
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
    const int index = m_link.isActive() ? bound->fieldIndex(dataField()) : -1;
    return index >= 0 ? bound->fieldName(index) : dataField();
}

void DataAwareEdit::renderPicture(QPainter *painter, const QRect &rect, const QString &text) const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    option.rect = QRect(QPoint(0, 0), rect.size());
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    const QColor background = idleBackgroundColor();
    const QColor foreground = idleTextColor();
    option.palette.setColor(QPalette::Base, background);
    option.palette.setColor(QPalette::Text, foreground);

    painter->save();
    painter->translate(rect.topLeft());
    painter->setClipRect(option.rect);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, painter, this);

    // The text where QLineEdit puts it: inside the contents and the text margins, centred
    // vertically on one line of the font.
    const QRect contents = style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, this)
                               .marginsRemoved(textMargins());
    const QFontMetrics metrics = fontMetrics();
    const QRect line(contents.x() + textHorizontalMargin,
                     contents.y() + (contents.height() - metrics.height() + 1) / 2,
                     contents.width() - 2 * textHorizontalMargin, metrics.height());
    painter->setClipRect(contents);
    painter->setFont(font());
    painter->setPen(foreground);
    const Qt::Alignment horizontal =
        QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
    painter->drawText(line, int(horizontal | Qt::AlignTop | Qt::TextSingleLine),
                      withCharCase(text));
    painter->restore();
}

} // namespace velmora
