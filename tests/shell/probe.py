#!/usr/bin/python3
"""Looks at the running window from outside, the way assistive technology and the window
system see it, for the window smoke test.

  probe.py wait-item APP TEXT SECONDS   wait until the page of APP shows a list item TEXT
  probe.py press APP NAME               press the page's button whose accessible name is NAME
  probe.py close WINDOW_ID              ask the window to close (WM_DELETE_WINDOW)
  probe.py icon WINDOW_ID FILE          the window's icon holds FILE's 32x32 RGBA pixels
  probe.py stored FILE KEY              print a value of the web view's local storage
"""
import sqlite3
import sys
import time


def atspi():
    import gi
    gi.require_version('Atspi', '2.0')
    from gi.repository import Atspi
    return Atspi


def find(app_name, match):
    Atspi = atspi()
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_name() != app_name:
            continue
        stack = [app]
        while stack:
            node = stack.pop()
            try:
                if match(node):
                    return node
                stack.extend(node.get_child_at_index(k) for k in range(node.get_child_count()))
            except Exception:
                continue
    return None


def wait_item(app_name, text, seconds):
    deadline = time.monotonic() + float(seconds)
    while time.monotonic() < deadline:
        node = find(app_name, lambda n: n.get_role_name() == 'list item' and n.get_name() == text)
        if node is not None:
            return 0
        time.sleep(0.5)
    print(f'no list item {text!r} in {app_name}', file=sys.stderr)
    return 1


def press(app_name, name):
    node = find(app_name, lambda n: n.get_role_name() == 'push button' and n.get_name() == name)
    if node is None:
        print(f'no button {name!r} in {app_name}', file=sys.stderr)
        return 1
    node.do_action(0)
    return 0


def close(window_id):
    from Xlib import X, display, protocol
    d = display.Display()
    window = d.create_resource_object('window', int(window_id, 0))
    protocols = d.intern_atom('WM_PROTOCOLS')
    delete = d.intern_atom('WM_DELETE_WINDOW')
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event)
    d.flush()
    return 0


def icon(window_id, rgba_path):
    """The window's _NET_WM_ICON holds a 32 by 32 image with exactly the pixels of the file."""
    from Xlib import display
    d = display.Display()
    window = d.create_resource_object('window', int(window_id, 0))
    prop = window.get_full_property(d.intern_atom('_NET_WM_ICON'), 0)
    if prop is None:
        print('no _NET_WM_ICON', file=sys.stderr)
        return 1
    with open(rgba_path, 'rb') as f:
        raw = f.read()
    # The property stores ARGB words; the file stores R, G, B, A bytes.
    wanted = [(raw[i + 3] << 24) | (raw[i] << 16) | (raw[i + 1] << 8) | raw[i + 2]
              for i in range(0, len(raw), 4)]
    words, at = list(prop.value), 0
    while at + 2 <= len(words):
        width, height = words[at], words[at + 1]
        image = words[at + 2:at + 2 + width * height]
        if (width, height) == (32, 32) and [w & 0xFFFFFFFF for w in image] == wanted:
            return 0
        at += 2 + width * height
    print('no 32x32 image with the embedded pixels', file=sys.stderr)
    return 1


def stored(path, key):
    with sqlite3.connect(f'file:{path}?mode=ro', uri=True) as db:
        row = db.execute('SELECT value FROM ItemTable WHERE key = ?', (key,)).fetchone()
    if row is None:
        return 1
    value = row[0]
    print(value.decode('utf-16-le') if isinstance(value, bytes) else value)
    return 0


def main(argv):
    commands = {'wait-item': wait_item, 'press': press, 'close': close, 'icon': icon, 'stored': stored}
    if len(argv) < 2 or argv[1] not in commands:
        print(__doc__, file=sys.stderr)
        return 2
    return commands[argv[1]](*argv[2:])


if __name__ == '__main__':
    sys.exit(main(sys.argv))
