#!/usr/bin/env python3
"""Draws the program's pictures into resources/images: the console header's and the toolbox's
button glyphs (48 x 48, blue on transparent), the share sheet's capture glyph, the catalogue's
test-case mark, the launcher's logos and its sunrise background.  Run it again after changing a
shape; the PNGs are committed."""
import math
import struct
import sys
import zlib
from pathlib import Path

SIZE = 48
BLUE = (0, 122, 255)
WHITE = (255, 255, 255)
NAVY = (28, 48, 82)
SAMPLES = 4  # per axis, for smooth edges


def write_png(path, width, height, rows):
    """rows: one bytes object of 8-bit RGBA pixels per row, from the top."""
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    path.write_bytes(data)


def coverage(inside, x, y):
    hits = sum(inside(x + (i + 0.5) / SAMPLES, y + (j + 0.5) / SAMPLES) for i in range(SAMPLES) for j in range(SAMPLES))
    return hits / SAMPLES ** 2


def glyph(inside, size=SIZE, color=BLUE):
    """One colour on transparent: the shape's coverage is the alpha."""
    return size, size, [b"".join(bytes((*color, round(255 * coverage(inside, x, y)))) for x in range(size))
                        for y in range(size)]


def layered(size, layers):
    """Shapes painted over each other in order, each in its own colour, on transparent."""
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            r = g = b = a = 0.0  # premultiplied
            for color, inside in layers:
                c = coverage(inside, x, y)
                r, g, b, a = (c * color[0] + (1 - c) * r, c * color[1] + (1 - c) * g,
                              c * color[2] + (1 - c) * b, c + (1 - c) * a)
            row += bytes((round(r / a), round(g / a), round(b / a), round(255 * a)) if a > 0 else (0, 0, 0, 0))
        rows.append(bytes(row))
    return size, size, rows


def segment(px, py, ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy) <= width / 2


def ring(x, y, r_out, r_in, cx=24, cy=24):
    d = math.hypot(x - cx, y - cy)
    return r_in <= d <= r_out


def rounded_square(x, y, left, top, right, bottom, radius):
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return math.hypot(x - cx, y - cy) <= radius


def polyline(x, y, points, width):
    return any(segment(x, y, *a, *b, width) for a, b in zip(points, points[1:]))


# The share sheet's capture glyph: an open-ended wrench, head up and to the right.
WRENCH_HEAD = (31.0, 17.0)
WRENCH_OPEN = (math.sqrt(0.5), -math.sqrt(0.5))  # the jaw's opening, from the head's centre


def wrench(x, y):
    hx, hy = WRENCH_HEAD
    ux, uy = WRENCH_OPEN
    along = (x - hx) * ux + (y - hy) * uy
    across = abs((x - hx) * uy - (y - hy) * ux)
    jaw = math.hypot(x - hx, y - hy) < 4 or (along > 0 and across < 4)
    hole = math.hypot(x - 13.5, y - 34.5) < 2
    head = math.hypot(x - hx, y - hy) <= 11
    handle = segment(x, y, 12, 36, hx - 6 * ux, hy - 6 * uy, 8)
    return (head or handle) and not jaw and not hole


# The catalogue's test-case mark (60 x 60, the toolbox rows' image frame): a house on a blue tile
# with the hub at its heart.
def house(x, y):
    roof = polyline(x, y, [(15, 31), (30, 17), (45, 31)], 5)
    walls = polyline(x, y, [(20, 30), (20, 44), (40, 44), (40, 30)], 4)
    return roof or walls or math.hypot(x - 30, y - 35) <= 3.5


DOMORA = [(BLUE, lambda x, y: rounded_square(x, y, 2, 2, 58, 58, 13)), (WHITE, house)]


# The launcher's logo (120 x 120): two hills and a sun on a disc, no lettering.
def logo(color):
    def disc(x, y):
        return math.hypot(x - 60, y - 60) <= 56

    return [(color, disc),
            (mix(color, WHITE, 0.5), lambda x, y: disc(x, y) and math.hypot(x - 86, y - 128) <= 54),
            (WHITE, lambda x, y: disc(x, y) and math.hypot(x - 34, y - 126) <= 48),
            (WHITE, lambda x, y: math.hypot(x - 62, y - 40) <= 11)]


def mix(a, b, t):
    return tuple(round(p + (q - p) * t) for p, q in zip(a, b))


SKY = [(0.0, (176, 206, 240)), (0.5, (246, 218, 204)), (1.0, (255, 228, 170))]
GROUND_TOP, GROUND_BOTTOM = (186, 202, 166), (150, 174, 140)
SUN, GLOW = (255, 188, 92), (255, 214, 140)


def sky(t):
    for (t0, c0), (t1, c1) in zip(SKY, SKY[1:]):
        if t <= t1:
            return mix(c0, c1, (t - t0) / (t1 - t0))
    return SKY[-1][1]


def sunrise(width, height):
    """The launcher's background: a pale sky over a low horizon, the sun half risen.  Each row is
    one colour but for the sun and its glow, so the picture is drawn a row at a time."""
    horizon = round(height * 0.72)
    sx, sy, sr = width / 2, horizon, 0.14 * width
    reach = 3 * sr  # the glow fades out completely within this distance of the sun's centre
    rows = []
    for y in range(height):
        if y >= horizon:
            color = mix(GROUND_TOP, GROUND_BOTTOM, (y - horizon) / max(1, height - horizon - 1))
            rows.append(bytes((*color, 255)) * width)
            continue
        base = sky(y / horizon)
        row = bytearray(bytes((*base, 255)) * width)
        dy = y + 0.5 - sy
        if abs(dy) < reach:
            half = math.sqrt(reach * reach - dy * dy)
            for x in range(max(0, int(sx - half)), min(width, int(sx + half) + 1)):
                d = math.hypot(x + 0.5 - sx, dy)
                glow = 0.55 * max(0.0, 1 - d / reach) ** 2
                color = mix(base, GLOW, glow)
                color = mix(color, SUN, min(1.0, max(0.0, sr - d + 0.5)))
                row[4 * x:4 * x + 3] = bytes(color)
        rows.append(bytes(row))
    return width, height, rows


