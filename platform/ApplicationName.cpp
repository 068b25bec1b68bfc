// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/ApplicationName.h"

#include <QAccessible>
#include <QAccessibleApplication>
#include <QCoreApplication>
#include <QString>

namespace platform {

namespace {

// Holds the name in a function-local static that both SetSpokenApplicationName and
// NamedApplication::text use; text reads it at every call, so a name set later also reaches
// interfaces already made.
QString& SpokenName()
{
    static QString name;
    return name;
}

class NamedApplication : public QAccessibleApplication
{
public:
    // Only the Name text is replaced; every other text comes from QAccessibleApplication.
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? SpokenName() : QAccessibleApplication::text(t);
    }
};

QAccessibleInterface* ApplicationFactory(const QString& /*className*/, QObject* object)
{
    // Any other object gets null here, so this factory makes no interface but the application's.
    return object == QCoreApplication::instance() ? new NamedApplication : nullptr;
}

} // namespace

void SetSpokenApplicationName(const QString& name)
{
    // The comma expression runs installFactory on the first call alone; later calls only change
    // the name.
    static const bool installed = (QAccessible::installFactory(ApplicationFactory), true);
    (void)installed;
    SpokenName() = name;
}

} // namespace platform
