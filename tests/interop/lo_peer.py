#!/usr/bin/python3
"""LibreOffice Calc, headless, as the peer that checks our workbooks from outside.

Run with Debian's /usr/bin/python3 (it has the `uno` module from python3-uno).
The password comes only from the environment variable LO_PEER_PASSWORD; when it is
unset or empty the file is opened without one.

  lo_peer.py dump FILE        JSON on stdout: what LibreOffice sees in the workbook
  lo_peer.py resave IN OUT    LibreOffice loads IN and stores OUT as "MS Excel 97",
                              with the same password; JSON with the seconds taken
  lo_peer.py contents FILE    JSON on stdout: sheets, cells (formula text and result),
                              merged ranges, notes, pivot tables and names, without
                              formats or views
  lo_peer.py batch            a JSON array of commands on stdin, e.g.
                              [["dump", "a.xls"], ["resave", "a.xls", "b.xls"]];
                              "dump" and "contents" take the file's password as a third
                              element ("" for none) in place of the environment's;
                              one LibreOffice for all of them; JSON array on stdout,
                              one {"exit": N, "result": ... | "error": "..."} each

Exit codes: 0 done, 3 wrong or missing password (the workbook is encrypted and
LibreOffice did not open it with the password given: a damaged encrypted file
shows the same way), 2 another load failure, 1 usage or LibreOffice failure. Each run starts its own soffice on a private
profile and stops it before leaving, on errors too.
"""
import csv
import ctypes
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
import zipfile

import uno
import unohelper
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException
from com.sun.star.task import XInteractionHandler

PROGRAM_DIR = os.environ.get("LO_PEER_PROGRAM_DIR", "/usr/lib/libreoffice/program")
EXIT_OK, EXIT_INTERNAL, EXIT_LOAD, EXIT_PASSWORD = 0, 1, 2, 3
# soffice.bin ends with this code after it has set up a fresh profile: start it again.
RESTART_AFTER_PROFILE_SETUP = 81
# com.sun.star.sheet.CellFlags
CF_VALUE, CF_DATETIME, CF_STRING, CF_FORMULA = 1, 2, 4, 16
# Columns whose whole-column format is always reported.
MIN_FORMAT_COLUMNS = 16
BIFF8_LAST_ROW = 65535


class PeerError(Exception):
    def __init__(self, message, code):
        super().__init__(message)
        self.code = code


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def column_letters(col):
    s = ""
    col += 1
    while col:
        col, r = divmod(col - 1, 26)
        s = chr(ord("A") + r) + s
    return s


def address(col, row):
    return "%s%d" % (column_letters(col), row + 1)


def colour(value):
    # -1 is "automatic" / "no fill"
    if value is None or value < 0:
        return None
    return "#%06X" % (value & 0xFFFFFF)