PICTURES = {
    "play_lhd": lambda: glyph(lambda x, y: 14 <= x <= 38 and abs(y - 24) <= (38 - x) * 12 / 24),
    "stop_lhd": lambda: glyph(lambda x, y: 13 <= x <= 35 and 13 <= y <= 35),
    "plus_lhd": lambda: glyph(lambda x, y: segment(x, y, 24, 10, 24, 38, 4) or segment(x, y, 10, 24, 38, 24, 4)),
    "settings_lhd": lambda: glyph(lambda x, y: ring(x, y, 12, 6) or (
        ring(x, y, 17, 11) and (math.degrees(math.atan2(y - 24, x - 24)) % 45) < 22)),
    "share_lhd": lambda: glyph(lambda x, y: segment(x, y, 24, 8, 24, 30, 3.5) or segment(x, y, 24, 8, 16, 16, 3.5)
                               or segment(x, y, 24, 8, 32, 16, 3.5) or (
        (segment(x, y, 12, 22, 12, 40, 3) or segment(x, y, 36, 22, 36, 40, 3) or segment(x, y, 12, 40, 36, 40, 3)))),
    "trash_lhd": lambda: glyph(lambda x, y: segment(x, y, 10, 14, 38, 14, 3) or segment(x, y, 20, 9, 28, 9, 3)
                               or segment(x, y, 14, 14, 16, 40, 3) or segment(x, y, 34, 14, 32, 40, 3)
                               or segment(x, y, 16, 40, 32, 40, 3)
                               or segment(x, y, 21, 20, 21, 34, 2.5) or segment(x, y, 27, 20, 27, 34, 2.5)),
    "exit_lhd": lambda: glyph(lambda x, y: segment(x, y, 12, 10, 12, 38, 3) or segment(x, y, 12, 10, 26, 10, 3)
                              or segment(x, y, 12, 38, 26, 38, 3) or segment(x, y, 20, 24, 38, 24, 3.5)
                              or segment(x, y, 38, 24, 31, 17, 3.5) or segment(x, y, 38, 24, 31, 31, 3.5)),
    "tools": lambda: glyph(wrench),
    # The API rows: the lock of an API offered on internal installations only, and the picture of
    # an API whose catalogue names none.
    "lock": lambda: glyph(lambda x, y: rounded_square(x, y, 11, 22, 37, 42, 3) or (
        ring(x, y, 9, 5, 24, 20) and y <= 22), color=(142, 142, 147)),
    "DocumentAPI": lambda: glyph(lambda x, y: polyline(x, y, [(12, 6), (28, 6), (36, 14), (36, 42), (12, 42), (12, 6)], 3)
                                 or polyline(x, y, [(28, 6), (28, 14), (36, 14)], 3)
                                 or segment(x, y, 18, 22, 30, 22, 2.5) or segment(x, y, 18, 29, 30, 29, 2.5)
                                 or segment(x, y, 18, 36, 26, 36, 2.5)),
    # The tree editor: the move mode's rows with a double arrow, the selection mode's ticked circle,
    # and the run button's run and pause discs.
    "move_row": lambda: glyph(lambda x, y: segment(x, y, 12, 8, 12, 40, 3) or polyline(x, y, [(6, 15), (12, 8), (18, 15)], 3)
                              or polyline(x, y, [(6, 33), (12, 40), (18, 33)], 3) or segment(x, y, 24, 14, 42, 14, 3.5)
                              or segment(x, y, 24, 24, 42, 24, 3.5) or segment(x, y, 24, 34, 42, 34, 3.5)),
    "select": lambda: glyph(lambda x, y: ring(x, y, 19, 15.5) or polyline(x, y, [(15, 24), (21, 31), (33, 17)], 4)),
    "test_run_trelmo": lambda: layered(SIZE, [(BLUE, lambda x, y: math.hypot(x - 24, y - 24) <= 22),
                                              (WHITE, lambda x, y: 18 <= x <= 35 and abs(y - 24) <= (35 - x) * 10 / 17)]),
    "test_pause_trelmo": lambda: layered(SIZE, [(BLUE, lambda x, y: math.hypot(x - 24, y - 24) <= 22),
                                                (WHITE, lambda x, y: (16 <= x <= 21 or 27 <= x <= 32) and 14 <= y <= 34)]),
    "domora": lambda: layered(60, DOMORA),
    "norvale_logo": lambda: layered(120, logo(NAVY)),
    "norvale_logo_blue": lambda: layered(120, logo(BLUE)),
    # Twice the points of the phone's (390 x 844) and the tablet's (768 x 1024) screens.
    "Sunrise@2x": lambda: sunrise(780, 1688),
    "Sunrise@2x~ipad": lambda: sunrise(1536, 2048),
}


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "resources" / "images"
    for name, picture in PICTURES.items():
        write_png(out / f"{name}.png", *picture())
        print(out / f"{name}.png")


if __name__ == "__main__":
    main()
