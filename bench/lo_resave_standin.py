#!/usr/bin/python3
"""Stand-in for tests/interop/lo_peer.py while that is not in the tree, for bench.sh only.

  lo_resave_standin.py resave IN OUT
Starts a headless LibreOffice (profile in BENCH_LO_PROFILE, or a fresh temporary one), opens IN
with the password in LO_PEER_PASSWORD, stores it as OUT ("MS Excel 97", same password), quits.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException

SOFFICE = "/usr/lib/libreoffice/program/soffice"


def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def main(argv):
    if len(argv) != 4 or argv[1] != "resave":
        sys.stderr.write("uso: lo_resave_standin.py resave IN OUT\n")
        return 2
    src, dst = os.path.abspath(argv[2]), os.path.abspath(argv[3])
    password = os.environ.get("LO_PEER_PASSWORD", "")
    tmp = tempfile.mkdtemp(prefix="bench_lo_")
    profile = os.environ.get("BENCH_LO_PROFILE") or os.path.join(tmp, "profile")
    pipe = "bench_lo_%d" % os.getpid()
    env = dict(os.environ, SAL_USE_VCLPLUGIN="svp")
    proc = subprocess.Popen([SOFFICE, "--headless", "--invisible", "--nologo", "--norestore", "--nodefault",
                             "--nolockcheck", "-env:UserInstallation=" + uno.systemPathToFileUrl(profile),
                             "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % pipe],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    desktop = None
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.time() + 120
        while True:
            try:
                ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except NoConnectException:
                if proc.poll() is not None or time.time() > deadline:
                    sys.stderr.write("soffice did not start\n")
                    return 1
                time.sleep(0.05)
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(src), "_blank", 0,
                                           (prop("Hidden", True), prop("Password", password)))
        if doc is None:
            sys.stderr.write("LibreOffice could not open the file\n")
            return 1
        doc.storeToURL(uno.systemPathToFileUrl(dst),
                       (prop("FilterName", "MS Excel 97"), prop("Password", password), prop("Overwrite", True)))
        doc.close(True)
        return 0
    finally:
        if desktop is not None:
            try:
                desktop.terminate()
            except Exception:
                pass  # the bridge goes down with the office
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
