/* Hides a program's windows as a window manager does when the user
 * minimises it: each of its viewable top-level windows is unmapped, and the
 * program is told that it is no longer in sight.
 *
 *   hide-window PID
 *
 * bench/compare.py uses it to measure what playing costs with the window
 * out of sight. The windows are found by their _NET_WM_PID among the root
 * window's children (Xvfb runs no window manager to reparent them). Exits
 * 1 if the program has no window in sight.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

static long window_pid(Display *display, Window window, Atom pid_atom)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    long pid = 0;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success && data) {
        if (type == XA_CARDINAL && format == 32 && count == 1)
            pid = *(long *)data;
        XFree(data);
    }
    return pid;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s PID\n", argv[0]);
        return 2;
    }
    const long pid = strtol(argv[1], NULL, 10);
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 2;
    }
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Window root, parent, *children = NULL;
    unsigned int count = 0, hidden = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (window_pid(display, children[i], pid_atom) == pid &&
            XGetWindowAttributes(display, children[i], &attributes) && !attributes.override_redirect &&
            attributes.map_state == IsViewable) {
            XUnmapWindow(display, children[i]);
            ++hidden;
        }
    }
    if (children)
        XFree(children);
    XSync(display, False);
    XCloseDisplay(display);
    return hidden ? 0 : 1;
}
