"""The user's own LibreOffice for the tests: a second office, with a profile
of its own, that holds workbooks open as a user's office does (its lock file
beside each one).

    user_office.py <profile directory> <workbook>...

Prints "held" once every workbook is open and its lock file is there, then
keeps them open until its standard input ends (the test ended, or died);
then closes them and ends the office.
"""

import ctypes
import os
import signal
import subprocess
import sys
import time
import uuid

import uno
from com.sun.star.beans import PropertyValue

OFFICE = "/usr/lib/libreoffice/program/soffice.bin"
RESTART = 81  # the office asks for a restart after making a new profile


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def die_with_parent():
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    os.setpgrp()


def start(profile, pipe):
    args = [OFFICE, "--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
            "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % pipe,
            "-env:UserInstallation=" + uno.systemPathToFileUrl(profile)]
    office = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    deadline = time.monotonic() + 90
    while time.monotonic() < deadline:
        if office.poll() == RESTART:
            office = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
        elif office.poll() is not None:
            sys.exit("the office ended with %s" % office.returncode)
        try:
            context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
            return office, desktop
        except Exception:
            time.sleep(0.2)
    office.kill()
    sys.exit("the office did not answer")


def lock_of(path):
    return os.path.join(os.path.dirname(path), ".~lock." + os.path.basename(path) + "#")


def main():
    profile, books = sys.argv[1], [os.path.abspath(b) for b in sys.argv[2:]]
    office, desktop = start(profile, "useroffice" + uuid.uuid4().hex)
    documents = []
    try:
        for book in books:
            document = desktop.loadComponentFromURL(uno.systemPathToFileUrl(book), "_blank", 0,
                                                    (prop("Hidden", True),))
            if document is None or not os.path.exists(lock_of(book)):
                sys.exit("not held: " + book)
            documents.append(document)
        print("held", flush=True)
        sys.stdin.read()
        for document in documents:
            document.close(True)
        try:
            desktop.terminate()
        except Exception:
            pass  # the bridge goes with the office
        office.wait(timeout=20)
    finally:
        if office.poll() is None:
            os.killpg(office.pid, signal.SIGKILL)
            office.wait()


if __name__ == "__main__":
    main()
