// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

class QWidget;

namespace platform {

// The caption of every message box.
inline const QString ApplicationTitle = QStringLiteral("Колкомёт");

// What the user wants when texts could not be saved on the way out.
enum class UnsavedChoice {
    TryAgain,
    EndWithoutSaving,
    BackToWindow,
};

// Modal message boxes with the program's title.
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;

    // A box without an icon; returns when it is closed.
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
    // The same with a stop icon, for errors.
    virtual void ShowError(QWidget* parent, const QString& text) = 0;
    // The same with a warning icon, for what the user can mend.
    virtual void ShowWarning(QWidget* parent, const QString& text) = 0;
    // A warning that says what could not be saved, with "Повторить", "Выйти без сохранения"
    // and "Вернуться"; Esc or closing the box goes back to the window.
    virtual UnsavedChoice AskAboutUnsaved(QWidget* parent, const QString& text) = 0;
};

class QtMessageBoxes : public MessageBoxes
{
public:
    void ShowMessage(QWidget* parent, const QString& text) override;
    void ShowError(QWidget* parent, const QString& text) override;
    void ShowWarning(QWidget* parent, const QString& text) override;
    UnsavedChoice AskAboutUnsaved(QWidget* parent, const QString& text) override;
};

} // namespace platform
