// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/KeptTextsMessage.h"

#include <QStringList>

namespace ui {

QString KeptTextsMessage(const std::vector<storage::KeptTexts>& kept,
                         QString (*caption)(storage::WorkingFile))
{
    QString files;
    QStringList emptied;
    for (const storage::KeptTexts& folder : kept) {
        // Files are listed in EveryWorkingFile order, one line each with the caption and the path;
        // the path is the folder string with the file name appended directly, nothing put between
        // them.
        for (const storage::WorkingFile file : storage::EveryWorkingFile) {
            if (folder.which.Has(file)) {
                const std::string path = folder.folder + storage::WorkingFileNames[IndexOf(file)];
                files +=
                    QStringLiteral("\n«%1»: %2").arg(caption(file), QString::fromStdString(path));
            }
        }
        // A folder that kept no file gets no warning, even if the session's end empties it.
        if (folder.which && folder.emptiedAtLogout) {
            emptied << QString::fromStdString(folder.folder);
        }
    }
    // With no kept file there is nothing to tell, whatever the folders' flags say.
    if (files.isEmpty()) {
        return {};
    }
    QString text = QStringLiteral("При прошлом выходе не удалось сохранить эти тексты, и их копии "
                                  "остались в файлах:\n") +
                   files;
    // Each emptied folder gets its own paragraph after the list of files.
    for (const QString& folder : emptied) {
        text += QStringLiteral("\n\nПапка %1 очищается при выходе из сеанса: верните тексты или "
                               "перенесите файлы в другую папку до выхода.")
                    .arg(folder);
    }
    // The closing paragraph, on getting a text and the opponent's name back and on the copies
    // staying until deleted, always ends the message.
    text += QStringLiteral("\n\nЧтобы вернуть текст, откройте его страницу и выберите «Файл» → "
                           "«Загрузить из файла...» и его файл. Имя оппонента загрузите так же на "
                           "любую страницу и перенесите в поле «Имя оппонента». Копии остаются "
                           "на месте, пока вы их не удалите.");
    return text;
}

} // namespace ui
