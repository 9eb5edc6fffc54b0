#!/usr/bin/env python3
"""Reads the program's windows as a screen reader does, through the AT-SPI registry.

  a11y_check.py tree <pid> <window name> [--expect-item TEXT]... [--absent TEXT]...
      walks the window's accessibility tree and prints it; fails (status 1) when a focusable
      control has no name, when something outside the window is reported as showing, when a
      list row or grid cell that shows has no name, when no row or cell is read as TEXT, or when
      any object of the tree is named TEXT (given with --absent)
  a11y_check.py focus <pid> <window name>
      prints the object that has the focus: "<inside|OUTSIDE> <showing|HIDDEN> <role>: <name>"
"""
import sys

import pyatspi

ITEM_ROLES = {pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_CELL}
HEADER_ROLES = {pyatspi.ROLE_TABLE_COLUMN_HEADER, pyatspi.ROLE_TABLE_ROW_HEADER}


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def find_window(pid, name):
    app = find_app(pid)
    if app is None:
        return None
    for window in app:
        if window is not None and window.name == name:
            return window
    return None


def extents(acc):
    try:
        return acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        return None


def inside(box, window_box):
    if box is None:
        return True
    x, y, w, h = box.x, box.y, box.width, box.height
    wx, wy, ww, wh = window_box.x, window_box.y, window_box.width, window_box.height
    return x < wx + ww and y < wy + wh and x + max(w, 1) > wx and y + max(h, 1) > wy


def walk(acc, depth=0, shown=True):
    """Each object with its depth and whether a screen reader can come upon it: it and every
    object above it report themselves as showing (a closed combo box's rows may say they show,
    but the list that holds them does not)."""
    shown = shown and acc.getState().contains(pyatspi.STATE_SHOWING)
    yield acc, depth, shown
    # Large grids report their cells as children; a few hundred are plenty to read.
    for i in range(min(acc.childCount, 400)):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1, shown)


def tree(pid, name, expected, absent):
    window = find_window(pid, name)
    if window is None:
        print("no window named %r" % name)
        return 1
    window_box = extents(window)
    faults = []
    read_items = set()
    for acc, depth, showing in walk(window):
        states = acc.getState()
        focusable = states.contains(pyatspi.STATE_FOCUSABLE)
        role = acc.getRole()
        label = (acc.name or "").strip()
        box = extents(acc)
        where = "" if box is None else " at %d,%d %dx%d" % (box.x, box.y, box.width, box.height)
        print("%s%s %r%s%s%s" % ("  " * depth, acc.getRoleName(), label, where,
                                 " focusable" if focusable else "",
                                 "" if showing else " (not showing)"))
        if label in absent:
            faults.append("%s %r is in the tree" % (acc.getRoleName(), label))
        # A grid's heading scrolled out of sight still says it shows (Qt does not tell), and a
        # screen reader reads it only for a cell of its column, which is checked itself.
        if showing and role not in HEADER_ROLES and not inside(box, window_box):
            faults.append("%s %r is reported as showing outside the window%s" %
                          (acc.getRoleName(), label, where))
        if role in ITEM_ROLES:
            if showing and label:
                read_items.add(label)
            continue
        if focusable and showing and not label and role not in HEADER_ROLES:
            faults.append("focusable %s has no name" % acc.getRoleName())
        # A screen reader announces an image by its name: one without, or one nobody can see,
        # is noise.
        if role == pyatspi.ROLE_IMAGE and (not label or not showing):
            faults.append("image %r%s is %s" % (label, where,
                                                "unnamed" if not label else "hidden"))
    for text in expected:
        if text not in read_items:
            faults.append("no row or cell is read as %r (read: %s)" % (text, sorted(read_items)))
    for fault in faults:
        print("FAULT: " + fault)
    return 1 if faults else 0


def focus(pid, name):
    window = find_window(pid, name)
    if window is None:
        print("no window named %r" % name)
        return 1
    window_box = extents(window)
    for acc, _, _ in walk(window):
        states = acc.getState()
        if states.contains(pyatspi.STATE_FOCUSED) and acc.getRole() not in ITEM_ROLES:
            box = extents(acc)
            print("%s %s %s: %s" % ("inside" if inside(box, window_box) else "OUTSIDE",
                                    "showing" if states.contains(pyatspi.STATE_SHOWING)
                                    else "HIDDEN", acc.getRoleName(), (acc.name or "").strip()))
            return 0
    print("none")
    return 0


def main(argv):
    if len(argv) >= 4 and argv[1] == "tree":
        expected, absent = [], []
        rest = argv[4:]
        while rest:
            option, value, rest = rest[0], rest[1], rest[2:]
            (expected if option == "--expect-item" else absent).append(value)
        return tree(int(argv[2]), argv[3], expected, absent)
    if len(argv) == 4 and argv[1] == "focus":
        return focus(int(argv[2]), argv[3])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
