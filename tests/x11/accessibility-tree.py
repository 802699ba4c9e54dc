#!/usr/bin/python3
"""The demo's windows as a screen reader finds them: the AT-SPI tree.

Run inside a private D-Bus session (dbus-run-session) on an X server with a
window manager (accessibility-tree.sh sets both up). The session bus starts
the AT-SPI bus (at-spi2-core's at-spi-bus-launcher) on its first use, and
that bus its registry. Starts quorrel-demo with its accessibility always on,
opens each of its windows and dialogs as a person would (real clicks through
the X server at the places the tree gives), and lists for each the controls
the keyboard can reach. A
control fails when a reader would have nothing to say for it: no name, a name
of punctuation alone ("<"), or, for a drop-down list, a name that is only its
current item, or one named by its label whose list selects no one row as
the item shown. A picture fails without a text alternative.

    accessibility-tree.py DEMO_BINARY

Exits 0 when every window passed, 1 when any control failed, 2 when it could
not run (a window did not appear within its bound).
"""

import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# Upper bounds of the waits, in seconds. Each wait ends as soon as what it
# waits for is seen; the bounds only matter on a failure, so they are generous
# enough for a machine busy with other tests.
BusWait = 30
WindowWait = 30
PollInterval = 0.05

MainTitlePrefix = "QUORREL ver"


class CouldNotRun(Exception):
    pass


def wait_for(what, find, bound=WindowWait):
    """Polls find() until it gives something other than None; that is returned."""
    deadline = time.monotonic() + bound
    while True:
        found = find()
        if found is not None:
            return found
        if time.monotonic() > deadline:
            raise CouldNotRun(f"{what} did not come within {bound} s")
        time.sleep(PollInterval)


def children(node):
    try:
        count = node.get_child_count()
    except gi.repository.GLib.Error:
        return []
    found = []
    for index in range(count):
        try:
            child = node.get_child_at_index(index)
        except gi.repository.GLib.Error:
            continue
        if child is not None:
            found.append(child)
    return found


def states(node):
    return node.get_state_set()


def showing(node):
    state = states(node)
    return state.contains(Atspi.StateType.SHOWING) and state.contains(Atspi.StateType.VISIBLE)


def role(node):
    return node.get_role()


def describe(node):
    return f"{node.get_role_name()} \"{node.get_name()}\""


# --- the application and its windows -----------------------------------------


def application(pid):
    desktop = Atspi.get_desktop(0)
    desktop.clear_cache()
    for app in children(desktop):
        try:
            if app.get_process_id() == pid:
                return app
        except gi.repository.GLib.Error:
            continue
    return None


def top_windows(app):
    app.clear_cache()
    return [window for window in children(app) if showing(window)]


def window_named(app, test):
    for window in top_windows(app):
        if test(window.get_name()):
            return window
    return None


def window_gone(app, window_name):
    return None if window_named(app, lambda name: name == window_name) else True


# --- what a reader says -----------------------------------------------------


def rows(node):
    """The rows of the list a drop-down list opens."""
    return [row for rows in children(node) for row in children(rows)]


def fault(node):
    """Why a reader would have nothing to say for this control, or None."""
    name = (node.get_name() or "").strip()
    if not name:
        return "no name"
    if not any(character.isalnum() for character in name):
        return f"a name of punctuation alone, \"{name}\""
    if role(node) == Atspi.Role.COMBO_BOX:
        items = rows(node)
        # Named by one of its items, it says which item it shows, never what it is.
        if name in [(item.get_name() or "").strip() for item in items]:
            return f"named by its current item \"{name}\""
        # Named by its label, the item it shows is the selected row.
        selected = [item for item in items if states(item).contains(Atspi.StateType.SELECTED)]
        if items and len(selected) != 1:
            return f"{len(selected)} selected rows of {len(items)}: a reader cannot tell which item it shows"
    return None


def is_panel(node):
    """A panel sits in the main window as a dialog of its own, without a frame."""
    return role(node) in (Atspi.Role.DIALOG, Atspi.Role.FRAME, Atspi.Role.WINDOW)


def walk(node, controls, pictures, stop_at_panels):
    for child in children(node):
        if not showing(child):
            continue
        if stop_at_panels and is_panel(child):
            continue
        child_role = role(child)
        if states(child).contains(Atspi.StateType.FOCUSABLE):
            controls.append(child)
            # A list's rows are the list's own; the list is what takes the focus.
            if child_role == Atspi.Role.COMBO_BOX:
                continue
        if child_role in (Atspi.Role.IMAGE, Atspi.Role.ICON):
            pictures.append(child)
        walk(child, controls, pictures, stop_at_panels)


class Report:
    def __init__(self):
        self.failed = 0
        self.lines = []

    def check(self, what, node, stop_at_panels=False):
        controls, pictures = [], []
        node.clear_cache()
        walk(node, controls, pictures, stop_at_panels)
        faults = [(control, fault(control)) for control in controls]
        faults = [(control, why) for control, why in faults if why]
        unnamed_pictures = [picture for picture in pictures if not (picture.get_name() or "").strip()]
        print(f"{what}: {len(controls)} focusable controls, {len(faults)} without a meaningful name"
              + (f"; {len(pictures)} pictures, {len(unnamed_pictures)} without a text alternative" if pictures else ""))
        faults += [(picture, "a picture without a text alternative") for picture in unnamed_pictures]
        for control in controls:
            shown = ""
            if role(control) == Atspi.Role.COMBO_BOX:
                shown = " showing " + ", ".join(f"\"{item.get_name()}\"" for item in rows(control)
                                                if states(item).contains(Atspi.StateType.SELECTED))
            print(f"    {describe(control)}" + (f" [{control.get_description()}]"
                                                  if control.get_description() else "") + shown)
        for control, why in faults:
            print(f"  FAILED: {what}: {describe(control)}: {why}")
        self.failed += len(faults)
        if not controls:
            print(f"  FAILED: {what}: no focusable control found; the walk saw nothing")
            self.failed += 1


