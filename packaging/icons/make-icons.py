#!/usr/bin/env python3
"""Draws the desktop icons of the two editions and of the upgrade tool.

Each icon is a list of flat shapes in a unit square (the window's own logo: a
rounded tile with a chip and its pins), written once as SVG and rasterised
here into PNGs, so the two never differ.

usage: make-icons.py OUTDIR [SIZE...]   (default sizes: 48 128)
Writes OUTDIR/<name>.svg and OUTDIR/<size>/<name>.png for every icon.
"""
import os
import struct
import sys
import zlib

# name: (gradient from, gradient to, glyph)
ICONS = {
    "velcor200efm": ((40, 110, 220), (10, 40, 120), "V"),      # English edition
    "velcor200efm-cn": ((225, 70, 55), (120, 20, 20), "zhong"),  # Chinese edition
    "velcor200efm-fwup": ((40, 170, 95), (10, 85, 45), "arrow"),  # firmware-upgrade tool
}

PIN = (220, 220, 220)
BODY = (30, 30, 30)
GLYPH = (250, 200, 40)


def shapes_for(glyph):
    """The icon's shapes, bottom first: (kind, geometry, colour or None for the gradient)."""
    out = [("rrect", (0.0, 0.0, 1.0, 1.0, 0.18), None)]
    left, top, width, height = 0.28, 0.22, 0.44, 0.56
    for i in range(1, 5):
        y = top + height * i / 5
        out.append(("rrect", (left - 0.1, y - 0.016, 0.1, 0.032, 0.0), PIN))
        out.append(("rrect", (left + width, y - 0.016, 0.1, 0.032, 0.0), PIN))
    out.append(("rrect", (left, top, width, height, 0.03), BODY))
    if glyph == "V":
        out.append(("poly", [(0.35, 0.36), (0.43, 0.36), (0.50, 0.56), (0.57, 0.36), (0.65, 0.36),
                             (0.54, 0.66), (0.46, 0.66)], GLYPH))
    elif glyph == "zhong":  # the character 中: a box and a stroke through it
        out.append(("rrect", (0.35, 0.41, 0.30, 0.05, 0.0), GLYPH))
        out.append(("rrect", (0.35, 0.53, 0.30, 0.05, 0.0), GLYPH))
        out.append(("rrect", (0.35, 0.41, 0.05, 0.17, 0.0), GLYPH))
        out.append(("rrect", (0.60, 0.41, 0.05, 0.17, 0.0), GLYPH))
        out.append(("rrect", (0.475, 0.31, 0.05, 0.40, 0.0), GLYPH))
    elif glyph == "arrow":
        out.append(("poly", [(0.50, 0.31), (0.65, 0.48), (0.56, 0.48), (0.56, 0.68), (0.44, 0.68),
                             (0.44, 0.48), (0.35, 0.48)], GLYPH))
    return out


def hexcolour(c):
    return "#%02x%02x%02x" % c


def svg(name, c0, c1, glyph):
    s = 256
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">' % (s, s, s, s),
        "  <title>%s</title>" % name,
        '  <defs><linearGradient id="tile" x1="0" y1="0" x2="1" y2="1">'
        '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/></linearGradient></defs>'
        % (hexcolour(c0), hexcolour(c1)),
    ]
    for kind, g, colour in shapes_for(glyph):
        fill = "url(#tile)" if colour is None else hexcolour(colour)
        if kind == "rrect":
            x, y, w, h, r = g
            lines.append('  <rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s"/>'
                         % (x * s, y * s, w * s, h * s, r * s, fill))
        else:
            pts = " ".join("%g,%g" % (px * s, py * s) for px, py in g)
            lines.append('  <polygon points="%s" fill="%s"/>' % (pts, fill))
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def inside(kind, g, x, y):
    if kind == "rrect":
        rx, ry, w, h, r = g
        if x < rx or y < ry or x >= rx + w or y >= ry + h:
            return False
        if r <= 0:
            return True
        cx = min(max(x, rx + r), rx + w - r)
        cy = min(max(y, ry + r), ry + h - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    n = len(g)  # polygon, even-odd rule
    hit = False
    j = n - 1
    for i in range(n):
        xi, yi = g[i]
        xj, yj = g[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def bbox(kind, g):
    if kind == "rrect":
        return g[0], g[1], g[0] + g[2], g[1] + g[3]
    xs = [p[0] for p in g]
    ys = [p[1] for p in g]
    return min(xs), min(ys), max(xs), max(ys)


def raster(c0, c1, glyph, size, ss=4):
    shapes = [(k, g, c, bbox(k, g)) for k, g, c in shapes_for(glyph)]
    rows = []
    n = ss * ss
    for py in range(size):
        row = bytearray([0])  # PNG filter: none
        for px in range(size):
            r = gr = b = a = 0
            for sy in range(ss):
                y = (py + (sy + 0.5) / ss) / size
                for sx in range(ss):
                    x = (px + (sx + 0.5) / ss) / size
                    for kind, g, colour, (x0, y0, x1, y1) in reversed(shapes):
                        if x < x0 or x >= x1 or y < y0 or y >= y1 or not inside(kind, g, x, y):
                            continue
                        if colour is None:
                            t = min(1.0, max(0.0, (x + y) / 2))
                            colour = tuple(int(c0[k] + (c1[k] - c0[k]) * t + 0.5) for k in range(3))
                        r += colour[0]
                        gr += colour[1]
                        b += colour[2]
                        a += 1
                        break
            if a:
                row += bytes((r // a, gr // a, b // a, (255 * a + n // 2) // n))
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return png(size, size, b"".join(rows))


def png(w, h, raw):
    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    sizes = [int(s) for s in argv[2:]] or [48, 128]
    os.makedirs(out, exist_ok=True)
    for name, (c0, c1, glyph) in ICONS.items():
        with open(os.path.join(out, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(svg(name, c0, c1, glyph))
        for size in sizes:
            os.makedirs(os.path.join(out, str(size)), exist_ok=True)
            with open(os.path.join(out, str(size), name + ".png"), "wb") as f:
                f.write(raster(c0, c1, glyph, size))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
