// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How a control on a control grid's panel shows another record.
//
// Qt widgets paint only themselves, as they are. The grid keeps one set of real controls on its
// live panel and paints every other row as a picture of that panel, so each control on the panel
// must be able to paint, on request, what it would look like idle while showing the record in a
// given slot of the grid's record buffer, without changing itself. The grid knows three kinds:
//
//   - data-aware edits (velmora::DataAwareEdit): the grid reads the slot's text of the edit's
//     field through its own link and has the edit paint it (DataAwareEdit::renderPicture, or
//     the frame once and each text over it);
//   - labels and plain containers (QLabel, QWidget, QFrame): they show no record, so their
//     picture is their own look (a container's children are painted the same way, one by one);
//   - any other control that implements PanelPictureSource below.
//
// A control of none of these kinds cannot live on the panel.

#include "datasource.h"

class QPainter;
class QRect;

namespace velmora {

class PanelPictureSource
{
public:
    virtual ~PanelPictureSource() = default;

    // Paints the control into `rect` of `painter` as it looks idle (no focus, no caret) while
    // showing the record in `slot` of the grid's buffer, read through `gridLink`.
    virtual void paintPanelPicture(QPainter &painter, const QRect &rect,
                                   const data::DataLink &gridLink, int slot) const = 0;

protected:
    PanelPictureSource() = default;
    PanelPictureSource(const PanelPictureSource &) = default;
    PanelPictureSource &operator=(const PanelPictureSource &) = default;
};

} // namespace velmora
