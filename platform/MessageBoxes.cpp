// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/MessageBoxes.h"

#include <QMessageBox>
#include <QPushButton>

namespace platform {

namespace {

// CR LF and a lone CR each break the line, as LF does.
QString WithLineFeeds(QString text)
{
    // The CR LF pairs must become LF before lone CRs are replaced, or each pair would turn into
    // two line breaks; "a\r\nb\rc" gives "a\nb\nc".
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, ApplicationTitle, WithLineFeeds(text), QMessageBox::Ok, parent);
    // Plain text keeps a message that holds markup, such as "<b>", from being shown as rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void QtMessageBoxes::ShowMessage(QWidget* parent, const QString& text)
{
    ShowBox(parent, QMessageBox::NoIcon, text);
}

void QtMessageBoxes::ShowError(QWidget* parent, const QString& text)
{
    ShowBox(parent, QMessageBox::Critical, text);
}

void QtMessageBoxes::ShowWarning(QWidget* parent, const QString& text)
{
    ShowBox(parent, QMessageBox::Warning, text);
}

UnsavedChoice QtMessageBoxes::AskAboutUnsaved(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, ApplicationTitle, WithLineFeeds(text),
                    QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton* tryAgain = box.addButton(QStringLiteral("Повторить"), QMessageBox::AcceptRole);
    QPushButton* end =
        box.addButton(QStringLiteral("Выйти без сохранения"), QMessageBox::DestructiveRole);
    QPushButton* back = box.addButton(QStringLiteral("Вернуться"), QMessageBox::RejectRole);
    // Enter chooses trying the save again, and Esc chooses the button going back, so neither key
    // ends without saving.
    box.setDefaultButton(tryAgain);
    box.setEscapeButton(back);
    box.exec();
    if (box.clickedButton() == tryAgain) {
        return UnsavedChoice::TryAgain;
    }
    // Every outcome but the button that ends without saving, including a box closed with no button
    // clicked, returns to the window.
    return box.clickedButton() == end ? UnsavedChoice::EndWithoutSaving
                                      : UnsavedChoice::BackToWindow;
}

} // namespace platform
