#!/usr/bin/env python3
"""Draws the bundle's images (icons, logo, placeholder, plus/minus) and writes style.css.

Run from anywhere; writes into resources/ beside this script's parent. Pure standard
library, so it runs on any Python 3 without extra packages. The outputs are committed.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(os.path.dirname(HERE), "resources")
SS = 4  # supersampling per axis


def hexcolor(s, a=255):
    s = s.lstrip("#")
    return (int(s[0:2], 16), int(s[2:4], 16), int(s[4:6], 16), a)


# Shapes are predicates over unit coordinates (0..1 across the image).
def disk(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_out, r_in):
    return lambda x, y: r_in * r_in <= (x - cx) ** 2 + (y - cy) ** 2 <= r_out * r_out


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def capsule(x0, y0, x1, y1, r):
    dx, dy = x1 - x0, y1 - y0
    ll = dx * dx + dy * dy

    def f(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / ll))
        px, py = x0 + t * dx - x, y0 + t * dy - y
        return px * px + py * py <= r * r

    return f


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rounded_rect(x0, y0, x1, y1, r):
    def f(x, y):
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

    return f


def both(a, b):
    return lambda x, y: a(x, y) and b(x, y)


def either(a, b):
    return lambda x, y: a(x, y) or b(x, y)


def render(size, layers):
    """layers: list of (shape, rgba). Composited in order with straight alpha."""
    px = []
    n = SS * SS
    for j in range(size):
        row = []
        for i in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sj in range(SS):
                for si in range(SS):
                    x = (i + (si + 0.5) / SS) / size
                    y = (j + (sj + 0.5) / SS) / size
                    r = g = b = a = 0.0
                    for shape, (cr, cg, cb, ca) in layers:
                        if shape(x, y):
                            fa = ca / 255.0
                            r = cr * fa + r * (1 - fa)
                            g = cg * fa + g * (1 - fa)
                            b = cb * fa + b * (1 - fa)
                            a = fa + a * (1 - fa)
                    acc[0] += r
                    acc[1] += g
                    acc[2] += b
                    acc[3] += a
            a = acc[3] / n
            if a > 0:
                row.append((round(acc[0] / n / a), round(acc[1] / n / a), round(acc[2] / n / a),
                            round(a * 255)))
            else:
                row.append((0, 0, 0, 0))
        px.append(row)
    return px


def png(pixels):
    h = len(pixels)
    w = len(pixels[0])
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(png_data, size):
    # One directory entry whose image data is a whole PNG file (32-bit RGBA).
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(png_data), 6 + 16)
    return header + entry + png_data


NAVY = hexcolor("#1f3a5f")
STEEL = hexcolor("#2f6fae")
GLASS = hexcolor("#e3eefa")
FIGURE = hexcolor("#2f6fae")


def mark_layers(scale=1.0, ox=0.0, oy=0.0):
    """Magnifier whose lens shows a person's head and shoulders."""
    def s(v):
        return v * scale

    cx, cy = ox + s(0.42), oy + s(0.42)
    lens_in = s(0.265)
    inside = disk(cx, cy, lens_in)
    return [
        (capsule(ox + s(0.64), oy + s(0.64), ox + s(0.875), oy + s(0.875), s(0.075)), NAVY),
        (disk(cx, cy, s(0.335)), NAVY),
        (inside, GLASS),
        (both(inside, disk(cx, cy - s(0.075), s(0.085))), FIGURE),
        (both(inside, ellipse(cx, cy + s(0.185), s(0.165), s(0.13))), FIGURE),
        (ring(cx, cy, s(0.335), s(0.265)), NAVY),
        (capsule(ox + s(0.655), oy + s(0.655), ox + s(0.86), oy + s(0.86), s(0.03)),
         hexcolor("#3d5f8a")),
    ]


def write(name, data, mode="wb"):
    with open(os.path.join(OUT, name), mode) as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    for size in (64, 32):
        write("icon%d.ico" % size, ico(png(render(size, mark_layers())), size))
    # The Linux desktop entry's icon at the hicolor theme's sizes.
    icons = os.path.join(os.path.dirname(OUT), "packaging", "icons")
    os.makedirs(icons, exist_ok=True)
    for size in (16, 24, 32, 48, 64, 128, 256):
        with open(os.path.join(icons, "tallowmere-%d.png" % size), "wb") as f:
            f.write(png(render(size, mark_layers())))

    badge = [(disk(0.5, 0.5, 0.49), hexcolor("#f2f6fb")), (ring(0.5, 0.5, 0.49, 0.465), STEEL)]
    write("logo.png", png(render(109, badge + mark_layers(0.78, 0.09, 0.09))))

    silhouette = hexcolor("#b3b9c2")
    write("nophoto.png", png(render(150, [
        (rect(0, 0, 1, 1), hexcolor("#e7e9ec")),
        (disk(0.5, 0.39, 0.175), silhouette),
        (ellipse(0.5, 0.96, 0.37, 0.30), silhouette),
    ])))

    button = disk(0.5, 0.5, 0.46)
    bar_h = rounded_rect(0.24, 0.43, 0.76, 0.57, 0.05)
    bar_v = rounded_rect(0.43, 0.24, 0.57, 0.76, 0.05)
    white = hexcolor("#ffffff")
    write("plus.png", png(render(22, [(button, hexcolor("#3a8f4b")), (either(bar_h, bar_v), white)])))
    write("minus.png", png(render(22, [(button, hexcolor("#b8433a")), (bar_h, white)])))

    css = ("body { font-weight: 400; font-style: normal; }\r\n"
           "td, th { border-style: solid; border-color: #000; padding: 3px; }\r\n")
    write("style.css", css.encode("ascii"))


if __name__ == "__main__":
    main()
