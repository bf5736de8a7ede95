// Starts a program and watches its window from the X server's side, for bench/idle/measure.py.
//
//   watch_window TITLE SECONDS PROGRAM [ARGUMENT...]
//
// Prints one line once the program's top-level window titled TITLE is mapped and its content
// has been drawn: "pid=P map_ms=M paint_ms=D", the times counted from just before the program
// was started. "Drawn" is the first moment the window holds more than a few colours, which a
// page shows only once its text is laid out (a page still loading is one flat colour). Then it
// waits until its standard input closes and ends the program (SIGTERM, SIGKILL after 5 s).
// Exits with 1 when the window is not drawn within SECONDS, or the program ends first.
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int title_is(Display* display, Window window, const char* title) {
  int same = 0;
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, rest;
  unsigned char* data = NULL;
  if (XGetWindowProperty(display, window, net_name, 0, 256, False, utf8, &type, &format, &count,
                         &rest, &data) == Success &&
      data != NULL) {
    same = strcmp((const char*)data, title) == 0;
    XFree(data);
    if (same) return 1;
  }
  char* name = NULL;
  if (XFetchName(display, window, &name) && name != NULL) {
    same = strcmp(name, title) == 0;
    XFree(name);
  }
  return same;
}

// More than a handful of distinct colours among a grid of samples: text has been drawn.
static int drawn(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
    return 0;
  XImage* image =
      XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == NULL) return 0;
  unsigned long seen[16];
  int kinds = 0;
  for (int y = 0; y < attributes.height && kinds < 16; y += 2) {
    for (int x = 0; x < attributes.width && kinds < 16; x += 2) {
      unsigned long pixel = XGetPixel(image, x, y);
      int known = 0;
      for (int k = 0; k < kinds; ++k) known |= seen[k] == pixel;
      if (!known) seen[kinds++] = pixel;
    }
  }
  XDestroyImage(image);
  return kinds >= 8;
}

static int ignore_errors(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

static void end_program(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, NULL, WNOHANG) == pid) return;
    usleep(50000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, NULL, 0);
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: watch_window TITLE SECONDS PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const char* title = argv[1];
  const double limit = atof(argv[2]) * 1e3;
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "watch_window: no display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const double started = now_ms();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(STDERR_FILENO, STDOUT_FILENO);  // our standard output carries only the one line
    execvp(argv[3], argv + 3);
    perror("watch_window: exec");
    _exit(127);
  }

  Window window = None;
  double mapped = 0, painted = 0;
  while (painted == 0) {
    if (now_ms() - started > limit || waitpid(pid, NULL, WNOHANG) == pid) {
      fprintf(stderr, "watch_window: no drawn window titled %s\n", title);
      if (waitpid(pid, NULL, WNOHANG) == 0) end_program(pid);
      return 1;
    }
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && window == None && !event.xmap.override_redirect &&
          title_is(display, event.xmap.window, title)) {
        window = event.xmap.window;
        mapped = now_ms() - started;
      }
    }
    if (window != None && drawn(display, window)) {
      painted = now_ms() - started;
      break;
    }
    struct pollfd wait = {ConnectionNumber(display), POLLIN, 0};
    poll(&wait, 1, window == None ? 5 : 20);
  }
  printf("pid=%d map_ms=%.1f paint_ms=%.1f\n", (int)pid, mapped, painted);
  fflush(stdout);

  char buffer[256];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  end_program(pid);
  return 0;
}
