#!/usr/bin/python3
"""A screen reader's view of the panel through AT-SPI, for the tests.

Waits for the application of the process id given as the first argument on
the accessibility bus, prints its tree (one NODE line per object: role, name and description,
separated by tabs), then READY, then one EVENT line per property change and
showing change it is sent: type, the source's role, name and description.
Runs until it is terminated.
"""
import sys
import time

import pyatspi


def clean(text):
    return (text or "").replace("\t", " ").replace("\n", " ")


def say(*fields):
    print("\t".join(clean(f) for f in fields), flush=True)


def find_application(pid, limit_s=60):
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.get_process_id() == pid:
                return app
        time.sleep(0.2)
    return None


def dump(node):
    say("NODE", node.getRoleName(), node.name, node.description)
    for child in node:
        if child is not None:
            dump(child)


def on_event(event):
    source = event.source
    say("EVENT", event.type, source.getRoleName(), source.name, source.description)


def main():
    app = find_application(int(sys.argv[1]))
    if app is None:
        say("MISSING", sys.argv[1])
        return 1
    pyatspi.Registry.registerEventListener(
        on_event, "object:property-change:accessible-description",
        "object:property-change:accessible-name", "object:state-changed:showing")
    dump(app)
    say("READY")
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
