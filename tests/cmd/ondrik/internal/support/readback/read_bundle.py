#!/usr/bin/env python3
"""Reads a support bundle with Python's own gzip and tarfile modules and
prints what they see as one JSON document, so the tests can compare the
archive against an implementation that is not ours."""

import gzip
import io
import json
import sys
import tarfile


def raw_headers(tar_bytes):
    """Every 512-byte header block in archive order, pax headers included."""
    out = []
    off = 0
    while off + 512 <= len(tar_bytes):
        block = tar_bytes[off:off + 512]
        if block == b"\0" * 512:
            out.append({"type": "end", "name": "", "offset": off})
            off += 512
            continue
        name = block[0:100].rstrip(b"\0").decode("ascii", "replace")
        size = int(block[124:136].rstrip(b"\0 ") or b"0", 8)
        out.append({
            "type": chr(block[156]),
            "name": name,
            "offset": off,
            "magic": block[257:265].hex(),
        })
        off += 512 + (size + 511) // 512 * 512
    return out


def main():
    data = open(sys.argv[1], "rb").read()
    tar_bytes = gzip.decompress(data)
    members = []
    with tarfile.open(fileobj=io.BytesIO(data), mode="r:gz") as tf:
        for m in tf.getmembers():
            f = tf.extractfile(m)
            content = f.read() if f is not None else b""
            members.append({
                "name": m.name,
                "type": m.type.decode("ascii"),
                "mode": m.mode,
                "uid": m.uid,
                "gid": m.gid,
                "uname": m.uname,
                "gname": m.gname,
                "size": m.size,
                "mtime": repr(m.mtime),
                "pax": m.pax_headers,
                "content_hex": content.hex(),
            })
    json.dump({
        "gzip_header": data[:10].hex(),
        "tar_size": len(tar_bytes),
        "tar_hex": tar_bytes.hex(),
        "raw": raw_headers(tar_bytes),
        "members": members,
    }, sys.stdout)


if __name__ == "__main__":
    main()
