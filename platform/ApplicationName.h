// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QString;

namespace platform {

// The name a screen reader says for the application. Qt takes it from the application's name,
// which is also the class part of WM_CLASS and stays ASCII; a display name would be appended
// to every window's caption. Call once, after the application exists and before any window.
void SetSpokenApplicationName(const QString& name);

} // namespace platform
