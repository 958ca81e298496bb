#!/usr/bin/python3
"""What an assistive tool does with the program, through AT-SPI.

    atspi_tool.py walk <pid>
        Reads the whole accessibility tree of the program whose process id
        is <pid>, its pages' content included (each web process answers for
        its own page), and prints one line per element: "<role>: <name>".
    atspi_tool.py press <pid> <role> <name>
        Carries out the first action ("click", "press") of the first element
        of that role and name, and prints "pressed".
    atspi_tool.py select <pid> <table name> <cell name>
        Selects the row of the table whose cell is named so (a file in the
        chooser's list), and prints "selected".

Every request gives its answerer 5 seconds: one that does not answer by
then is taken for a process that cannot answer (it is blocked), and the
tool prints "no answer: ..." and exits with 3.  The program must have shown
its window (its accessible application is looked for for 10 seconds);
exit code 4 when it has not, 5 when the element is not there.
"""
import sys
import time

import pyatspi
from gi.repository import GLib

TIMEOUT_MS = 5000


def application(pid):
    deadline = time.monotonic() + 10
    while True:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == pid and app.childCount > 0:
                return app
        if time.monotonic() > deadline:
            print("no application of process %d" % pid)
            sys.exit(4)
        time.sleep(0.1)


def elements(node):
    """The node and everything under it, depth first."""
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from elements(child)


def find(app, role, name):
    for node in elements(app):
        if node.getRoleName() == role and node.name == name:
            return node
    print("no %s named %r" % (role, name))
    sys.exit(5)


def main(argv):
    pyatspi.setTimeout(TIMEOUT_MS, TIMEOUT_MS)
    command, pid = argv[1], int(argv[2])
    app = application(pid)
    try:
        if command == "walk":
            for node in elements(app):
                print("%s: %s" % (node.getRoleName(), node.name))
        elif command == "press":
            find(app, argv[3], argv[4]).queryAction().doAction(0)
            print("pressed")
        elif command == "select":
            table = find(app, "table", argv[3])
            for i in range(table.childCount):
                cell = table.getChildAtIndex(i)
                names = [cell.name] + [cell.getChildAtIndex(j).name for j in range(cell.childCount)]
                if argv[4] in names:
                    t = table.queryTable()
                    row = t.getRowAtIndex(i)
                    t.addRowSelection(row)
                    if not t.isRowSelected(row):
                        print("row %d of %r not selected" % (row, argv[3]))
                        sys.exit(5)
                    print("selected")
                    break
            else:
                print("no cell named %r in %r" % (argv[4], argv[3]))
                sys.exit(5)
        else:
            print("unknown command " + command)
            sys.exit(2)
    except GLib.Error as e:
        print("no answer: " + e.message)
        sys.exit(3)
    sys.stdout.flush()


if __name__ == "__main__":
    main(sys.argv)
