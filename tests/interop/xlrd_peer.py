#!/usr/bin/python3
"""A second peer, independent of LibreOffice: msoffcrypto-tool decrypts, xlrd parses.

Run with Debian's /usr/bin/python3 (python3-msoffcrypto-tool, python3-xlrd).
The password comes only from the environment variable XLRD_PEER_PASSWORD; when it is
unset or empty the file is read as it is.

  xlrd_peer.py dump FILE   on stdout, one line a cell that holds a value, tab-separated:
                           sheet, address (A1), kind, value; kind is "n" (number, as repr),
                           "s" (text, with \\, tab and newline escaped), "b" (0 or 1),
                           "e" (the error's name). Sheet names come first, as "#sheet\\tNAME".

Exit codes: 0 done, 3 decryption refused (wrong password), 2 not readable, 1 usage.
"""
import io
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
        office = msoffcrypto.OfficeFile(io.BytesIO(data))
        if office.is_encrypted():
            office.load_key(password=password)
            plain = io.BytesIO()
            try:
                office.decrypt(plain)
            except msoffcrypto.exceptions.InvalidKeyError:
                sys.exit(EXIT_PASSWORD)
            data = plain.getvalue()
    return xlrd.open_workbook(file_contents=data, on_demand=False)


def dump(path, password, out):
    try:
        book = open_book(path, password)
    except SystemExit:
        raise
    except Exception as e:  # any refusal of either tool
        print("%s: %s" % (type(e).__name__, e), file=sys.stderr)
        sys.exit(EXIT_READ)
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


def main(argv):
    if len(argv) != 3 or argv[1] != "dump":
        print(__doc__, file=sys.stderr)
        return EXIT_USAGE
    out = io.TextIOWrapper(sys.stdout.buffer, encoding="utf-8", newline="\n")
    dump(argv[2], os.environ.get("XLRD_PEER_PASSWORD", ""), out)
    out.flush()
    return EXIT_OK


if __name__ == "__main__":
    sys.exit(main(sys.argv))
