// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/FileDialogs.h"

#include <QFileDialog>

namespace platform {

std::optional<QString> QtFileDialogs::GetSaveFileName(QWidget* parent)
{
    // Save and open each keep their own LastChoice, so one dialog's choice does not carry into the
    // other.
    return Run(parent, true, m_save);
}

std::optional<QString> QtFileDialogs::GetOpenFileName(QWidget* parent)
{
    return Run(parent, false, m_open);
}

std::optional<QString> QtFileDialogs::Run(QWidget* parent, bool save, LastChoice& last)
{
    QFileDialog dialog(parent, save ? QStringLiteral("Сохранить как") : QStringLiteral("Открыть"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile in both modes, so the open dialog also takes a name that does not exist.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    const QStringList names{QStringLiteral("Текстовые файлы"), QStringLiteral("Все файлы")};
    const QStringList filters{names[0] + QStringLiteral(" (*.txt)"),
                              names[1] + QStringLiteral(" (*)")};
    dialog.setNameFilters(filters);
    dialog.setOption(QFileDialog::HideNameFilterDetails); // the list shows the names alone
    // Both are empty on first use, which leaves the first filter and no file preselected.
    if (!last.filter.isEmpty()) {
        dialog.selectNameFilter(last.filter);
    }
    if (!last.file.isEmpty()) {
        dialog.selectFile(last.file);
    }
    // Cancelling, or accepting with no file, returns nothing and leaves the last choice as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    last.file = dialog.selectedFiles().constFirst();
    // With the details hidden the dialog reports the name alone.
    last.filter = filters.value(names.indexOf(dialog.selectedNameFilter()), filters[0]);
    return last.file;
}

} // namespace platform
