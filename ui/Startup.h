// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace ui {

class TForm1;
struct RunningAnswer;

// Turns SIGTERM, SIGHUP and SIGINT into a normal quit of the event loop. Call it first thing,
// before the application object exists; signals that come before the loop runs are kept.
void InstallQuitSignals();

// Makes Tahoma available where Debian's fonts-wine ships it.
void RegisterProgramFont();

// Qt's own texts (the editors' standard menu, the file dialogs) in Russian, whatever the
// user's locale, from Qt's translations (Debian's qt6-translations-l10n). Says whether they
// were found.
bool InstallRussianTranslations();

// Starts the program: application, window with the working files of the executable's folder,
// event loop; the working files are saved on every way out. onShown, when given, runs once
// the window is on screen. Returns the exit status.
int RunProgram(int argc, char** argv, const std::function<void(TForm1&)>& onShown = {});

// What a second start on the same texts says, with a warning icon, when the running copy (the
// process, where it is known) does not answer, refuses the start or runs on another display:
// where it is, and what the user can do.
// What a new user is told, once, when the sample texts could not be copied into folder.
QString SamplesNotCopiedText(const std::string& folder, const std::string& reason);

QString SecondStartText(const RunningAnswer& answer, qint64 process = 0);

} // namespace ui
