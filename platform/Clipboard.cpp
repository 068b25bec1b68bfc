// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace platform {

void QtClipboard::SetText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

QString QtClipboard::DirectText()
{
    // mimeData may be null; both that and a clipboard without text give an empty string.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText()) {
        return {};
    }
    QString text = data->text();
    // The text is cut at its first U+0000: "ab\0cd" gives "ab".
    if (const auto nul = text.indexOf(QChar(u'\0')); nul >= 0) {
        text.truncate(nul);
    }
    return text;
}

QString QtClipboard::GeneralText()
{
    // Goes through QClipboard::text(), without the cut at U+0000 that DirectText makes.
    return QGuiApplication::clipboard()->text();
}

} // namespace platform
