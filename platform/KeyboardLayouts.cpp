#include "platform/KeyboardLayouts.h"

#include <QGuiApplication>
#include <QStringList>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform {

namespace {

constexpr int LayoutField = 2; // rules, model, layout, variant, options

Display* QtDisplay()
{
    const auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// The configured layouts in group order, from the root window's _XKB_RULES_NAMES.
QStringList ConfiguredLayouts(Display* display)
{
    const Atom names = XInternAtom(display, "_XKB_RULES_NAMES", True);
    if (names == None) {
        return {};
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), names, 0, 1024,
                                          False, XA_STRING, &type, &format, &count, &after, &data);
    QStringList layouts;
    if (status == Success && data && format == 8) {
        const QList<QByteArray> fields =
            QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count))
                .split('\0');
        if (fields.size() > LayoutField) {
            layouts = QString::fromLatin1(fields[LayoutField]).split(QLatin1Char(','));
        }
    }
    if (data) {
        XFree(data);
    }
    return layouts;
}

int CurrentGroup(Display* display)
{
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) {
        return -1;
    }
    return state.group;
}

void LockGroupOf(const char* layout)
{
    Display* display = QtDisplay();
    if (!display) {
        return;
    }
    const auto group = ConfiguredLayouts(display).indexOf(QLatin1String(layout));
    if (group < 0) {
        return;
    }
    XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(group));
    XSync(display, False);
}

} // namespace

bool XkbKeyboardLayouts::IsUsEnglishLayout()
{
    Display* display = QtDisplay();
    if (!display) {
        return false;
    }
    const QStringList layouts = ConfiguredLayouts(display);
    const int group = CurrentGroup(display);
    return group >= 0 && group < layouts.size() && layouts[group] == QLatin1String("us");
}

void XkbKeyboardLayouts::ActivateRussianLayout()
{
    LockGroupOf("ru");
}

void XkbKeyboardLayouts::ActivateUsEnglishLayout()
{
    LockGroupOf("us");
}

} // namespace platform
