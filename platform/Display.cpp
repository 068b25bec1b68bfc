// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/Display.h"

#include <QDir>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Both an unset and an empty variable give "".
std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool XServerAnswers(const std::string& display)
{
    // The test is opening a connection; it is closed at once, and only success counts.
    Display* connection = ::XOpenDisplay(display.c_str());
    if (!connection) {
        return false;
    }
    ::XCloseDisplay(connection);
    return true;
}

bool WaylandPluginInstalled()
{
    // Looks in Qt's own plugin folder and in each colon-separated folder of QT_PLUGIN_PATH (empty
    // parts skipped) for a platforms/libqwayland*.so file.
    QStringList folders = {QLibraryInfo::path(QLibraryInfo::PluginsPath)};
    folders += QString::fromLocal8Bit(qgetenv("QT_PLUGIN_PATH")).split(u':', Qt::SkipEmptyParts);
    return std::any_of(folders.cbegin(), folders.cend(), [](const QString& folder) {
        return !QDir(folder + QStringLiteral("/platforms"))
                    .entryList({QStringLiteral("libqwayland*.so")}, QDir::Files)
                    .isEmpty();
    });
}

bool CompositorAnswers(const std::string& display)
{
    // display is never empty here, since FindDisplay calls this only when WAYLAND_DISPLAY is set.
    // A name starting with '/' is a socket path as it stands; any other lies in XDG_RUNTIME_DIR,
    // so "wayland-0" becomes "$XDG_RUNTIME_DIR/wayland-0".
    const std::string path =
        display.front() == '/' ? display : Environment("XDG_RUNTIME_DIR") + "/" + display;
    sockaddr_un address{};
    // The zero-filled address must keep a terminating NUL, so a path as long as sun_path or longer
    // fails instead of being cut short.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    // Connecting is the test; the socket is closed whatever the result.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool answers =
        fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return answers;
}

} // namespace

DisplayCheck FindDisplay(const std::string& program)
{
    // A list "wayland;xcb" is tried in its order, as Qt does.
    const std::string platform = Environment("QT_QPA_PLATFORM");
    std::vector<std::string> platforms;
    // Splits at ';', skipping empty parts: "wayland;;xcb" gives "wayland" and "xcb". With no ';'
    // left, find gives npos, end becomes size and from passes it, ending the loop; an empty
    // variable gives no platforms.
    for (std::size_t from = 0; from <= platform.size();) {
        const std::size_t end = std::min(platform.find(';', from), platform.size());
        if (end > from) {
            platforms.push_back(platform.substr(from, end - from));
        }
        from = end + 1;
    }
    // Prefixes, so a name such as "wayland-egl" counts as Wayland.
    const auto isX = [](const std::string& name) { return name.starts_with("xcb"); };
    const auto isWayland = [](const std::string& name) { return name.starts_with("wayland"); };
    const bool wantsX = std::any_of(platforms.begin(), platforms.end(), isX);
    const bool wantsWayland = std::any_of(platforms.begin(), platforms.end(), isWayland);
    // Only the first entry decides this: "offscreen;xcb" returns no reason without looking for a
    // display.
    if (!platforms.empty() && !isX(platforms.front()) && !isWayland(platforms.front())) {
        return {}; // offscreen, vnc and the like need no display
    }
    const std::string x = Environment("DISPLAY");
    const std::string wayland = Environment("WAYLAND_DISPLAY");
    std::vector<std::string> tried;
    bool waylandAnswers = false;
    // WAYLAND_DISPLAY counts only when the plugin is installed and the compositor answers; each
    // failure adds its own reason.
    if (!wayland.empty()) {
        if (!WaylandPluginInstalled()) {
            tried.push_back("WAYLAND_DISPLAY=" + wayland +
                            ": Qt's Wayland plugin is not installed (qt6-wayland)");
        } else if (!CompositorAnswers(wayland)) {
            tried.push_back("WAYLAND_DISPLAY=" + wayland + ": no compositor answers");
        } else {
            waylandAnswers = true;
        }
    }
    bool xAnswers = false;
    if (!x.empty()) {
        xAnswers = XServerAnswers(x);
        if (!xAnswers) {
            tried.push_back("DISPLAY=" + x + ": no X server answers");
        }
    }
    // The first platform of the list that answers is the one Qt is given.
    for (const std::string& name : platforms) {
        // A listed name that is neither X nor Wayland counts as answering. QT_QPA_PLATFORM is
        // rewritten only for a list, so "wayland;xcb" with only X answering becomes "xcb".
        const bool answers = isX(name) ? xAnswers : isWayland(name) ? waylandAnswers : true;
        if (answers) {
            if (platforms.size() > 1) {
                ::setenv("QT_QPA_PLATFORM", name.c_str(), 1);
            }
            return {};
        }
    }
    // With QT_QPA_PLATFORM unset, exactly one answering display is named to Qt; when both answer,
    // Qt is left to choose.
    if (platform.empty() && (xAnswers || waylandAnswers)) {
        if (xAnswers != waylandAnswers) {
            ::setenv("QT_QPA_PLATFORM", xAnswers ? "xcb" : "wayland", 1);
        }
        return {};
    }
    // Reached only when no listed platform answered, so a wanted X either has no DISPLAY or lost
    // to an answering Wayland, which the list did not name.
    if ((wantsX && x.empty()) || (wantsX && waylandAnswers)) {
        tried.push_back("QT_QPA_PLATFORM=" + platform + " asks for X11");
    }
    if ((wantsWayland && wayland.empty()) || (wantsWayland && xAnswers)) {
        tried.push_back("QT_QPA_PLATFORM=" + platform + " asks for Wayland");
    }
    if (x.empty() && wayland.empty()) {
        // The missing variables go first, ahead of every other reason.
        tried.insert(tried.begin(), "neither DISPLAY nor WAYLAND_DISPLAY is set");
    }
    std::string why;
    for (const std::string& one : tried) {
        // Joins the reasons with "; ", e.g. "DISPLAY=:1: no X server answers; QT_QPA_PLATFORM=xcb
        // asks for X11".
        why += (why.empty() ? "" : "; ") + one;
    }
    // A Wayland session whose Qt lacks the plugin needs the plugin, or the X server the
    // session may offer beside it; elsewhere a desktop, or a virtual X server.
    const bool onlyThePluginIsMissing =
        !wayland.empty() && !WaylandPluginInstalled() && x.empty() && !wantsX;
    // The plugin remedy is chosen only when Wayland is set but lacks its plugin, no DISPLAY is set
    // and X was not asked for.
    std::string remedy =
        onlyThePluginIsMissing
            ? "install qt6-wayland, or name an X server in DISPLAY (XWayland's, "
              "often :0)"
            : "start it on a desktop, or under a virtual X server: xvfb-run " + program;
    return {why, remedy};
}

