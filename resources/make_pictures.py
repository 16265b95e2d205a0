#!/usr/bin/env python3
"""Draws the program's pictures and writes them beside this script.

  aboutback.bmp          300 x 200, 8-bit indexed (256-colour palette): the
                         About box background the credits scroll over
  aboutlogo.bmp          32 x 32, 4-bit indexed (16 colours): the About box emblem
  icons/kavro-<n>.png    the program icon (MAINICON), n = 16 32 48 64 128 256

Python 3 standard library only; the output is the same on every run.
Usage: python3 resources/make_pictures.py [output-dir]
"""

import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------- background

BACK_W, BACK_H = 300, 200

# Colour ramp of the background, top to bottom: pale sky, pale mist, pale
# cream. All of it is light, so black text with a mid-gray shadow reads well.
RAMP = [(206, 224, 244), (226, 236, 242), (248, 240, 224)]

BAYER4 = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def ramp_colour(i):
    """Palette entry i of 256 along the ramp."""
    seg = len(RAMP) - 1
    pos = i * seg * 1000 // 255          # 0 .. seg*1000
    k = min(pos // 1000, seg - 1)
    f = pos - k * 1000
    a, b = RAMP[k], RAMP[k + 1]
    return tuple((a[c] * (1000 - f) + b[c] * f + 500) // 1000 for c in range(3))


def triangle(v, period):
    """0 .. period/2 .. 0 as v runs over one period."""
    v %= period
    return v if v < period // 2 else period - v


def background_index(x, y):
    # Gradient along a gentle diagonal, in 1/16 palette steps.
    t = (y * 16 * 220) // (BACK_H - 1) + (x * 16 * 35) // (BACK_W - 1)
    # Soft rings around a point above the top-right corner, and a faint
    # second set from the lower left: a quiet ripple, at most +-5 steps.
    d1 = math.isqrt((x - 250) ** 2 + (y + 60) ** 2)
    d2 = math.isqrt((x + 40) ** 2 + (y - 260) ** 2)
    t += (triangle(d1, 36) - 9) * 16 * 5 // 9
    t += (triangle(d2, 52) - 13) * 16 * 2 // 13
    # Ordered dithering between neighbouring steps keeps the ramp smooth.
    t += BAYER4[y % 4][x % 4]
    return max(0, min(255, t // 16))


def make_background():
    palette = [ramp_colour(i) for i in range(256)]
    rows = [bytes(background_index(x, y) for x in range(BACK_W)) for y in range(BACK_H)]
    return palette, rows


# ------------------------------------------------------------------- emblem

# The emblem, in unit coordinates (0..1, y downwards): a round badge with a
# gold ring around a blue disc that carries a white "K".

GOLD_HI, GOLD, GOLD_LO = (250, 214, 110), (224, 170, 50), (150, 100, 20)
BLUE_TOP, BLUE_BOTTOM = (70, 130, 210), (24, 44, 120)
WHITE = (252, 252, 252)
EDGE = (30, 30, 60)

K_STROKES = [((0.375, 0.27), (0.375, 0.73)),
             ((0.405, 0.535), (0.655, 0.27)),
             ((0.465, 0.47), (0.665, 0.73))]
K_HALF_WIDTH = 0.062


def seg_dist2(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    ex, ey = px - (ax + t * dx), py - (ay + t * dy)
    return ex * ex + ey * ey


def mix(a, b, f):
    return tuple(a[c] + (b[c] - a[c]) * f for c in range(3))


def emblem_sample(u, v):
    """(r, g, b, a) of the emblem at one point; a is 0 or 1."""
    dx, dy = u - 0.5, v - 0.5
    r2 = dx * dx + dy * dy
    if r2 > 0.48 ** 2:
        return (0.0, 0.0, 0.0, 0.0)
    if r2 > 0.455 ** 2:
        return EDGE + (1.0,)
    if r2 > 0.385 ** 2:
        # The ring: lit from the top left.
        light = max(0.0, min(1.0, (-dx - dy) / 1.2 + 0.5))
        col = mix(GOLD_LO, GOLD, min(1.0, light * 2)) if light < 0.5 else \
            mix(GOLD, GOLD_HI, (light - 0.5) * 2)
        return col + (1.0,)
    if r2 > 0.365 ** 2:
        return EDGE + (1.0,)
    for a, b in K_STROKES:
        if seg_dist2(u, v, a, b) <= K_HALF_WIDTH ** 2:
            return WHITE + (1.0,)
    return mix(BLUE_TOP, BLUE_BOTTOM, max(0.0, min(1.0, (v - 0.135) / 0.73))) + (1.0,)


def render_emblem(size):
    """RGBA rows (floats 0..255, alpha 0..1) of the emblem at size x size."""
    n = 4 if size <= 64 else 3                  # samples per pixel edge
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = emblem_sample((x + (sx + 0.5) / n) / size,
                                               (y + (sy + 0.5) / n) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            cov = acc[3]
            if cov == 0:
                row.append((0.0, 0.0, 0.0, 0.0))
            else:
                row.append((acc[0] / cov, acc[1] / cov, acc[2] / cov, cov / (n * n)))
        rows.append(row)
    return rows


# The 32 x 32 picture sits on the About box's panel: its background is the
# panel's light gray.
LOGO_BG = (240, 240, 240)


def median_cut(pixels, boxes):
    """A palette of at most `boxes` colours for the list of (r, g, b)."""
    work = [sorted(set(pixels))]
    counts = {}
    for p in pixels:
        counts[p] = counts.get(p, 0) + 1
    while len(work) < boxes:
        best, best_range, best_ch = None, -1, 0
        for i, box in enumerate(work):
            if len(box) < 2:
                continue
            for ch in range(3):
                rng = max(p[ch] for p in box) - min(p[ch] for p in box)
                if rng > best_range:
                    best, best_range, best_ch = i, rng, ch
        if best is None:
            break
        box = sorted(work.pop(best), key=lambda p: (p[best_ch], p))
        total = sum(counts[p] for p in box)
        acc, cut = 0, 1
        for j, p in enumerate(box):
            acc += counts[p]
            if acc * 2 >= total:
                cut = max(1, min(len(box) - 1, j + 1))
                break
        work[best:best] = [box[:cut], box[cut:]]
    palette = []
    for box in work:
        total = sum(counts[p] for p in box)
        palette.append(tuple((sum(p[c] * counts[p] for p in box) + total // 2) // total
                             for c in range(3)))
    return palette


def make_logo():
    rgba = render_emblem(32)
    flat = []
    for row in rgba:
        out = []
        for r, g, b, a in row:
            out.append(tuple(int(LOGO_BG[c] + ((r, g, b)[c] - LOGO_BG[c]) * a + 0.5)
                             for c in range(3)))
        flat.append(out)
    others = [p for row in flat for p in row if p != LOGO_BG]
    palette = [LOGO_BG] + median_cut(others, 15)
    palette += [(0, 0, 0)] * (16 - len(palette))

    def nearest(p):
        if p == LOGO_BG:
            return 0
        return min(range(1, 16), key=lambda i: (sum((p[c] - palette[i][c]) ** 2
                                                     for c in range(3)), i))

    rows = [[nearest(p) for p in row] for row in flat]
    return palette, rows


# ------------------------------------------------------------------ writers

def bmp_bytes(width, height, bits, palette, rows):
    """An uncompressed indexed BMP (BITMAPINFOHEADER), rows bottom-up."""
    stride = ((width * bits + 31) // 32) * 4
    pixel_data = bytearray()
    for row in reversed(rows):
        if bits == 8:
            line = bytearray(row)
        else:
            line = bytearray((row[i] << 4) | (row[i + 1] if i + 1 < width else 0)
                             for i in range(0, width, 2))
        line += b"\0" * (stride - len(line))
        pixel_data += line
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    offset = 14 + 40 + len(pal)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixel_data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixel_data),
                       3780, 3780, len(palette), len(palette))
    return file_header + info + pal + bytes(pixel_data)


def png_bytes(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = bytearray()
    for row in rgba:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((int(r + 0.5), int(g + 0.5), int(b + 0.5), int(a * 255 + 0.5)))
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    print(f"{path}: {len(data)} bytes")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    palette, rows = make_background()
    write(os.path.join(out, "aboutback.bmp"), bmp_bytes(BACK_W, BACK_H, 8, palette, rows))
    palette, rows = make_logo()
    write(os.path.join(out, "aboutlogo.bmp"), bmp_bytes(32, 32, 4, palette, rows))
    for size in (16, 32, 48, 64, 128, 256):
        write(os.path.join(out, "icons", f"kavro-{size}.png"), png_bytes(size, render_emblem(size)))


if __name__ == "__main__":
    main()
