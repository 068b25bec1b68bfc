// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Prints each startup-notification message sent to the X server's root window on a line of
// its own, as «remove: ID=…»; the first line, «listening», says it is ready.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <string>

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
    XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
    XSync(display, False);
    std::printf("listening\n");
    std::fflush(stdout);
    std::string message;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ClientMessage || event.xclient.format != 8 ||
            (event.xclient.message_type != begin && event.xclient.message_type != more)) {
            continue;
        }
        if (event.xclient.message_type == begin) {
            message.clear();
        }
        const char* bytes = event.xclient.data.b;
        const std::size_t length = strnlen(bytes, 20);
        message.append(bytes, length);
        if (length < 20) {
            std::printf("%s\n", message.c_str());
            std::fflush(stdout);
            message.clear();
        }
    }
}
