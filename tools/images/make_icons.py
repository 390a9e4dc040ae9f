#!/usr/bin/env python3
"""Draws the console header's and the toolbox's button images (48 x 48, blue on transparent)
into resources/images.  Run it again after changing a shape; the PNGs are committed."""
import math
import struct
import sys
import zlib
from pathlib import Path

SIZE = 48
BLUE = (0, 122, 255)
SAMPLES = 4  # per axis, for smooth edges


def png(path, alpha):
    rows = b""
    for y in range(SIZE):
        rows += b"\x00" + b"".join(bytes((*BLUE, a)) for a in alpha[y * SIZE:(y + 1) * SIZE])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    path.write_bytes(data)


def draw(inside):
    alpha = []
    for y in range(SIZE):
        for x in range(SIZE):
            hits = sum(inside(x + (i + 0.5) / SAMPLES, y + (j + 0.5) / SAMPLES)
                       for i in range(SAMPLES) for j in range(SAMPLES))
            alpha.append(round(255 * hits / SAMPLES ** 2))
    return alpha


def segment(px, py, ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy) <= width / 2


def ring(x, y, r_out, r_in, cx=24, cy=24):
    d = math.hypot(x - cx, y - cy)
    return r_in <= d <= r_out


SHAPES = {
    "play_lhd": lambda x, y: 14 <= x <= 38 and abs(y - 24) <= (38 - x) * 12 / 24,
    "stop_lhd": lambda x, y: 13 <= x <= 35 and 13 <= y <= 35,
    "plus_lhd": lambda x, y: segment(x, y, 24, 10, 24, 38, 4) or segment(x, y, 10, 24, 38, 24, 4),
    "settings_lhd": lambda x, y: ring(x, y, 12, 6) or (
        ring(x, y, 17, 11) and (math.degrees(math.atan2(y - 24, x - 24)) % 45) < 22),
    "share_lhd": lambda x, y: segment(x, y, 24, 8, 24, 30, 3.5) or segment(x, y, 24, 8, 16, 16, 3.5)
    or segment(x, y, 24, 8, 32, 16, 3.5) or (
        (segment(x, y, 12, 22, 12, 40, 3) or segment(x, y, 36, 22, 36, 40, 3) or segment(x, y, 12, 40, 36, 40, 3))),
    "trash_lhd": lambda x, y: segment(x, y, 10, 14, 38, 14, 3) or segment(x, y, 20, 9, 28, 9, 3)
    or segment(x, y, 14, 14, 16, 40, 3) or segment(x, y, 34, 14, 32, 40, 3) or segment(x, y, 16, 40, 32, 40, 3)
    or segment(x, y, 21, 20, 21, 34, 2.5) or segment(x, y, 27, 20, 27, 34, 2.5),
    "exit_lhd": lambda x, y: segment(x, y, 12, 10, 12, 38, 3) or segment(x, y, 12, 10, 26, 10, 3)
    or segment(x, y, 12, 38, 26, 38, 3) or segment(x, y, 20, 24, 38, 24, 3.5)
    or segment(x, y, 38, 24, 31, 17, 3.5) or segment(x, y, 38, 24, 31, 31, 3.5),
}


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "resources" / "images"
    for name, shape in SHAPES.items():
        png(out / f"{name}.png", draw(shape))
        print(out / f"{name}.png")


if __name__ == "__main__":
    main()
