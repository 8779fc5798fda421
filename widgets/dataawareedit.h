// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// DataAwareEdit: an edit bound to one field of a table through a DataSource.
//
//   shows       the field's text of the current record, again after every move, cancel, post
//               or write into that field; what was typed and not yet written is dropped then
//   typing      any change the user makes (keys, paste, cut, undo) first puts a record in
//               browse state into edit (the data source's auto-edit); when the record cannot
//               be edited (table closed or read-only, no data source) the change is undone
//   writes back when the focus leaves (before the window's exit handler runs) and when the
//               table asks its controls for pending input before a post. A text the record
//               refuses (a character outside Windows-1252 stored by another program) stays
//               typed and pending: the focus comes back to the edit, the post ends in Abort
//   Escape      puts the field's text back (what was typed and not written is dropped)
//   keys        a character that the field's type cannot hold is swallowed (letters in an
//               integer field); a text field takes any character of Windows-1252 (LineEdit);
//               a refused paste names the bound field
//   length      without a limit of its own, the edit takes at most the field's size
//
// Pictures for the control grid. The grid shows one live set of controls on the current record
// and paints the other rows as pictures of it. renderPicture() paints this edit, idle and without
// caret or selection, showing `text` instead of its own text; the grid reads each row's text
// itself (e.g. DataLink::fieldText(slot, dataField())). Painting changes nothing in the edit.
// A painter of many pictures may paint them in two parts: the frame (renderPictureFrame, all
// but the text) once, kept while the edit's look stays the same (PictureLook::sameFrame), and
// each picture's text over a copy of it (renderPictureText); the pixels are renderPicture's.

#include "datasource.h"
#include "lineedit.h"

#include <QStyleOptionFrame>

class QPainter;

namespace velmora {

class DataAwareEdit : public LineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)

public:
    explicit DataAwareEdit(QWidget *parent = nullptr);
    ~DataAwareEdit() override;

    data::DataSource *dataSource() const { return m_link.dataSource(); }
    void setDataSource(data::DataSource *source);
    QString dataField() const { return m_link.fieldName(); }
    void setDataField(const QString &fieldName);

    // The bound table; nullptr without a data source.
    data::Table *table() const { return m_link.table(); }
    const data::DataLink &dataLink() const { return m_link; }

    // Typed into the edit and not yet written into the record.
    bool hasPendingInput() const { return m_pendingInput; }
    // Shows the field's text again, dropping pending input.
    void reset();
    // Writes pending input into the field now; Error when the table refuses it.
    void writePendingInput();

    // Paints the edit into `rect` of `painter` as it looks idle when showing `text`.
    void renderPicture(QPainter *painter, const QRect &rect, const QString &text) const;

    // How a picture of the edit, `size` large, looks now, whatever text it shows.
    struct PictureLook
    {
        QStyleOptionFrame frame; // what the style paints, idle
        const QStyle *style = nullptr;
        quint64 styleGeneration = 0; // a style sheet applied anew changes it
        QRect contents;              // where the text may paint, in the picture
        QRect line;                  // the line the text is drawn in
        QFont font;
        QColor foreground;
        int textFlags = 0;

        // The style paints the same frame for both.
        bool sameFrame(const PictureLook &other) const;
    };
    PictureLook pictureLook(const QSize &size) const;
    // The two parts of renderPicture, with the look of the edit as it was taken.
    void renderPictureFrame(QPainter *painter, const QRect &rect, const PictureLook &look) const;
    void renderPictureText(QPainter *painter, const QRect &rect, const PictureLook &look,
                           const QString &text) const;

protected:
    void changeEvent(QEvent *event) override;
    void writeBackOnExit() override;
    bool takeTypedKey(QChar key) override;
    int defaultLengthLimit() const override;
    QString inputFieldName() const override;

    // The bound field's type; FieldType::Text when the edit is not bound to an open table.
    data::FieldType boundFieldType() const;

private:
    void onTextEdited(const QString &typed);
    void onRecordChanged(const QString &fieldName);
    // The buffer moved: other rows came or went around the record. What the user typed into the
    // record being edited stays until the record writes it or drops it; any other move shows
    // the record again.
    void onBufferChanged();
    void onActiveChanged();
    bool fieldAccepts(QChar key) const;

    data::DataLink m_link;
    QString m_shownText; // the field's text, or the last typing accepted
    bool m_pendingInput = false;
    bool m_showingField = false;
    quint64 m_styleGeneration = 0;
};

} // namespace velmora
