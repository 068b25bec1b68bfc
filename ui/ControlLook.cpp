// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/ControlLook.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPushButton>
#include <QStyleOptionButton>

#include <algorithm>
#include <climits>
#include <cmath>

namespace ui {

// The indicator is never smaller than one pixel: zero or a negative size gives 1.
ControlStyle::ControlStyle(int indicatorPixels)
    : QProxyStyle(QStringLiteral("Fusion")), m_indicator(std::max(1, indicatorPixels))
{}

int ControlStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                              const QWidget* widget) const
{
    // Width and height answer the same value, so the indicator is square.
    if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight) {
        return m_indicator;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int ControlStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* data) const
{
    // Only the tooltip's wake-up delay is changed; every other hint is Fusion's.
    if (hint == SH_ToolTip_WakeUpDelay) {
        return 500;
    }
    return QProxyStyle::styleHint(hint, option, widget, data);
}

void SetStyleWithin(QWidget* widget, QStyle* style)
{
    widget->setStyle(style);
    // findChildren searches recursively by default, so nested widgets get the style too; widgets
    // added after this call do not.
    for (QWidget* inner : widget->findChildren<QWidget*>()) {
        inner->setStyle(style);
    }
}

namespace {

// How far a caption reaches in font: its advance or its ink, whichever is further.
int CaptionWidth(const QString& caption, const QFont& font)
{
    const QFontMetricsF metrics(font);
    // Rounding up keeps a fraction of a pixel from being clipped. The ink's right edge counts
    // where it overhangs the advance, as a slanted last letter can.
    return static_cast<int>(std::ceil(
        std::max(metrics.horizontalAdvance(caption), metrics.tightBoundingRect(caption).right())));
}

} // namespace

int CheckBoxWidthNeeded(const QCheckBox* box, const QFont& font)
{
    QStyleOptionButton option;
    option.initFrom(box);
    option.fontMetrics = QFontMetrics(font);
    option.text = box->text();
    // The rectangle is made as wide as a short allows so that the box's current width cannot
    // narrow the contents rectangle; only its left edge, the room before the caption, is used.
    option.rect = QRect(0, 0, SHRT_MAX, box->height());
    const QRect contents = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    return contents.left() + CaptionWidth(box->text(), font) + 1;
}

void FitOptionColumns(QWidget* panel, const std::vector<std::vector<QCheckBox*>>& columns)
{
    // The font is taken from the first box of the first column, so that box must exist.
    if (columns.empty() || columns.front().empty()) {
        return;
    }
    struct Column
    {
        int left = INT_MAX;
        int right = INT_MIN; // the design's
    };
    std::vector<Column> design(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
        for (const QCheckBox* box : columns[c]) {
            design[c].left = std::min(design[c].left, box->x());
            design[c].right = std::max(design[c].right, box->geometry().right() + 1);
        }
    }
    QFont font = columns.front().front()->font();
    // Each pass lays every box out in the current font without touching the widgets; the pass that
    // fits, or that has reached 6 pixels, is the one applied.
    for (;;) {
        std::vector<std::vector<QRect>> places(columns.size());
        int shift = 0;
        int right = 0;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            int columnRight = design[c].right + shift;
            for (const QCheckBox* box : columns[c]) {
                QRect place = box->geometry().translated(shift, 0);
                place.setWidth(std::max(place.width(), CheckBoxWidthNeeded(box, font)));
                columnRight = std::max(columnRight, place.right() + 1);
                places[c].push_back(place);
            }
            // Say column 0 has its design right edge at 200 and a box needs to reach 230: the
            // shift becomes 30 and column 1 moves 30 right. If column 1, designed to end at 400,
            // then needs 450, the shift becomes 50.
            shift = columnRight - design[c].right; // the next column keeps the design's gap
            right = columnRight;
        }
        // QFontInfo gives the pixel size actually used, also for a font set in points.
        const int pixels = QFontInfo(font).pixelSize();
        // Fonts and geometries are set only here, once, so a panel that never fits still ends with
        // every box at 6 pixels or less.
        if (right <= panel->width() || pixels <= 6) {
            for (std::size_t c = 0; c < columns.size(); ++c) {
                for (std::size_t r = 0; r < columns[c].size(); ++r) {
                    columns[c][r]->setFont(font);
                    columns[c][r]->setGeometry(places[c][r]);
                }
            }
            return;
        }
        // The font shrinks one pixel per pass.
        font.setPixelSize(pixels - 1);
    }
}

void FitButtonCaption(QPushButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    // The room is the width of the contents rectangle at the button's current size.
    const int room =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    QFont font = button->font();
    if (CaptionWidth(button->text(), font) <= room) {
        return;
    }
    // The font shrinks one pixel at a time and stops at 6 pixels; it is set even if the caption
    // still does not fit.
    for (int pixels = QFontInfo(font).pixelSize();
         CaptionWidth(button->text(), font) > room && pixels > 6;) {
        font.setPixelSize(--pixels);
    }
    button->setFont(font);
}

} // namespace ui
