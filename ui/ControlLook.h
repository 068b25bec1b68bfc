// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QProxyStyle>

#include <vector>

class QCheckBox;
class QPushButton;

namespace ui {

// The style the window's own controls are drawn in, whatever style the desktop sets: Qt's
// Fusion, which draws with the colours the window gives it and within the sizes the design
// gives, so that the fixed grey, the white check boxes and the captions' contrast hold under
// any style. The check boxes' indicator is drawn in proportion to the window, and the option
// boxes' hints come after 500 ms.
class ControlStyle : public QProxyStyle
{
public:
    // indicatorPixels: the side of a check box's indicator in device-independent pixels.
    explicit ControlStyle(int indicatorPixels);

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr, QStyleHintReturn* data = nullptr) const override;

private:
    int m_indicator;
};

// Gives widget and every widget in it the style; the style is not owned.
void SetStyleWithin(QWidget* widget, QStyle* style);

// The width a check box needs to show its whole caption in font: the room its style takes
// before the caption, and the caption's advance or its ink, whichever reaches further.
int CheckBoxWidthNeeded(const QCheckBox* box, const QFont& font);

// Fits columns of check boxes, placed at their design places, into their panel: each box
// keeps its design width, or takes the width its caption needs; a column that grows pushes
// those right of it by as much, keeping the design's gap. Where the columns then no longer fit
// the panel, the boxes take the next smaller font size until they do.
void FitOptionColumns(QWidget* panel, const std::vector<std::vector<QCheckBox*>>& columns);

// A button whose caption its design width cannot hold takes the next smaller font size until
// it can.
void FitButtonCaption(QPushButton* button);

} // namespace ui
