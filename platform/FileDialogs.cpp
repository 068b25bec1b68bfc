#include "platform/FileDialogs.h"

#include <QFileDialog>

namespace platform {

std::optional<QString> QtFileDialogs::GetSaveFileName(QWidget* parent)
{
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
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.setNameFilters(
        {QStringLiteral("Текстовые файлы (*.txt)"), QStringLiteral("Все файлы (*)")});
    if (!last.filter.isEmpty()) {
        dialog.selectNameFilter(last.filter);
    }
    if (!last.file.isEmpty()) {
        dialog.selectFile(last.file);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    last.file = dialog.selectedFiles().constFirst();
    last.filter = dialog.selectedNameFilter();
    return last.file;
}

} // namespace platform