_XDisplay* ApplicationX11Display()
{
    // Null without a QGuiApplication or when the application is not on X11.
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

void SetLegacyWindowName(QWidget* window)
{
    Display* display = ApplicationX11Display();
    // Only a top-level window whose native window exists is named; on any other platform nothing
    // is done.
    if (!display || !window->isWindow() || !window->testAttribute(Qt::WA_WState_Created)) {
        return;
    }
    // title must outlive XSetWMName, since the fallback points name.value into its buffer.
    QByteArray title = window->windowTitle().toUtf8();
    char* list[] = {title.data()};
    // Compound Text where Xlib can say every character so in this locale; else the UTF-8 bytes
    // as UTF8_STRING, which window managers of this century read too.
    XTextProperty name{};
    // The conversion returns Success only when every character converts; on any other result
    // whatever it allocated is freed before the UTF-8 bytes take its place.
    if (::Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &name) != Success) {
        if (name.value) {
            ::XFree(name.value);
        }
        name.value = reinterpret_cast<unsigned char*>(title.data());
        name.encoding = ::XInternAtom(display, "UTF8_STRING", False);
        name.format = 8;
        name.nitems = static_cast<unsigned long>(title.size());
    }
    const auto handle = static_cast<Window>(window->winId());
    ::XSetWMName(display, handle, &name);
    ::XSetWMIconName(display, handle, &name);
    // Only a buffer Xlib allocated is freed; the fallback's bytes belong to title.
    if (name.value != reinterpret_cast<unsigned char*>(title.data())) {
        ::XFree(name.value);
    }
    ::XFlush(display);
}

namespace {

// Watches the application's events for windows shown or retitled.
class LegacyWindowNames : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool shown = event->type() == QEvent::Show;
        // Show and WindowTitleChange both arrive for any widget; only top-level windows go on.
        if ((shown || event->type() == QEvent::WindowTitleChange) && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            if (!window->isWindow()) {
                return false;
            }
            if (shown) {
                SetLegacyWindowName(window);
            } else { // Qt writes its own names once this event is through
                // The window is the context object, so the queued call runs after Qt's own write
                // and is dropped if the window is deleted first.
                QMetaObject::invokeMethod(
                    window, [window] { SetLegacyWindowName(window); }, Qt::QueuedConnection);
            }
        }
        // Always false: the event goes on to its receiver unchanged.
        return false;
    }
};

} // namespace

void KeepLegacyWindowNames()
{
    // Parented to the application object, which deletes the filter with it.
    qApp->installEventFilter(new LegacyWindowNames(qApp));
}

} // namespace platform
