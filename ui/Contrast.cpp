// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/Contrast.h"

#include <algorithm>
#include <cmath>

namespace ui {

// Each channel goes from sRGB to linear light, the curve steepening above 0.04045: a channel of
// 0.5 gives ((0.5 + 0.055) / 1.055)^2.4, about 0.214.
double ContrastRatio(QColor a, QColor b)
{
    const auto luminance = [](QColor colour) {
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
               0.0722 * linear(colour.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 keeps the ratio finite for black: white on black gives 1.05 / 0.05 = 21, and two
    // equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableTextColour(QColor preferred, QColor ground)
{
    if (ContrastRatio(preferred, ground) >= KeptContrast) {
        return preferred;
    }
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    // On a tie black is chosen.
    return ContrastRatio(black, ground) >= ContrastRatio(white, ground) ? black : white;
}

} // namespace ui