# --- acting as a person would --------------------------------------------------


def centre(node):
    extents = node.get_extents(Atspi.CoordType.SCREEN)
    return extents.x + extents.width // 2, extents.y + extents.height // 2


def click(node, button=1):
    x, y = centre(node)
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button)], check=True)


def find(node, test):
    """The first showing descendant for which test holds."""
    for child in children(node):
        if not showing(child):
            continue
        if test(child):
            return child
        found = find(child, test)
        if found is not None:
            return found
    return None


def button(node, name):
    # A button that stays pressed while checked is a check box to AT-SPI.
    buttons = (Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON, Atspi.Role.CHECK_BOX)
    return find(node, lambda child: role(child) in buttons and child.get_name() == name)


def current_panel(main):
    """The panel the main window shows."""
    main.clear_cache()
    return next((child for child in children(main) if showing(child) and is_panel(child)), None)


def showing_panel(main, marker):
    """The main window's panel that shows the button named marker."""
    main.clear_cache()
    for child in children(main):
        if showing(child) and is_panel(child) and button(child, marker) is not None:
            return child
    return None


def open_panel(main, caption, marker):
    click(wait_for(f"the {caption} button", lambda: button(main, caption)))
    return wait_for(f"the {caption} panel", lambda: showing_panel(main, marker))


def visible_windows(pid):
    found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), ""],
                           capture_output=True, text=True)
    return len(found.stdout.split())


def from_context_menu(app, pid, main, downs, title):
    """Opens the main window's context menu on its Status button and chooses
    the item downs rows down with the keyboard. A menu is a pop-up, which
    the tree leaves out; it counts as open once the X server shows one more
    window of the program."""
    before = visible_windows(pid)
    click(button(main, "Status"), button=3)
    wait_for("the context menu", lambda: True if visible_windows(pid) > before else None)
    subprocess.run(["xdotool", "key", "--clearmodifiers"] + ["Down"] * downs + ["Return"], check=True)
    return wait_for(f"the \"{title}\" window", lambda: window_named(app, lambda name: name == title))


def close_with(app, window, caption):
    title = window.get_name()
    click(wait_for(f"the \"{caption}\" button of \"{title}\"", lambda: button(window, caption)))
    wait_for(f"\"{title}\" to close", lambda: window_gone(app, title))


def run(demo, report):
    environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    program = subprocess.Popen([demo], env=environment)
    try:
        app = wait_for("the demo in the accessibility tree", lambda: application(program.pid), BusWait)
        main = wait_for("the main window, connected",
                        lambda: window_named(app, lambda name: name.startswith(MainTitlePrefix)))
        device = wait_for("the \"Simulated device\" window",
                          lambda: window_named(app, lambda name: name == "Simulated device"))

        report.check("main window (its top part)", main, stop_at_panels=True)
        report.check("Status panel", wait_for("the Status panel", lambda: current_panel(main)))

        settings = open_panel(main, "Settings", "Load factory default parameters")
        report.check("Settings panel", settings)
        click(button(settings, "Load factory default parameters"))
        question = wait_for("the load-defaults question",
                            lambda: window_named(app, lambda name: name == app.get_name()))
        report.check("load-defaults question", question)
        close_with(app, question, "Cancel")

        script = open_panel(main, "Script", "Start script")
        report.check("Script panel", script)
        click(button(script, "Sleep"))
        sleep = wait_for("the sleep dialog", lambda: window_named(app, lambda name: name == "Sleep"))
        report.check("sleep dialog", sleep)
        close_with(app, sleep, "Cancel")

        about = from_context_menu(app, program.pid, main, 1, "About Quorrel")
        report.check("About box", about)
        close_with(app, about, "OK")

        history = from_context_menu(app, program.pid, main, 2, "Voltage history")
        report.check("voltage history", history)

        report.check("\"Simulated device\" window", device)
    finally:
        program.terminate()
        try:
            program.wait(timeout=WindowWait)
        except subprocess.TimeoutExpired:
            program.kill()


def main():
    if len(sys.argv) != 2:
        print("usage: accessibility-tree.py DEMO_BINARY", file=sys.stderr)
        return 2
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ or "DISPLAY" not in os.environ:
        print("accessibility-tree.py: needs a session bus and an X display (run accessibility-tree.sh)",
              file=sys.stderr)
        return 2
    report = Report()
    try:
        Atspi.init()
        run(sys.argv[1], report)
    except CouldNotRun as error:
        print(f"accessibility-tree.py: {error}", file=sys.stderr)
        return 2
    print("every control and picture named" if report.failed == 0
          else f"{report.failed} controls and pictures without a meaningful name")
    return 0 if report.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
