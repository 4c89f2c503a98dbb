#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/...). Outputs are committed."""
import json, os, struct, zlib

HERE = os.path.dirname(os.path.abspath(__file__))
REPLY = os.path.join(HERE, "corpus", "searchreply")
IMAGE = os.path.join(HERE, "corpus", "image")
os.makedirs(REPLY, exist_ok=True)
os.makedirs(IMAGE, exist_ok=True)

def reply(name, body, further=False):
    # First byte: "0" asks as for the first page (offset 0), "1" as for a further page.
    data = (b"1" if further else b"0") + (body if isinstance(body, bytes) else body.encode("utf-8"))
    with open(os.path.join(REPLY, name), "wb") as f:
        f.write(data)

record = [42, "ivanov-ivan", "Иванов Иван", "Ivanov Ivan", "Украина", "Киев, ул. Садовая, 1",
          "+380 44 123-45-67, +380 67 765-43-21", "<p>Рост <b>180</b></p><table><tr><td bgcolor=\"ffcc00\">x</td></tr></table>",
          "<p>Дополнительно</p>",
          [["uploads/2015/03/photo.jpg", "image/jpeg"], ["a.b/c", "image/png"], ["v.mp4", "video/mp4"],
           ["photo", "Image/jpeg"], ["/leading.jpg", "image/gif"]]]
reply("valid-page", json.dumps([120, [record, record]], ensure_ascii=False))
# As the service writes it: no blanks, only the escapes JSON needs.
reply("service-page", json.dumps([120, [record, record]], ensure_ascii=False, separators=(",", ":")))
reply("service-page-escaped", json.dumps([120, [record]], separators=(",", ":")))
reply("valid-further-page", json.dumps([120, [record]], ensure_ascii=False), further=True)
reply("empty-array", "[]")
reply("empty-object", "{}")
reply("total-only", "[5]")
reply("total-string", '["7",[]]')
reply("total-negative", "[-5,[]]")
reply("total-fraction", "[7.5,[]]")
reply("total-huge", "[1e400,[]]")
reply("total-beyond-int", "[99999999999999999999,[]]")
reply("total-minus-zero", "[-0,[]]")
reply("records-object", '[1,{"a":1}]')
reply("records-number", "[1,5]")
reply("record-number", "[1,[5]]")
reply("record-short", '[1,[[7,"p","n"]]]')
kinds = {"number": 3.5, "string": "x", "array": [1], "object": {"k": "v"}, "null": None, "bool": True}
for position in range(10):
    for kind, value in kinds.items():
        r = list(record)
        r[position] = value
        reply("record-%d-%s" % (position, kind), json.dumps([3, [r]], ensure_ascii=False))
reply("photo-not-array", json.dumps([1, [[1, "p", "", "", "", "", "", "", "", ["x.jpg"]]]]))
reply("photo-wrong-types", json.dumps([1, [[1, "p", "", "", "", "", "", "", "", [[5, "image/png"], ["x.jpg", 7], [], [None, None]]]]]))
reply("invalid-utf8-in-string", b'[1,[[1,"\xff\xfe\xc3","\xed\xa0\x80"]]]')
reply("invalid-utf8-outside", b"[1,\xff]")
reply("deep-nesting", "[" * 2000 + "]" * 2000)
reply("deep-nesting-records", "[1,[" + "[" * 500 + "]" * 500 + "]]")
reply("long-string", json.dumps([1, [[1, "p" * 100000]]]))
reply("escapes", r'[1,[[1,"\u0000\ud800\n\"<>&","\u2026"]]]')
reply("truncated", '[1,[[1,"a"')
reply("html", "<!DOCTYPE html><html><body>Moved</body></html>")
reply("empty", "")

def png(width, height, rows=None):
    def chunk(tag, payload):
        return struct.pack(">I", len(payload)) + tag + payload + struct.pack(">I", zlib.crc32(tag + payload) & 0xFFFFFFFF)
    raw = rows if rows is not None else b"".join(b"\x00" + b"\x80\x40\x20\xff" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

def image(name, data):
    with open(os.path.join(IMAGE, name), "wb") as f:
        f.write(data)

image("small.png", png(4, 3))
image("bomb-20000x20000.png", png(20000, 20000, rows=b"\x00" * 65536))
image("wide-16385.png", png(16385, 1, rows=b"\x00" * 100))
image("truncated.png", png(8, 8)[:40])
bmp_pixels = b"\x00\x00\xff" * 4 + b"\x00" * 0
image("small.bmp", b"BM" + struct.pack("<IHHI", 54 + 16, 0, 0, 54) + struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, 16, 2835, 2835, 0, 0) + b"\x00\x00\xff\x00\xff\x00\x00\x00\xff\x00\x00\xff\xff\xff\x00\x00")
image("huge.bmp", b"BM" + struct.pack("<IHHI", 54 + 16, 0, 0, 54) + struct.pack("<IiiHHIIiiII", 40, 30000, 30000, 1, 24, 0, 16, 2835, 2835, 0, 0) + b"\x00" * 16)
image("small.gif", bytes.fromhex("47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b"))
image("huge.gif", bytes.fromhex("474946383961ffffffff800000000000ffffff2c00000000ffffffff000002024401003b"))
image("huge.svg", b'<svg xmlns="http://www.w3.org/2000/svg" width="100000" height="100000"><rect width="10" height="10"/></svg>')
image("small.svg", b'<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>')
image("text", b"this is not a picture")
image("empty", b"")
