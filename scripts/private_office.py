"""A private headless LibreOffice for the project's scripts (run them with
Debian's /usr/bin/python3, which has the uno module).

The office gets its own profile in a temporary folder and a pipe with an
unguessable name, never a TCP port. It is started as soffice.bin rather than
through its launcher, in its own session and with a parent-death signal, so
that it dies with the script even when the script is killed; close() ends it
and removes the profile and the sockets of its pipes, which a killed office
leaves in /tmp.
"""

import ctypes
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import uuid

sys.path.append("/usr/lib/libreoffice/program")
import uno  # noqa: E402
from com.sun.star.beans import PropertyValue  # noqa: E402
from com.sun.star.connection import NoConnectException  # noqa: E402

OFFICE = "/usr/lib/libreoffice/program/soffice.bin"
RESTART_REQUESTED = 81  # the office's exit code after it made a new profile
START_SECONDS = 60


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def pipe_sockets(pid):
    """The paths of the office pipes' sockets that the process holds."""
    inodes = set()
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
        with open("/proc/net/unix") as table:
            next(table)  # header
            rows = [line.split() for line in table]
    except (OSError, StopIteration):
        return set()
    return {row[7] for row in rows
            if len(row) >= 8 and row[6] in inodes and row[7].startswith("/tmp/OSL_PIPE_")}


def remove_sockets(paths):
    for path in paths:
        try:
            info = os.lstat(path)
            if stat.S_ISSOCK(info.st_mode) and info.st_uid == os.geteuid():
                os.unlink(path)
        except OSError:
            pass


def die_with_parent():
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class PrivateOffice:
    def __init__(self, prefix="planogram-office-", env=None, home=None):
        # A home given by the caller is the caller's to remove.
        self.owns_home = home is None
        self.home = tempfile.mkdtemp(prefix=prefix) if home is None else home
        self.pipe = "planogram" + uuid.uuid4().hex
        self.env = env
        self.process = self.start()
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.time() + START_SECONDS
        while True:
            try:
                context = resolver.resolve(
                    "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe)
                break
            except NoConnectException:
                status = self.process.poll()
                if status == RESTART_REQUESTED:  # a new profile was made
                    self.process = self.start()
                elif time.time() > deadline or status is not None:
                    self.close()
                    raise RuntimeError("LibreOffice did not start")
                time.sleep(0.1)
        self.desktop = context.ServiceManager.createInstanceWithContext(
            "com.sun.star.frame.Desktop", context)

    def start(self):
        return subprocess.Popen(
            [OFFICE, "--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
             "--nolockcheck", "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe,
             "-env:UserInstallation=" + uno.systemPathToFileUrl(os.path.join(self.home, "profile"))],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
            preexec_fn=die_with_parent, env=self.env)

    def close(self):
        # Stopped first, so that it makes no new pipe while its sockets are noted.
        sockets = {"/tmp/OSL_PIPE_%d_%s" % (os.geteuid(), self.pipe)}
        try:
            os.killpg(self.process.pid, signal.SIGSTOP)
            sockets |= pipe_sockets(self.process.pid)
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        remove_sockets(sockets)
        if self.owns_home:
            shutil.rmtree(self.home, ignore_errors=True)

    def new(self):
        return self.desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0,
                                                 (prop("Hidden", True),))

    def load(self, path):
        doc = self.desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)),
                                                "_blank", 0, (prop("Hidden", True),))
        if doc is None:
            raise RuntimeError("cannot load " + path)
        return doc
