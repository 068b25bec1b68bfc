// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "engine/Text.h"

#include <QString>

namespace platform {

QString ToQString(engine::TextView text);
engine::Text ToText(const QString& text);

} // namespace platform
