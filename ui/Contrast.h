// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>

namespace ui {

// The contrast of two colours, 1 to 21, as WCAG 2 measures it.
double ContrastRatio(QColor a, QColor b);
// The contrast at which the desktop's text colour is kept: 4.5 to 1 and a margin for the
// faint edges of small smoothed captions, which draw a little lighter than their colour.
inline constexpr double KeptContrast = 5.0;
// The desktop's text colour where it reads well on the ground (KeptContrast or more);
// otherwise black or white, whichever contrasts more.
QColor ReadableTextColour(QColor preferred, QColor ground);

} // namespace ui
