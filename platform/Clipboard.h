// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace platform {

// The desktop's clipboard, in Unicode text only.
class Clipboard
{
public:
    virtual ~Clipboard() = default;

    // Replaces the clipboard's content by text.
    virtual void SetText(const QString& text) = 0;
    // The clipboard's text as the clipboard offers it, up to its first U+0000; empty when
    // it holds no text.
    virtual QString DirectText() = 0;
    // The clipboard's text through the general text read.
    virtual QString GeneralText() = 0;
};

class QtClipboard : public Clipboard
{
public:
    void SetText(const QString& text) override;
    QString DirectText() override;
    QString GeneralText() override;
};

} // namespace platform