def _workbook_stream_head(path, limit=4096):
    """The first bytes of the Workbook stream of a compound file, or None when the file is not one.
    Only what is needed to see whether the workbook is encrypted."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 512 or data[:8] != b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1":
        return None
    u16 = lambda o: struct.unpack_from("<H", data, o)[0]
    u32 = lambda o: struct.unpack_from("<I", data, o)[0]
    ssz = 1 << u16(30)
    mini_ssz = 1 << u16(32)
    mini_cutoff = u32(56)

    def sector(n):
        return data[(n + 1) * ssz:(n + 2) * ssz]

    difat = [u32(76 + 4 * k) for k in range(109)]
    nxt, ndifat = u32(68), u32(72)
    while ndifat and nxt < 0xFFFFFFFA:
        sec = sector(nxt)
        difat += [struct.unpack_from("<I", sec, 4 * k)[0] for k in range(ssz // 4 - 1)]
        nxt = struct.unpack_from("<I", sec, ssz - 4)[0]
        ndifat -= 1
    fat = []
    for n in difat[:u32(44)]:
        fat += struct.unpack("<%dI" % (ssz // 4), sector(n))

    def chain(start, table, max_len=1 << 20):
        out = []
        while start < len(table) and start < 0xFFFFFFFA and len(out) < max_len:
            out.append(start)
            start = table[start]
        return out

    directory = b"".join(sector(n) for n in chain(u32(48), fat))
    entries = {}
    root = None
    for k in range(len(directory) // 128):
        e = directory[128 * k:128 * (k + 1)]
        nlen = struct.unpack_from("<H", e, 64)[0]
        name = e[:max(nlen - 2, 0)].decode("utf-16-le", "replace")
        kind, start, size = e[66], struct.unpack_from("<I", e, 116)[0], struct.unpack_from("<I", e, 120)[0]
        if kind == 5:
            root = (start, size)
        elif kind == 2:
            entries[name.lower()] = (start, size)
    found = entries.get("workbook") or entries.get("book")
    if found is None or root is None:
        return None
    start, size = found
    if size < mini_cutoff:
        ministream = b"".join(sector(n) for n in chain(root[0], fat))
        minifat_bytes = b"".join(sector(n) for n in chain(u32(60), fat))
        minifat = struct.unpack("<%dI" % (len(minifat_bytes) // 4), minifat_bytes)
        parts = [ministream[n * mini_ssz:(n + 1) * mini_ssz] for n in chain(start, minifat)]
    else:
        parts = [sector(n) for n in chain(start, fat, max_len=limit // ssz + 1)]
    return b"".join(parts)[:min(size, limit)]


def is_encrypted_workbook(path):
    """True when the BIFF workbook stream carries a FILEPASS record among its first records."""
    try:
        head = _workbook_stream_head(path)
    except (OSError, struct.error, IndexError):
        return False
    if not head:
        return False
    pos = 0
    # FILEPASS follows BOF (and perhaps WRITEPROT) in the globals; stop at the first records
    for _ in range(32):
        if pos + 4 > len(head):
            break
        rtype, rlen = struct.unpack_from("<HH", head, pos)
        if rtype == 0x002F:
            return True
        if rtype == 0x000A:  # EOF
            break
        pos += 4 + rlen
    return False


class PasswordRequests(unohelper.Base, XInteractionHandler):
    """Answers every question LibreOffice asks while loading with "abort", so that a headless
    load never waits on a dialog, and notes whether one was for a password."""

    def __init__(self):
        self.asked_password = False
        self.other = []

    def handle(self, request):
        what = request.getRequest()
        name = what.typeName if hasattr(what, "typeName") else type(what).__name__
        if "PasswordRequest" in name:
            self.asked_password = True
        else:
            self.other.append(name)
        for c in request.getContinuations():
            if c.queryInterface(uno.getTypeByName("com.sun.star.task.XInteractionAbort")) is not None:
                c.select()
                return


try:
    # looked up before any fork: the child only calls it
    _prctl = ctypes.CDLL("libc.so.6", use_errno=True).prctl
except (OSError, AttributeError):
    _prctl = None


def _die_with_parent():
    # soffice must not outlive us, even when we are killed without a chance to clean up
    if _prctl is not None:
        PR_SET_PDEATHSIG = 1
        _prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Office:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="lo_peer_")
        self.proc = None
        self.desktop = None
        self.start_seconds = 0.0
        self.loads = 0

    def _launch(self, pipe):
        cmd = [os.path.join(PROGRAM_DIR, "soffice.bin"), "--headless", "--invisible", "--nologo",
               "--norestore", "--nodefault", "--nolockcheck", "--nofirststartwizard",
               "-env:UserInstallation=" + uno.systemPathToFileUrl(os.path.join(self.dir, "profile")),
               "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % pipe]
        env = dict(os.environ)
        env.setdefault("SAL_USE_VCLPLUGIN", "svp")
        log = open(os.path.join(self.dir, "soffice.log"), "ab")
        try:
            return subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env,
                                    start_new_session=True, preexec_fn=_die_with_parent)
        finally:
            log.close()

    def start(self):
        t0 = time.monotonic()
        pipe = "lo_peer_%d_%s" % (os.getpid(), os.path.basename(self.dir))
        if not os.path.exists(os.path.join(PROGRAM_DIR, "soffice.bin")):
            raise PeerError("LibreOffice not found in %s" % PROGRAM_DIR, EXIT_INTERNAL)
        self.proc = self._launch(pipe)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + 90
        while True:
            try:
                ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except NoConnectException:
                rc = self.proc.poll()
                if rc == RESTART_AFTER_PROFILE_SETUP:
                    self.proc = self._launch(pipe)
                elif rc is not None:
                    raise PeerError("soffice ended with code %d before accepting connections" % rc,
                                    EXIT_INTERNAL)
                if time.monotonic() > deadline:
                    raise PeerError("soffice did not accept a connection within 90 s", EXIT_INTERNAL)
                time.sleep(0.05)
        self.ctx = ctx
        self.desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        self.start_seconds = time.monotonic() - t0

    def stop(self):
        if self.desktop is not None:
            try:
                self.desktop.terminate()
            except Exception:
                pass  # terminate() usually takes the bridge down with it
            self.desktop = None
        if self.proc is not None:
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                pass
            # the process group is ours alone (start_new_session): anything left in it goes
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
            self.proc = None
        shutil.rmtree(self.dir, ignore_errors=True)

    def load(self, path, password):
        if not os.path.isfile(path):
            raise PeerError("no such file: %s" % path, EXIT_LOAD)
        # A private copy: LibreOffice leaves no lock file beside the caller's file, and the
        # document may be changed in memory (optimal widths) without touching the original.
        copy = os.path.join(self.dir, "input-%d%s" % (self.loads, os.path.splitext(path)[1]))
        self.loads += 1
        shutil.copyfile(path, copy)
        handler = PasswordRequests()
        args = [prop("Hidden", True), prop("InteractionHandler", handler)]
        if password:
            args.append(prop("Password", password))
        reason = "LibreOffice returned no document"
        try:
            doc = self.desktop.loadComponentFromURL(uno.systemPathToFileUrl(copy), "_blank", 0, tuple(args))
        except Exception as e:
            doc = None
            reason = "%s: %s" % (type(e).__name__, getattr(e, "Message", str(e)))
        if doc is not None and not doc.supportsService("com.sun.star.sheet.SpreadsheetDocument"):
            doc.close(True)
            raise PeerError("%s is not a spreadsheet for LibreOffice" % path, EXIT_LOAD)
        if doc is None and (handler.asked_password or is_encrypted_workbook(path)):
            # LibreOffice refuses a wrong password without asking for another
            raise PeerError("%s: encrypted, %s password" % (path, "wrong" if password else "missing"), EXIT_PASSWORD)
        if doc is None:
            if handler.other:
                reason += " (asked: %s)" % ", ".join(handler.other)
            raise PeerError("cannot open %s: %s" % (path, reason), EXIT_LOAD)
        return doc


class Formats:
    def __init__(self, doc):
        self.formats = doc.getNumberFormats()
        self.cache = {}

    def string(self, key):
        if key not in self.cache:
            try:
                self.cache[key] = self.formats.getByKey(key).FormatString
            except Exception:
                self.cache[key] = None
        return self.cache[key]


def cells_in(ranges, last_col, last_row):
    """(col, row) of every cell of a SheetCellRanges, clipped to the area read."""
    out = set()
    if ranges is None:
        return out
    for a in ranges.getRangeAddresses():
        for r in range(a.StartRow, min(a.EndRow, last_row) + 1):
            for c in range(a.StartColumn, min(a.EndColumn, last_col) + 1):
                out.add((c, r))
    return out


def shown_strings(office, doc):
    """{sheet name: rows of cell strings as shown}, from one CSV export of every sheet: asking
    each cell for its string over the bridge costs about a millisecond per cell."""
    folder = tempfile.mkdtemp(prefix="csv_", dir=office.dir)
    # UTF-8, comma, quote; "as shown"; every sheet to its own file (<base>-<sheet>.csv)
    options = "44,34,76,1,,1033,false,true,true,false,false,-1"
    doc.storeToURL(uno.systemPathToFileUrl(os.path.join(folder, "s.csv")),
                   (prop("FilterName", "Text - txt - csv (StarCalc)"), prop("FilterOptions", options),
                    prop("Overwrite", True)))
    result = {}
    for name in doc.getSheets().getElementNames():
        path = os.path.join(folder, "s-%s.csv" % name)
        if os.path.exists(path):
            with open(path, encoding="utf-8", newline="") as f:
                result[name] = list(csv.reader(f))
    shutil.rmtree(folder, ignore_errors=True)
    return result


def frozen_panes(office, doc):
    """{sheet name: {"rows": n, "columns": m}} as LibreOffice holds the view of each sheet.

    A hidden document has no view that took the file's pane settings, but the document keeps
    them for its exporters, so they are read back from an .xlsx export of the loaded document."""
    path = os.path.join(office.dir, "view.xlsx")
    doc.storeToURL(uno.systemPathToFileUrl(path),
                   (prop("FilterName", "Calc MS Excel 2007 XML"), prop("Overwrite", True)))
    ns = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
          "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
          "p": "http://schemas.openxmlformats.org/package/2006/relationships"}
    result = {}
    with zipfile.ZipFile(path) as z:
        targets = {}
        for rel in ET.fromstring(z.read("xl/_rels/workbook.xml.rels")).findall("p:Relationship", ns):
            targets[rel.get("Id")] = rel.get("Target")
        book = ET.fromstring(z.read("xl/workbook.xml"))
        for sheet in book.findall("m:sheets/m:sheet", ns):
            target = targets.get(sheet.get("{%s}id" % ns["r"]), "")
            member = target.lstrip("/") if target.startswith("/") else "xl/" + target
            pane = ET.fromstring(z.read(member)).find("m:sheetViews/m:sheetView/m:pane", ns)
            rows = cols = 0
            if pane is not None and pane.get("state") in ("frozen", "frozenSplit"):
                rows = int(float(pane.get("ySplit", "0")))
                cols = int(float(pane.get("xSplit", "0")))
            result[sheet.get("name")] = {"rows": rows, "columns": cols}
    os.remove(path)
    return result


def merged_ranges(sheet, last_col, last_row):
    found = set()
    if last_col < 0:
        return []
    area = sheet.getCellRangeByPosition(0, 0, last_col, last_row)
    fr = area.getCellFormatRanges()
    for i in range(fr.getCount()):
        rng = fr.getByIndex(i)
        if not rng.getIsMerged():
            continue
        a = rng.getRangeAddress()
        for r in range(a.StartRow, a.EndRow + 1):
            for c in range(a.StartColumn, a.EndColumn + 1):
                cur = sheet.createCursorByRange(sheet.getCellRangeByPosition(c, r, c, r))
                cur.collapseToMergedArea()
                m = cur.getRangeAddress()
                if (m.StartColumn, m.StartRow) == (c, r) and (m.EndColumn > c or m.EndRow > r):
                    found.add((m.StartRow, m.StartColumn, m.EndRow, m.EndColumn))
    return ["%s:%s" % (address(c0, r0), address(c1, r1)) for (r0, c0, r1, c1) in sorted(found)]


def pivot_tables(sheet):
    """The pivot tables LibreOffice built from the workbook on this sheet: each as its name and the
    names of its fields; none when their cache could not be read."""
    tables = sheet.getDataPilotTables()
    return sorted("%s: %s" % (n, ", ".join(f.Name for f in tables.getByName(n).getDataPilotFields()))
                  for n in tables.getElementNames())


def dump_sheet(sheet, formats, frozen, shown):
    cur = sheet.createCursor()
    cur.gotoEndOfUsedArea(False)
    end = cur.getRangeAddress()
    last_col, last_row = end.EndColumn, end.EndRow
    out = {"name": sheet.getName()}

    cells = []
    used_cols = set()
    if last_col >= 0 and last_row >= 0:
        area = sheet.getCellRangeByPosition(0, 0, last_col, last_row)
        data = area.getDataArray()
        formulas_text = area.getFormulaArray()
        formula_cells = cells_in(area.queryContentCells(CF_FORMULA), last_col, last_row)
        text_cells = cells_in(area.queryContentCells(CF_STRING), last_col, last_row)
        number_cells = cells_in(area.queryContentCells(CF_VALUE | CF_DATETIME), last_col, last_row)
        style = {}
        fr = area.getCellFormatRanges()
        for i in range(fr.getCount()):
            rng = fr.getByIndex(i)
            a = rng.getRangeAddress()
            attrs = (formats.string(rng.NumberFormat), rng.CharWeight > 100.0, colour(rng.CharColor),
                     colour(rng.CellBackColor) if not rng.IsCellBackgroundTransparent else None)
            for r in range(a.StartRow, min(a.EndRow, last_row) + 1):
                for c in range(a.StartColumn, min(a.EndColumn, last_col) + 1):
                    style[(c, r)] = attrs
        for r in range(last_row + 1):
            row = data[r]
            for c in range(last_col + 1):
                pos = (c, r)
                if pos in formula_cells:
                    kind = "formula"
                elif pos in text_cells:
                    kind = "text"
                elif pos in number_cells:
                    kind = "number"
                else:
                    continue
                v = row[c]
                used_cols.add(c)
                cell = {"address": address(c, r), "type": kind}
                if kind == "text":
                    cell["string"] = v
                else:
                    # numbers and formula results as the office reads them (formatted)
                    try:
                        cell["string"] = shown[r][c]
                    except (IndexError, TypeError):
                        cell["string"] = sheet.getCellByPosition(c, r).getString()
                    if isinstance(v, float):
                        cell["value"] = v
                    if kind == "formula":
                        cell["formula"] = formulas_text[r][c]
                        err = sheet.getCellByPosition(c, r).getError()
                        if err:
                            cell["error"] = err
                fmt, bold, fg, bg = style.get(pos, (None, False, None, None))
                cell["format"] = fmt
                if bold:
                    cell["bold"] = True
                if fg:
                    cell["font_color"] = fg
                if bg:
                    cell["background"] = bg
                cells.append(cell)
    out["used_range"] = "A1:%s" % address(last_col, last_row) if cells else None
    out["cell_count"] = len(cells)
    out["cells"] = cells

    # Whole-column formats, read on a row below the data so that only the column's own format shows.
    ncols = max(MIN_FORMAT_COLUMNS, last_col + 1)
    probe_row = max(999, last_row + 1)
    columns = sheet.getColumns()
    col_formats = {}
    if probe_row <= BIFF8_LAST_ROW:
        fr = sheet.getCellRangeByPosition(0, probe_row, ncols - 1, probe_row).getCellFormatRanges()
        for i in range(fr.getCount()):
            rng = fr.getByIndex(i)
            a = rng.getRangeAddress()
            for c in range(a.StartColumn, a.EndColumn + 1):
                col_formats[column_letters(c)] = formats.string(rng.NumberFormat)
    else:
        for c in range(ncols):
            col_formats[column_letters(c)] = formats.string(columns.getByIndex(c).NumberFormat)
    out["column_format_row"] = probe_row + 1 if probe_row <= BIFF8_LAST_ROW else None
    out["column_formats"] = col_formats
    # 1/100 mm
    out["column_widths"] = {column_letters(c): columns.getByIndex(c).Width for c in range(ncols)}
    out["frozen"] = frozen.get(sheet.getName(), {"rows": 0, "columns": 0})
    out["merged"] = merged_ranges(sheet, last_col, last_row)
    comments = []
    notes = sheet.getAnnotations()
    for i in range(notes.getCount()):
        n = notes.getByIndex(i)
        p = n.getPosition()
        comments.append({"address": address(p.Column, p.Row), "text": n.getString(), "author": n.getAuthor()})
    comments.sort(key=lambda x: (int(x["address"].lstrip("ABCDEFGHIJKLMNOPQRSTUVWXYZ")), x["address"]))
    out["comments"] = comments
    out["pivots"] = pivot_tables(sheet)
    # LibreOffice's own optimal width of each used column, to judge a writer's autofit by.
    # Last: it changes the document in memory (never stored).
    fit = {}
    if cells:
        for c in sorted(used_cols):
            col = columns.getByIndex(c)
            col.OptimalWidth = True
            fit[column_letters(c)] = col.Width
    out["fit_widths"] = fit
    return out


def cmd_dump(office, path, password):
    t0 = time.monotonic()
    doc = office.load(path, password)
    load_seconds = time.monotonic() - t0
    try:
        formats = Formats(doc)
        frozen = frozen_panes(office, doc)
        shown = shown_strings(office, doc)
        sheets = doc.getSheets()
        names = list(sheets.getElementNames())
        return {"file": path, "load_seconds": round(load_seconds, 3), "sheet_names": names,
                "sheets": [dump_sheet(sheets.getByName(n), formats, frozen, shown.get(n)) for n in names]}
    finally:
        doc.close(True)


def cmd_contents(office, path, password):
    """What a workbook holds, without its looks: every sheet's cells (formula text and result
    included), merged ranges and notes, and the names defined; read range by range of content, so that a
    sparse sheet costs no more than its cells."""
    doc = office.load(path, password)
    try:
        sheets = doc.getSheets()
        names = list(sheets.getElementNames())
        out = []
        for n in names:
            sheet = sheets.getByName(n)
            everything = sheet.queryContentCells(CF_VALUE | CF_DATETIME | CF_STRING | CF_FORMULA)
            formula_cells = set()
            fr = sheet.queryContentCells(CF_FORMULA)
            if fr is not None:
                for a in fr.getRangeAddresses():
                    for r in range(a.StartRow, a.EndRow + 1):
                        for c in range(a.StartColumn, a.EndColumn + 1):
                            formula_cells.add((c, r))
            cells = []
            last_col = last_row = -1
            for a in (everything.getRangeAddresses() if everything is not None else ()):
                area = sheet.getCellRangeByPosition(a.StartColumn, a.StartRow, a.EndColumn, a.EndRow)
                data = area.getDataArray()
                formulas = area.getFormulaArray() if formula_cells else None
                last_col, last_row = max(last_col, a.EndColumn), max(last_row, a.EndRow)
                for i, row in enumerate(data):
                    for j, v in enumerate(row):
                        c, r = a.StartColumn + j, a.StartRow + i
                        cell = {"address": address(c, r)}
                        if (c, r) in formula_cells:
                            cell["type"] = "formula"
                            cell["formula"] = formulas[i][j]
                        else:
                            cell["type"] = "number" if isinstance(v, float) else "text"
                        if isinstance(v, float):
                            cell["value"] = v
                        else:
                            cell["string"] = v
                        cells.append(cell)
            comments = []
            notes = sheet.getAnnotations()
            for i in range(notes.getCount()):
                note = notes.getByIndex(i)
                p = note.getPosition()
                comments.append({"address": address(p.Column, p.Row), "text": note.getString()})
            out.append({"name": n, "cells": cells, "merged": merged_ranges(sheet, last_col, last_row),
                        "comments": comments, "pivots": pivot_tables(sheet)})
        # the names only: asking for each one's content costs two calls over the bridge, and some
        # workbooks hold thousands (xlrd reads their formulas)
        defined = list(doc.NamedRanges.getElementNames())
        for n in names:
            local = getattr(sheets.getByName(n), "NamedRanges", None)
            if local is not None:
                defined += ["%s!%s" % (n, name) for name in local.getElementNames()]
        return {"file": path, "sheet_names": names, "sheets": out, "names": defined}
    finally:
        doc.close(True)


def cmd_resave(office, src, dst, password):
    t0 = time.monotonic()
    doc = office.load(src, password)
    t1 = time.monotonic()
    try:
        args = [prop("FilterName", "MS Excel 97"), prop("Overwrite", True)]
        if password:
            args.append(prop("Password", password))
        try:
            doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(dst)), tuple(args))
        except Exception as e:
            raise PeerError("cannot store %s: %s" % (dst, getattr(e, "Message", str(e))), EXIT_INTERNAL)
        t2 = time.monotonic()
    finally:
        doc.close(True)
    return {"load_seconds": round(t1 - t0, 3), "store_seconds": round(t2 - t1, 3),
            "start_seconds": round(office.start_seconds, 3)}


def run_one(office, command, password):
    if not command:
        raise PeerError("empty command", EXIT_INTERNAL)
    if command[0] in ("dump", "contents") and len(command) == 3:
        # this file's own password, in place of the environment's ("" for none)
        password = command[2] or None
        command = command[:2]
    if command[0] == "dump" and len(command) == 2:
        return cmd_dump(office, command[1], password)
    if command[0] == "contents" and len(command) == 2:
        return cmd_contents(office, command[1], password)
    if command[0] == "resave" and len(command) == 3:
        return cmd_resave(office, command[1], command[2], password)
    raise PeerError("unknown command: %s" % json.dumps(command), EXIT_INTERNAL)


def usage():
    sys.stderr.write(__doc__)
    return EXIT_INTERNAL


def main(argv):
    if len(argv) < 2:
        return usage()
    password = os.environ.get("LO_PEER_PASSWORD") or None
    if argv[1] == "batch" and len(argv) == 2:
        try:
            commands = json.load(sys.stdin)
            if not isinstance(commands, list) or not all(isinstance(c, list) for c in commands):
                raise ValueError("expected an array of arrays")
        except ValueError as e:
            sys.stderr.write("lo_peer: bad batch input: %s\n" % e)
            return EXIT_INTERNAL
    elif argv[1] in ("dump", "contents", "resave"):
        commands = None
    else:
        return usage()

    # SIGTERM (QProcess::terminate, ctest's timeout) must still stop soffice
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(EXIT_INTERNAL))
    office = Office()
    try:
        office.start()
        if commands is None:
            result = run_one(office, argv[1:], password)
            json.dump(result, sys.stdout, ensure_ascii=False)
            sys.stdout.write("\n")
            return EXIT_OK
        results = []
        for c in commands:
            try:
                results.append({"exit": EXIT_OK, "result": run_one(office, c, password)})
            except PeerError as e:
                results.append({"exit": e.code, "error": str(e)})
        json.dump(results, sys.stdout, ensure_ascii=False)
        sys.stdout.write("\n")
        return EXIT_OK
    except PeerError as e:
        sys.stderr.write("lo_peer: %s\n" % e)
        return e.code
    except Exception as e:
        sys.stderr.write("lo_peer: %s: %s\n" % (type(e).__name__, getattr(e, "Message", str(e))))
        return EXIT_INTERNAL
    finally:
        office.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
