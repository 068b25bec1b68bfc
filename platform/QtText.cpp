// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/QtText.h"

namespace platform {

QString ToQString(engine::TextView text)
{
    // Both sides hold UTF-16 code units, one per QChar or char16_t, so the units are copied
    // unchanged; sizes count units, not characters.
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

engine::Text ToText(const QString& text)
{
    return engine::Text(reinterpret_cast<const char16_t*>(text.utf16()),
                        static_cast<std::size_t>(text.size()));
}

} // namespace platform
