// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/Announce.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace platform {

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)

void Announce(QWidget* window, const QString& message)
{
    QAccessibleAnnouncementEvent event(window, message);
    QAccessible::updateAccessibility(&event);
}

#else

namespace {

// An empty widget that screen readers see as a notification bearing its accessible name.
class Announcer : public QWidget
{
public:
    explicit Announcer(QWidget* parent) : QWidget(parent)
    {
        setObjectName(AnnouncerName);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(0, 0, 0, 0);
    }
};

QAccessibleInterface* NotificationOf(const QString& /*className*/, QObject* object)
{
    if (auto* announcer = dynamic_cast<Announcer*>(object)) {
        return new QAccessibleWidget(announcer, QAccessible::Notification);
    }
    return nullptr;
}

} // namespace

void Announce(QWidget* window, const QString& message)
{
    static const bool installed = [] {
        QAccessible::installFactory(NotificationOf);
        return true;
    }();
    (void)installed;
    QWidget* announcer = nullptr;
    for (QObject* child : window->children()) {
        if (dynamic_cast<Announcer*>(child)) {
            announcer = static_cast<QWidget*>(child);
        }
    }
    if (!announcer) {
        announcer = new Announcer(window);
    }
    // It shows anew with each message, and a screen reader reads it as it shows.
    announcer->hide();
    announcer->setAccessibleName(message);
    announcer->show();
}

#endif

} // namespace platform
