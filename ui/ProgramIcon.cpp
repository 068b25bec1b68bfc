// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/ProgramIcon.h"

#include <QPixmap>

// The program's resources live in this static library; they are registered before first use.
static void InitResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace ui {

QIcon ProgramIcon()
{
    InitResources();
    // Each size is drawn for itself (16, 24, 32) or is one of those scaled by a whole factor.
    const struct
    {
        const char* image;
        int factor;
    } sizes[] = {{"kolkomet-16", 1}, {"kolkomet-24", 1}, {"kolkomet", 1}, {"kolkomet-24", 2},
                 {"kolkomet", 2},    {"kolkomet", 4},    {"kolkomet", 8}};
    QIcon icon;
    for (const auto& [image, factor] : sizes) {
        const QPixmap drawn(QStringLiteral(":/kolkomet/%1.xpm").arg(QLatin1String(image)));
        icon.addPixmap(
            drawn.scaled(drawn.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
    return icon;
}

} // namespace ui
