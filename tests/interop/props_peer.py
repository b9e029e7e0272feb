#!/usr/bin/python3
"""The document properties of a workbook as olefile reads them (python3-olefile).

Run with Debian's /usr/bin/python3. The password comes only from the environment variable
PROPS_PEER_PASSWORD. When the workbook is encrypted with RC4 CryptoAPI and keeps its properties in
the `encryption` stream, that stream is decrypted first, by the key derivation of MS-OFFCRYPTO
2.3.5.2 and the layout of 2.3.5.4, and olefile reads the property streams found in it.

  props_peer.py FILE    JSON on stdout: {"encrypted": true|false, "properties": {name: text}},
                        the text properties of both property streams that are not empty

Exit codes: 0 done, 3 wrong password, 2 not readable, 1 usage.
"""
import hashlib
import io
import json
import os
import struct
import sys

import olefile

EXIT_OK, EXIT_USAGE, EXIT_READ, EXIT_PASSWORD = 0, 1, 2, 3
FIELDS = ("title", "subject", "author", "keywords", "comments", "last_saved_by", "creating_application",
          "category", "manager", "company")


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out = bytearray(data)
    i = j = 0
    for n in range(len(out)):
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out[n] ^= s[(s[i] + s[j]) & 0xFF]
    return bytes(out)


def filepass(workbook):
    at = 0
    while at + 4 <= len(workbook):
        kind, size = struct.unpack_from("<HH", workbook, at)
        if kind == 0x002F:
            return workbook[at + 4:at + 4 + size]
        if kind == 0x000A and at > 0:
            return None
        at += 4 + size
    return None


def cryptoapi_keys(body, password):
    """The key of each block, once the password matches the verifier; None for another scheme."""
    kind, major, minor = struct.unpack_from("<HHH", body, 0)
    if kind != 1 or minor != 2 or major not in (2, 3, 4):
        return None
    header_size = struct.unpack_from("<I", body, 10)[0]
    key_bits = struct.unpack_from("<I", body, 14 + 16)[0] or 40
    verifier = 14 + header_size
    salt = body[verifier + 4:verifier + 20]
    encrypted = body[verifier + 20:verifier + 36] + body[verifier + 40:verifier + 60]
    h0 = hashlib.sha1(salt + password.encode("utf-16-le")).digest()

    def key(block):
        k = hashlib.sha1(h0 + struct.pack("<I", block)).digest()[:key_bits // 8]
        return k + b"\0" * 11 if key_bits == 40 else k

    plain = rc4(key(0), encrypted)
    if hashlib.sha1(plain[:16]).digest() != plain[16:]:
        raise PermissionError("wrong password")
    return key


def summary_streams(stream, key):
    """name -> bytes of every stream kept in an `encryption` stream."""
    table_at, _ = struct.unpack("<II", rc4(key(0), stream[:8]))
    table = rc4(key(0), stream[table_at:])
    count = struct.unpack_from("<I", table, 0)[0]
    at, out = 4, {}
    for _ in range(count):
        offset, size, block, name_size, flags = struct.unpack_from("<IIHBB", table, at)
        name = table[at + 16:at + 16 + 2 * name_size].decode("utf-16-le")
        at += 16 + 2 * name_size + 2
        if flags & 1:
            out[name] = rc4(key(block), stream[offset:offset + size])
    return out


class WithStreams(olefile.OleFileIO):
    """The compound file, with some streams given from elsewhere."""

    def __init__(self, data, given):
        super().__init__(io.BytesIO(data))
        self.given = given

    def exists(self, name):
        return name in self.given or super().exists(name)

    def openstream(self, name):
        return io.BytesIO(self.given[name]) if name in self.given else super().openstream(name)


def properties(path, password):
    with open(path, "rb") as f:
        data = f.read()
    ole = olefile.OleFileIO(io.BytesIO(data))
    given = {}
    body = filepass(ole.openstream("Workbook").read()) if ole.exists("Workbook") else None
    if body and ole.exists("encryption"):
        key = cryptoapi_keys(body, password or "")
        if key:
            given = summary_streams(ole.openstream("encryption").read(), key)
    meta = WithStreams(data, given).get_metadata()
    found = {}
    for field in FIELDS:
        value = getattr(meta, field, None)
        if isinstance(value, bytes):
            value = value.decode("cp1252", "replace")
        if value:
            found[field] = value
    return {"encrypted": bool(given), "properties": found}


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return EXIT_USAGE
    try:
        print(json.dumps(properties(argv[1], os.environ.get("PROPS_PEER_PASSWORD")), ensure_ascii=False))
    except PermissionError as e:
        print(e, file=sys.stderr)
        return EXIT_PASSWORD
    except (OSError, struct.error, UnicodeDecodeError) as e:
        print("%s: %s" % (type(e).__name__, e), file=sys.stderr)
        return EXIT_READ
    return EXIT_OK


if __name__ == "__main__":
    sys.exit(main(sys.argv))
