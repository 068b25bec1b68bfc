// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace platform {

// The open and save dialogs for text files: default suffix "txt", the filters
// "Текстовые файлы" (*.txt) and "Все файлы" (*), the first preselected. Each dialog starts
// with the file name and filter chosen the last time it was used.
class FileDialogs
{
public:
    virtual ~FileDialogs() = default;

    // The file to write, or nothing when the user cancels; asks before overwriting.
    virtual std::optional<QString> GetSaveFileName(QWidget* parent) = 0;
    // The file to read, or nothing when the user cancels; a typed name of a missing file is
    // accepted.
    virtual std::optional<QString> GetOpenFileName(QWidget* parent) = 0;
};

class QtFileDialogs : public FileDialogs
{
public:
    std::optional<QString> GetSaveFileName(QWidget* parent) override;
    std::optional<QString> GetOpenFileName(QWidget* parent) override;

private:
    struct LastChoice
    {
        QString file;
        QString filter;
    };

    static std::optional<QString> Run(QWidget* parent, bool save, LastChoice& last);

    LastChoice m_save;
    LastChoice m_open;
};

} // namespace platform
