#!/usr/bin/python3
"""Looks at the running window from outside, the way assistive technology and the window
system see it, for the window smoke test.

  probe.py wait-item APP TEXT SECONDS   wait until the page of APP shows a list item TEXT
  probe.py wait-text APP TEXT SECONDS   wait until anything in APP reads exactly TEXT
  probe.py where APP ROLE NAME          print the screen position (x y) of the middle of a node
  probe.py menu APP                     print the items of the menus APP shows, one a line
  probe.py press APP NAME [WITHIN]      press the page's button or tab whose accessible name is NAME (the
                                        first inside the landmark WITHIN when given)
  probe.py choose APP TEXT              select the page's radio button whose name starts with TEXT
  probe.py close WINDOW_ID              ask the window to close (WM_DELETE_WINDOW)
  probe.py icon WINDOW_ID FILE          the window's icon holds FILE's 32x32 RGBA pixels
  probe.py stored FILE KEY              print a value of the web view's local storage
  probe.py grab X Y WIDTH HEIGHT FILE   write that rectangle of the screen as it is shown to FILE (PNG)
  probe.py grab-lines                   the same for every line "X Y WIDTH HEIGHT FILE" read from the
                                        standard input, answering "done" for each
"""
import sqlite3
import struct
import sys
import time
import zlib


def atspi():
    import gi
    gi.require_version('Atspi', '2.0')
    from gi.repository import Atspi
    return Atspi


def nodes(app_name):
    """Every node of the accessibility tree of the application APP, parents first."""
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
                yield node
                stack.extend(node.get_child_at_index(k) for k in range(node.get_child_count()))
            except Exception:
                continue


def find(app_name, match):
    for node in nodes(app_name):
        try:
            if match(node):
                return node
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


def node_text(node):
    try:
        return atspi().Text.get_text(node, 0, -1) or ''
    except Exception:
        return ''


def wait_text(app_name, text, seconds):
    deadline = time.monotonic() + float(seconds)
    while True:
        if find(app_name, lambda n: n.get_name() == text or node_text(n) == text) is not None:
            return 0
        if time.monotonic() >= deadline:
            break
        time.sleep(0.25)
    print(f'nothing reads {text!r} in {app_name}', file=sys.stderr)
    return 1


def where(app_name, role, name):
    node = find(app_name, lambda n: n.get_role_name() == role and n.get_name() == name)
    if node is None:
        print(f'no {role} {name!r} in {app_name}', file=sys.stderr)
        return 1
    box = node.get_extents(atspi().CoordType.SCREEN)
    print(box.x + box.width // 2, box.y + box.height // 2)
    return 0


def menu(app_name):
    for node in nodes(app_name):
        try:
            if node.get_role_name() == 'menu item' and node.get_name():
                print(node.get_name())
        except Exception:
            continue
    return 0


def press(app_name, name, within=None):
    is_button = lambda n: n.get_role_name() in ('push button', 'page tab') and n.get_name() == name
    if within is not None:
        area = find(app_name, lambda n: n.get_role_name() == 'landmark' and n.get_name() == within)
        node = first_below(area, is_button) if area is not None else None
    else:
        node = find(app_name, is_button)
    if node is None:
        print(f'no button {name!r} in {app_name}', file=sys.stderr)
        return 1
    node.do_action(0)
    return 0


def first_below(area, match):
    """The first node below `area` that `match` accepts, in the page's order."""
    queue = [area]
    while queue:
        node = queue.pop(0)
        try:
            if node is not area and match(node):
                return node
            queue[0:0] = [node.get_child_at_index(k) for k in range(node.get_child_count())]
        except Exception:
            continue
    return None


def choose(app_name, text):
    node = find(app_name, lambda n: n.get_role_name() == 'radio button' and n.get_name().startswith(text))
    if node is None:
        print(f'no radio button {text!r} in {app_name}', file=sys.stderr)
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


def grab(x, y, width, height, path, screen=None):
    """What the X server shows in the rectangle, the pixels a person sees, as an RGB PNG."""
    from Xlib import X, display
    width, height = int(width), int(height)
    screen = screen or display.Display().screen()
    image = screen.root.get_image(int(x), int(y), width, height, X.ZPixmap, 0xFFFFFFFF)
    # A 24-bit screen hands out B, G, R, pad for every pixel.
    bgrx = image.data
    rows = []
    for row in range(height):
        line = bytearray(width * 3)
        start = row * width * 4
        line[0::3] = bgrx[start + 2:start + width * 4:4]
        line[1::3] = bgrx[start + 1:start + width * 4:4]
        line[2::3] = bgrx[start:start + width * 4:4]
        rows.append(b'\0' + bytes(line))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    header = struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
                chunk(b'IDAT', zlib.compress(b''.join(rows), 1)) + chunk(b'IEND', b''))
    return 0


def grab_lines():
    """One connection to the display for many grabs: starting Python is what costs."""
    from Xlib import display
    screen = display.Display().screen()
    for line in sys.stdin:
        x, y, width, height, path = line.rstrip('\n').split(' ', 4)
        grab(x, y, width, height, path, screen)
        print('done', flush=True)
    return 0


def main(argv):
    commands = {'wait-item': wait_item, 'wait-text': wait_text, 'where': where, 'menu': menu,
                'press': press, 'choose': choose, 'close': close, 'icon': icon, 'stored': stored, 'grab': grab,
                'grab-lines': grab_lines}
    if len(argv) < 2 or argv[1] not in commands:
        print(__doc__, file=sys.stderr)
        return 2
    return commands[argv[1]](*argv[2:])


if __name__ == '__main__':
    sys.exit(main(sys.argv))
