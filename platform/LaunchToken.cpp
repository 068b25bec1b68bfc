// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/LaunchToken.h"

#include "platform/Display.h"

#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

const QByteArray X11Kind = "x11 ";
const QByteArray WaylandKind = "wayland ";

// A token travels in one line of the hand-over; one with control characters is none.
bool IsPlain(const QByteArray& value)
{
    return !value.isEmpty() && std::none_of(value.begin(), value.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20;
    });
}

// The X11 launch ID a token carries, or empty.
QByteArray X11Id(const QByteArray& token)
{
    const QByteArray id = token.startsWith(X11Kind) ? token.mid(X11Kind.size()) : QByteArray();
    return IsPlain(id) ? id : QByteArray();
}

// The time of the user's action that caused the launch, from an ID ending in _TIME<number>;
// 0 when the ID carries none.
unsigned long LaunchTime(const QByteArray& id)
{
    const qsizetype at = id.lastIndexOf("_TIME");
    bool number = false;
    const unsigned long time = at < 0 ? 0 : id.mid(at + 5).toULong(&number);
    return number ? time : 0;
}

// A message of the startup-notification protocol, such as «remove: ID=…», sent to the root
// window in pieces of 20 bytes, the first typed _NET_STARTUP_INFO_BEGIN, the rest
// _NET_STARTUP_INFO, the last one ending in a nul byte.
void SendStartupMessage(Display* display, const QByteArray& message)
{
    const Window root = DefaultRootWindow(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = root;
    event.xclient.format = 8;
    event.xclient.message_type = ::XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = ::XInternAtom(display, "_NET_STARTUP_INFO", False);
    const qsizetype length = message.size() + 1; // with its nul byte
    for (qsizetype sent = 0; sent < length; sent += 20) {
        std::memset(event.xclient.data.b, 0, sizeof event.xclient.data.b);
        std::memcpy(event.xclient.data.b, message.constData() + sent,
                    static_cast<std::size_t>(std::min<qsizetype>(20, message.size() - sent)));
        ::XSendEvent(display, root, False, PropertyChangeMask, &event);
        event.xclient.message_type = more;
    }
}

// «remove: ID=…», the ID quoted where it holds a space, a quote or a backslash.
QByteArray RemoveMessage(QByteArray id)
{
    if (id.contains(' ') || id.contains('"') || id.contains('\\')) {
        id.replace('\\', "\\\\").replace('"', "\\\"");
        id = '"' + id + '"';
    }
    return "remove: ID=" + id;
}

// The window takes the launch's ID and is activated with the launch's time, so that a window
// manager that keeps older windows from taking the focus lets it; then the launch ends.
void ActivateOnX11(Display* display, QWidget* window, const QByteArray& id)
{
    const auto handle = static_cast<Window>(window->winId());
    ::XChangeProperty(display, handle, ::XInternAtom(display, "_NET_STARTUP_ID", False),
                      ::XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(id.constData()),
                      static_cast<int>(id.size()));
    if (const unsigned long time = LaunchTime(id)) {
        const long value = static_cast<long>(time);
        ::XChangeProperty(display, handle, ::XInternAtom(display, "_NET_WM_USER_TIME", False),
                          XA_CARDINAL, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&value), 1);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = handle;
        event.xclient.format = 32;
        event.xclient.message_type = ::XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.data.l[0] = 1; // from an application
        event.xclient.data.l[1] = value;
        ::XSendEvent(display, DefaultRootWindow(display), False,
                     SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
    SendStartupMessage(display, RemoveMessage(id));
    ::XFlush(display);
}

} // namespace

QByteArray LaunchToken()
{
    if (const QByteArray id = qgetenv("DESKTOP_STARTUP_ID"); IsPlain(id)) {
        return X11Kind + id;
    }
    if (const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN"); IsPlain(token)) {
        return WaylandKind + token;
    }
    return {};
}

void ActivateForLaunch(QWidget* window, const QByteArray& token)
{
    if (token.startsWith(WaylandKind)) {
        // Qt's Wayland plugin activates the next window with this token, and drops it.
        qputenv("XDG_ACTIVATION_TOKEN", token.mid(WaylandKind.size()));
    }
    window->activateWindow();
    Display* display = ApplicationX11Display();
    if (const QByteArray id = X11Id(token); display && !id.isEmpty()) {
        ActivateOnX11(display, window, id);
    }
}

void EndLaunch(const QByteArray& token)
{
    Display* display = ApplicationX11Display();
    if (const QByteArray id = X11Id(token); display && !id.isEmpty()) {
        SendStartupMessage(display, RemoveMessage(id));
        ::XFlush(display);
    }
}

} // namespace platform
