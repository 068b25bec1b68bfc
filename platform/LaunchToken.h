// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>

class QWidget;

namespace platform {

// A start from a menu or a dock shows as busy until a window of the program appears, and gives
// the program a token that lets that window take the focus. A start that only hands over to the
// copy already running passes its token on, and that copy's window takes the focus with it.

// This start's token: "x11 ID" from DESKTOP_STARTUP_ID, or "wayland TOKEN" from
// XDG_ACTIVATION_TOKEN; empty when there is none. Read before the application exists, which
// takes them over.
QByteArray LaunchToken();

// Brings window to the front for a start that handed over its token (empty for none), and ends
// that start's busy state.
void ActivateForLaunch(QWidget* window, const QByteArray& token);

// Ends the busy state of this start, which shows no window of its own.
void EndLaunch(const QByteArray& token);

} // namespace platform
