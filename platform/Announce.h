// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

class QWidget;

namespace platform {

// The name of the object through which a window speaks to screen readers where Qt has no
// announcements of its own.
inline const QString AnnouncerName = QStringLiteral("Announcer");

// Tells a screen reader, in message, of something that happened in window away from the
// focus: as an announcement where Qt makes them (6.8 on); before that, through a notification
// of the window's own that appears with message as its name (AT-SPI's notification role,
// which screen readers read as it shows).
void Announce(QWidget* window, const QString& message);

} // namespace platform
