#!/usr/bin/python3
"""A second peer, independent of LibreOffice: msoffcrypto-tool decrypts, xlrd parses.

Run with Debian's /usr/bin/python3 (python3-msoffcrypto-tool, python3-xlrd).
The password comes only from the environment variable XLRD_PEER_PASSWORD; when it is
unset or empty the file is read as it is.

  xlrd_peer.py dump FILE   on stdout, one line a cell that holds a value, tab-separated:
                           sheet, address (A1), kind, value; kind is "n" (number, as repr),
                           "s" (text, with \\, tab and newline escaped), "b" (0 or 1),
                           "e" (the error's name). Sheet names come first, as "#sheet\\tNAME".

  xlrd_peer.py batch       a JSON array of [FILE, PASSWORD] on stdin ("" for none); on
                           stdout a JSON array, one {"exit": 0, "biff": N, "lines": [...],
                           "names": [...]} (the lines of dump; each name as its scope,
                           name and stored formula in hex) or {"exit": N, "error": "..."} a file

Exit codes: 0 done, 3 decryption refused (wrong password), 2 not readable, 1 usage.
"""
import io
import json
import os
import sys

import msoffcrypto
import xlrd

EXIT_OK, EXIT_USAGE, EXIT_READ, EXIT_PASSWORD = 0, 1, 2, 3


def column_letters(col):
    s = ""
    n = col + 1
    while n > 0:
        n, r = divmod(n - 1, 26)
        s = chr(ord("A") + r) + s
    return s


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def open_book(path, password):
    with open(path, "rb") as f:
        data = f.read()
    if password:
        try:
            office = msoffcrypto.OfficeFile(io.BytesIO(data))
            encrypted = office.is_encrypted()
        except Exception:
            # msoffcrypto-tool does not know every plain workbook xlrd reads: read it as it is
            encrypted = False
        if encrypted:
            office.load_key(password=password)
            plain = io.BytesIO()
            try:
                office.decrypt(plain)
            except msoffcrypto.exceptions.InvalidKeyError:
                sys.exit(EXIT_PASSWORD)
            data = plain.getvalue()
    return xlrd.open_workbook(file_contents=data, on_demand=False, logfile=sys.stderr)


class Refused(Exception):
    def __init__(self, message, code):
        super().__init__(message)
        self.code = code


def read_book(path, password):
    try:
        return open_book(path, password)
    except SystemExit as e:
        raise Refused("wrong password", e.code)
    except Exception as e:  # any refusal of either tool
        raise Refused("%s: %s" % (type(e).__name__, e), EXIT_READ)


def dump(path, password, out):
    try:
        book = read_book(path, password)
    except Refused as e:
        print(str(e), file=sys.stderr)
        sys.exit(e.code)
    write_cells(book, out)


def write_cells(book, out):
    for sheet in book.sheets():
        out.write("#sheet\t%s\n" % escape(sheet.name))
    for sheet in book.sheets():
        name = escape(sheet.name)
        for r in range(sheet.nrows):
            for c, cell in enumerate(sheet.row(r)):
                t = cell.ctype
                if t == xlrd.XL_CELL_NUMBER or t == xlrd.XL_CELL_DATE:
                    v = "n\t" + repr(float(cell.value))
                elif t == xlrd.XL_CELL_TEXT:
                    v = "s\t" + escape(cell.value)
                elif t == xlrd.XL_CELL_BOOLEAN:
                    v = "b\t%d" % (1 if cell.value else 0)
                elif t == xlrd.XL_CELL_ERROR:
                    v = "e\t" + xlrd.error_text_from_code.get(cell.value, "#N/A")
                else:
                    continue  # empty and blank
                out.write("%s\t%s%d\t%s\n" % (name, column_letters(c), r + 1, v))


def batch(commands, out):
    """One result a file: {"exit": 0, "biff": N, "lines": [...]} or {"exit": N, "error": "..."}."""
    results = []
    for path, password in commands:
        try:
            book = read_book(path, password)
            lines = io.StringIO()
            write_cells(book, lines)
            # a name as its scope (-1: the workbook), name and formula as stored
            names = ["%d\t%s\t%s" % (n.scope, escape(n.name), bytes(n.raw_formula).hex())
                     for n in book.name_obj_list]
            results.append({"exit": EXIT_OK, "biff": book.biff_version,
                            "lines": lines.getvalue().splitlines(), "names": names})
        except Refused as e:
            results.append({"exit": e.code, "error": str(e)})
        except Exception as e:  # xlrd may fail on a sheet after the book opened
            results.append({"exit": EXIT_READ, "error": "%s: %s" % (type(e).__name__, e)})
    json.dump(results, out, ensure_ascii=False)
    out.write("\n")


def main(argv):
    if len(argv) == 2 and argv[1] == "batch":
        out = io.TextIOWrapper(sys.stdout.buffer, encoding="utf-8", newline="\n")
        batch(json.load(sys.stdin), out)
        out.flush()
        return EXIT_OK
    if len(argv) != 3 or argv[1] != "dump":
        print(__doc__, file=sys.stderr)
        return EXIT_USAGE
    out = io.TextIOWrapper(sys.stdout.buffer, encoding="utf-8", newline="\n")
    dump(argv[2], os.environ.get("XLRD_PEER_PASSWORD", ""), out)
    out.flush()
    return EXIT_OK


if __name__ == "__main__":
    sys.exit(main(sys.argv))
