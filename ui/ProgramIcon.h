// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QIcon>

namespace ui {

// The program's icon in every size the desktop asks for, 16 to 256 pixels.
QIcon ProgramIcon();

} // namespace ui
