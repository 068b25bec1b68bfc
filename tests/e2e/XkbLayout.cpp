// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Prints the layout of the X keyboard's current group ("us", "ru"), for the end-to-end tests.

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <string>
#include <vector>

// Prints the layout name of the keyboard's current XKB group by joining two readings: the group
// number from the core keyboard's state, and the root window's _XKB_RULES_NAMES text, split at NUL
// bytes into fields. The third field is split at commas into one name per group, and the group
// number indexes that list. For example, with the fields "evdev", "pc105" and "us,ru" and group 1,
// the list is {"us", "ru"} and it prints "ru". A group past the list prints "?". With no property
// or fewer than three fields, the list holds one empty name, so group 0 prints an empty line.
int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);
    const Atom names = XInternAtom(display, "_XKB_RULES_NAMES", True);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<std::string> fields(1);
    if (names != None &&
        XGetWindowProperty(display, DefaultRootWindow(display), names, 0, 1024, False, XA_STRING,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
        for (unsigned long i = 0; i < count; ++i) {
            if (data[i] == '\0') {
                fields.emplace_back();
            } else {
                fields.back().push_back(static_cast<char>(data[i]));
            }
        }
        XFree(data);
    }
    std::vector<std::string> layouts(1);
    if (fields.size() > 2) {
        for (char c : fields[2]) {
            if (c == ',') {
                layouts.emplace_back();
            } else {
                layouts.back().push_back(c);
            }
        }
    }
    const auto group = static_cast<std::size_t>(state.group);
    std::printf("%s\n", group < layouts.size() ? layouts[group].c_str() : "?");
    XCloseDisplay(display);
    return 0;
}
