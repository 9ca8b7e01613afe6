// Prints what the X clipboard's owner gives for one target (e.g. image/png) to standard output,
// large transfers (INCR) included. Exits 2 when the owner refuses the target, 3 on a time-out.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>

static int next_event(Display* d, XEvent* ev, int type) {
  for (;;) {
    while (XPending(d)) {
      XNextEvent(d, ev);
      if (ev->type == type) return 1;
    }
    struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return 0;
  }
}

static unsigned long read_property(Display* d, Window w, Atom prop, Atom* type, int print) {
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = NULL;
  if (XGetWindowProperty(d, w, prop, 0, LONG_MAX / 4, True, AnyPropertyType, type, &format, &count, &after, &data) !=
      Success)
    return 0;
  if (print && format == 8) fwrite(data, 1, count, stdout);
  if (data) XFree(data);
  return count;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: x_clipboard TARGET\n");
    return 1;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) return 1;
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d, w, PropertyChangeMask);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom target = XInternAtom(d, argv[1], False);
  const Atom prop = XInternAtom(d, "QM_CLIPBOARD", False);
  const Atom incr = XInternAtom(d, "INCR", False);
  XConvertSelection(d, clipboard, target, prop, w, CurrentTime);
  XEvent ev;
  if (!next_event(d, &ev, SelectionNotify)) return 3;
  if (ev.xselection.property == None) return 2;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = NULL;
  XGetWindowProperty(d, w, prop, 0, 0, False, AnyPropertyType, &type, &format, &count, &after, &data);
  if (data) XFree(data);
  if (type != incr) {
    read_property(d, w, prop, &type, 1);
    return 0;
  }
  // Deleting the INCR property asks for the first piece; an empty piece ends the transfer.
  XDeleteProperty(d, w, prop);
  XFlush(d);
  for (;;) {
    do {
      if (!next_event(d, &ev, PropertyNotify)) return 3;
    } while (ev.xproperty.atom != prop || ev.xproperty.state != PropertyNewValue);
    if (read_property(d, w, prop, &type, 1) == 0) break;
    XFlush(d);
  }
  XCloseDisplay(d);
  return 0;
}
