#!/usr/bin/python3
"""A third peer, for the compound file alone: olefile lists the tree of a file.

Run with Debian's /usr/bin/python3 (python3-olefile).

  ole_peer.py tree FILE   on stdout, one line an entry (the root first, as "/"), tab-separated:
                          path, kind ("storage", "stream" or "root"), CLSID ("" when zero), state
                          bits, creation and modification times (FILETIME), size, SHA-1 of the bytes;
                          then, after a line "#issues", what olefile found wrong but read past.

  ole_peer.py batch       a JSON array of FILE on stdin; on stdout a JSON array, one
                          {"exit": 0, "lines": [...], "issues": [...]} (the lines of tree) or
                          {"exit": 2, "error": "..."} a file.

Exit codes: 0 done, 2 not readable, 1 usage.
"""
import hashlib
import io
import json
import sys

import olefile

EXIT_OK, EXIT_USAGE, EXIT_READ = 0, 1, 2


def entry_line(path, kind, entry, data):
    return "\t".join([path, kind, entry.clsid, str(entry.dwUserFlags), str(entry.createTime),
                      str(entry.modifyTime), str(len(data)), hashlib.sha1(data).hexdigest()])


def walk(ole, storage, prefix, lines):
    for kid in storage.kids:
        path = prefix + "/" + kid.name
        if kid.entry_type == olefile.STGTY_STORAGE:
            lines.append(entry_line(path, "storage", kid, b""))
            walk(ole, kid, path, lines)
        elif kid.entry_type == olefile.STGTY_STREAM:
            data = ole.openstream(path.lstrip("/").split("/")).read() if kid.size else b""
            lines.append(entry_line(path, "stream", kid, data))


def tree(path):
    """(lines, issues) of one file; raises on a file olefile cannot read."""
    ole = olefile.OleFileIO(path)
    try:
        lines = [entry_line("/", "root", ole.root, b"")]
        walk(ole, ole.root, "", lines)
        issues = sorted(set(str(message) for _, message in ole.parsing_issues))
        return lines, issues
    finally:
        ole.close()


def main(argv):
    out = io.TextIOWrapper(sys.stdout.buffer, encoding="utf-8", newline="\n")
    if len(argv) == 2 and argv[1] == "batch":
        results = []
        for path in json.load(sys.stdin):
            try:
                lines, issues = tree(path)
                results.append({"exit": EXIT_OK, "lines": lines, "issues": issues})
            except Exception as e:  # any refusal
                results.append({"exit": EXIT_READ, "error": "%s: %s" % (type(e).__name__, e)})
        json.dump(results, out, ensure_ascii=False)
        out.write("\n")
        out.flush()
        return EXIT_OK
    if len(argv) != 3 or argv[1] != "tree":
        print(__doc__, file=sys.stderr)
        return EXIT_USAGE
    try:
        lines, issues = tree(argv[2])
    except Exception as e:
        print("%s: %s" % (type(e).__name__, e), file=sys.stderr)
        return EXIT_READ
    out.write("\n".join(lines + ["#issues"] + issues) + "\n")
    out.flush()
    return EXIT_OK


if __name__ == "__main__":
    sys.exit(main(sys.argv))
