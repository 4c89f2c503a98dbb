#!/usr/bin/python3
"""Reads the program's windows through the desktop's accessibility bus, as a screen reader does.

Started by tests/support/atspi-endtoend.sh with the bus up and the program running; drives a search
with accessibility actions and key presses only and checks the names a reader hears. Exit
status 0: the names are right; 1: a name is wrong or missing; 77: the program never showed up
on the bus (skipped, not passed).
"""
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

warnings.simplefilter("ignore", DeprecationWarning)

SKIP = 77


def walk(node, depth=0):
    if node is None or depth > 30:
        return
    yield node
    try:
        count = node.get_child_count()
    except Exception:
        return
    for i in range(min(count, 400)):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def name(node):
    try:
        return node.get_name() or ""
    except Exception:
        return ""


def role(node):
    try:
        return node.get_role_name()
    except Exception:
        return ""


def wait_for(what, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = what()
        if found is not None:
            return found
        time.sleep(0.2)
    return None


def application():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and name(app) in ("Tallowmere", "vexholm"):
            return app
    return None


def window_named(app, predicate):
    def find():
        for i in range(app.get_child_count()):
            window = app.get_child_at_index(i)
            if window is not None and predicate(name(window)):
                return window
        return None
    return find


def find(node, predicate):
    for element in walk(node):
        if predicate(element):
            return element
    return None


def press(element):
    actions = element.get_action_iface()
    for i in range(actions.get_n_actions()):
        if actions.get_action_name(i) in ("Press", "press", "click"):
            return actions.do_action(i)
    return actions.do_action(0)


failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)
    else:
        print("ok:", message)


def main():
    app = wait_for(application, float(sys.argv[1]) if len(sys.argv) > 1 else 20.0)
    if app is None:
        print("SKIP: the program did not register on the accessibility bus")
        return SKIP

    main_window = wait_for(window_named(app, lambda n: n == "Tallowmere"))
    expect(main_window is not None, "the main window is named Tallowmere")
    if main_window is None:
        return 1
    field = find(main_window, lambda e: role(e) == "text" and name(e) == "Surname, Name")
    expect(field is not None, "the name field is named by its label")
    country = find(main_window, lambda e: role(e) == "text" and name(e) == "Country")
    expect(country is not None, "the country's edit field is named")
    search = find(main_window, lambda e: role(e) == "push button" and name(e) == "Search")
    expect(search is not None, "the Search button is named")
    if field is None or search is None:
        return 1
    field.get_editable_text_iface().set_text_contents("kovalenko")
    press(search)

    # The service's certificate is its own: the prompt says what it is about.
    prompt = wait_for(window_named(app, lambda n: n == "Untrusted Certificate"))
    expect(prompt is not None, "the certificate prompt is titled Untrusted Certificate")
    if prompt is None:
        return 1
    yes = find(prompt, lambda e: role(e) == "push button" and name(e).replace("&", "") == "Yes")
    expect(yes is not None, "the prompt's Yes button is named")
    if yes is None:
        return 1
    press(yes)

    results = wait_for(window_named(app, lambda n: "kovalenko" in n and "hits" in n))
    expect(results is not None, "the result window is named after the search and its hits")
    if results is None:
        return 1
    table = find(results, lambda e: role(e) == "table" and name(e) == "Search results")
    expect(table is not None, "the result table is named Search results")
    filter_field = find(results, lambda e: role(e) == "text" and name(e).startswith("Filter"))
    expect(filter_field is not None, "the filter is named by its label")
    if table is None:
        return 1
    photo = wait_for(lambda: find(table, lambda e: role(e) == "table cell"
                                  and name(e).startswith("Photo")), 20)
    expect(photo is not None, "the Photo cells say what they show")

    # Tab from the filter into the rows and Return on the first: its details. Keys go where the
    # X focus is, and without a window manager nothing puts it on the new window: xdotool does,
    # as a window manager would when the user picks the window.
    subprocess.run(["xdotool", "search", "--name", "hits", "windowfocus", "--sync"], check=False)
    def focused(element):  # the element, or a cell of it, has the focus
        return lambda: find(element, lambda e: e.get_state_set().contains(Atspi.StateType.FOCUSED))
    expect(wait_for(focused(filter_field), 10) is not None, "the result window opens on its filter")
    Atspi.generate_keyboard_event(0xFF09, None, Atspi.KeySynthType.SYM)  # Tab
    expect(wait_for(focused(table), 10) is not None, "Tab goes from the filter to the rows")
    Atspi.generate_keyboard_event(0xFF0D, None, Atspi.KeySynthType.SYM)  # Return
    details = wait_for(window_named(app, lambda n: n == "Suspect Details"), 20)
    expect(details is not None, "the details dialog is named Suspect Details")
    if details is not None:
        record = find(details, lambda e: role(e) == "text" and name(e) == "Name")
        expect(record is not None, "the details' name field is named")
        link = find(details, lambda e: role(e) == "link")
        expect(link is not None and name(link).startswith("https://"),
               "the record's page is a link named by its address")
        tile = wait_for(lambda: find(details, lambda e: role(e) == "list item"
                                     and " of " in name(e)), 10)
        expect(tile is not None, "the photo strip's tiles are numbered")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
