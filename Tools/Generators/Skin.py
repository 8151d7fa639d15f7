#!/usr/bin/python3
"""Draws the setup browser's skin: the fourteen BMP pictures and the six small ARGB images, and writes them as one
C++ include file of byte arrays.

Every shape is drawn at eight times its size and reduced, so that its edges are anti-aliased. The pictures are
written as the firmware's BMP reader wants them: uncompressed, bottom-up, a 40-byte info header, exact size fields,
and a full palette for the 1- and 4-bit ones. `--png DIR` also saves every picture as PNG for a look at it.
"""

import argparse
import struct
import sys
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, str(Path(__file__).resolve().parent))
from CSource import byte_literal, write_if_changed  # noqa: E402

SUPERSAMPLE = 8

ACCENT = (0x00, 0x96, 0xD6)
ARROW_ACCENT = (0x04, 0xA1, 0xDD)
WHITE = (0xFF, 0xFF, 0xFF)
BLACK = (0x00, 0x00, 0x00)
RULE_GREY = (0xAF, 0xB4, 0xB7)
CAPTION_GREY = (0x7E, 0x80, 0x82)
TRACK_GREY = (0xE5, 0xE8, 0xE8)
BORDER_GREY = (0xB9, 0xB8, 0xBB)
REF_GREY = (0x5F, 0x64, 0x68)
DARK_BLUE = (0x00, 0x66, 0x99)
TICK_GREEN = (0x00, 0x80, 0x28)
CROSS_RED = (0xF0, 0x53, 0x32)
ICON_GREY = (0x9A, 0x9D, 0xA0)
SHADE_GREY = (0xDC, 0xDE, 0xE0)

CAPTION_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


# --- Drawing -------------------------------------------------------------------------------------------------------


def coverage(width: int, height: int, draw) -> Image.Image:
    """An anti-aliased coverage mask ('L') of what draw(ImageDraw, scale) paints at eight times the size; the
    drawing works in pixel units multiplied by scale."""
    big = Image.new("L", (width * SUPERSAMPLE, height * SUPERSAMPLE), 0)
    draw(ImageDraw.Draw(big), SUPERSAMPLE)
    return big.reduce(SUPERSAMPLE)


def paint(picture: Image.Image, colour, mask: Image.Image, at=(0, 0)) -> None:
    picture.paste(Image.new("RGB", mask.size, colour), at, mask)


def scaled(points, scale):
    return [(x * scale, y * scale) for x, y in points]


def polygon(points):
    return lambda d, s: d.polygon(scaled(points, s), fill=255)


def thick_line(points, width):
    def draw(d, s):
        d.line(scaled(points, s), fill=255, width=round(width * s), joint="curve")
        r = width * s / 2
        for x, y in (points[0], points[-1]):
            d.ellipse((x * s - r, y * s - r, x * s + r, y * s + r), fill=255)

    return draw


def ellipse(box):
    return lambda d, s: d.ellipse([v * s for v in box], fill=255)


def text_mask(width: int, height: int, text: str, size: float, font_path: str, anchor_x: float, baseline: float,
              align: str = "left") -> Image.Image:
    font = ImageFont.truetype(font_path, round(size * SUPERSAMPLE))

    def draw(d, s):
        anchor = {"left": "ls", "right": "rs", "middle": "ms"}[align]
        d.text((anchor_x * s, baseline * s), text, font=font, fill=255, anchor=anchor)

    return coverage(width, height, draw)


# --- Pictures ------------------------------------------------------------------------------------------------------


def background() -> Image.Image:
    picture = Image.new("RGB", (1024, 768), WHITE)
    # The emblem: a rounded accent tile with two light arcs, a shape of our own without letters.
    tile = coverage(49, 65, lambda d, s: d.rounded_rectangle((0, 0, 49 * s - 1, 65 * s - 1), radius=10 * s, fill=255))
    paint(picture, ACCENT, tile, (858, 30))
    arcs = Image.new("L", (49, 65), 0)
    for inset, width in ((9, 3.2), (17, 3.2)):
        arc = coverage(
            49,
            65,
            lambda d, s, i=inset, w=width: d.arc(
                ((i - 28) * s, (i + 4) * s, (77 - i) * s, (109 - i) * s), 200, 340, fill=255, width=round(w * s)
            ),
        )
        arcs = Image.composite(Image.new("L", arcs.size, 255), arcs, arc)
    dot = coverage(49, 65, ellipse((20.5, 40, 28.5, 48)))
    arcs = Image.composite(Image.new("L", arcs.size, 255), arcs, dot)
    paint(picture, (0xB8, 0xE2, 0xF5), Image.composite(arcs, Image.new("L", arcs.size, 0), tile), (858, 30))

    # The rule under the tab strip.
    picture.paste(Image.new("RGB", (906 - 119 + 1, 2), RULE_GREY), (119, 110))
    # The utility's caption, right-aligned to the rule's end.
    caption = text_mask(125, 19, "Setup", 15, CAPTION_FONT, 124, 15, align="right")
    paint(picture, CAPTION_GREY, caption, (782, 116))

    # The back arrow: a shaft with a head pointing left.
    arrow = coverage(
        31,
        27,
        lambda d, s: (
            d.polygon(scaled([(0.5, 13.5), (13.5, 0.8), (17.5, 0.8), (7.0, 11.3), (30.5, 11.3), (30.5, 15.7),
                              (7.0, 15.7), (17.5, 26.2), (13.5, 26.2)], s), fill=255)
        ),
    )
    paint(picture, ARROW_ACCENT, arrow, (47, 198))

    # The scroll bar: arrows at both ends and the track between them.
    up = coverage(13, 9, polygon([(6.5, 0.5), (12.8, 8.5), (0.2, 8.5)]))
    down = coverage(13, 9, polygon([(0.2, 0.5), (12.8, 0.5), (6.5, 8.5)]))
    paint(picture, ACCENT, up, (882, 191))
    paint(picture, ACCENT, down, (882, 633))
    picture.paste(Image.new("RGB", (894 - 882 + 1, 624 - 207 + 1), TRACK_GREY), (882, 207))
    return picture


def solid(width: int, height: int, colour) -> Image.Image:
    return Image.new("RGB", (width, height), colour)


def input_frame() -> Image.Image:
    picture = Image.new("RGB", (14, 22), WHITE)
    ImageDraw.Draw(picture).rectangle((0, 0, 13, 21), outline=BORDER_GREY)
    return picture


def help_icon(circle, mark) -> tuple[Image.Image, Image.Image]:
    disc = coverage(15, 16, ellipse((0.3, 0.8, 14.7, 15.2)))
    picture = Image.new("RGB", (15, 16), circle)
    question = text_mask(15, 16, "?", 12.5, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 7.5, 12.6, "middle")
    paint(picture, mark, question)
    return picture, disc


def help_icons() -> tuple[Image.Image, Image.Image]:
    picture = Image.new("RGB", (15, 48), WHITE)
    mask = Image.new("L", (15, 48), 0)
    for row, (circle, mark) in enumerate(((ACCENT, WHITE), (ICON_GREY, WHITE), (WHITE, ACCENT))):
        icon, disc = help_icon(circle, mark)
        picture.paste(icon, (0, row * 16))
        mask.paste(disc, (0, row * 16))
    return picture, mask


def button_caps() -> Image.Image:
    picture = Image.new("RGB", (33, 23), WHITE)
    for part, colour in enumerate((BORDER_GREY, ACCENT, DARK_BLUE)):
        picture.paste(Image.new("RGB", (11, 23), colour), (part * 11, 0))
    return picture


def ref_arrow(colour) -> Image.Image:
    picture = Image.new("RGB", (19, 19), WHITE)
    chevron = coverage(19, 19, thick_line([(6.5, 4.0), (12.0, 9.5), (6.5, 15.0)], 2.4))
    paint(picture, colour, chevron)
    return picture


def triangles() -> tuple[Image.Image, Image.Image]:
    """The diamond: rows 0-7 are 1, 3, ... 15 pixels wide, rows 8-15 mirror them; black where the mask is set."""
    picture = Image.new("1", (15, 16), 1)
    mask = Image.new("1", (15, 16), 0)
    for row in range(16):
        half = row if row < 8 else 15 - row
        for column in range(7 - half, 8 + half):
            picture.putpixel((column, row), 0)
            mask.putpixel((column, row), 1)
    return picture, mask


def check_box(kind: str) -> Image.Image:
    """A 12-pixel box in a 15-pixel square: the white columns on its right keep the prompt beside it clear."""
    picture = Image.new("RGB", (15, 15), WHITE)
    draw = ImageDraw.Draw(picture)
    fill = SHADE_GREY if kind == "shaded" else WHITE
    draw.rectangle((0, 1, 11, 12), fill=fill, outline=(0x76, 0x76, 0x76))
    if kind == "checked":
        tick = coverage(15, 15, thick_line([(2.6, 6.9), (4.9, 9.4), (9.4, 4.0)], 1.9))
        paint(picture, ACCENT, tick)
    return picture


def check_boxes() -> Image.Image:
    picture = Image.new("RGB", (15, 45), WHITE)
    for row, kind in enumerate(("empty", "shaded", "checked")):
        picture.paste(check_box(kind), (0, row * 15))
    return picture


def edit_buttons() -> Image.Image:
    picture = Image.new("RGB", (14, 72), WHITE)
    tick = thick_line([(2.0, 9.6), (5.4, 13.2), (12.0, 5.0)], 2.4)
    cross_a = thick_line([(3.2, 4.2), (10.8, 13.8)], 2.4)
    cross_b = thick_line([(10.8, 4.2), (3.2, 13.8)], 2.4)
    cross = lambda d, s: (cross_a(d, s), cross_b(d, s))  # noqa: E731
    for row, (shape, colour) in enumerate(((tick, ACCENT), (tick, TICK_GREEN), (cross, ACCENT), (cross, CROSS_RED))):
        paint(picture, colour, coverage(14, 18, shape), (0, row * 18))
    return picture


# --- ARGB images ---------------------------------------------------------------------------------------------------


def argb(colour, mask: Image.Image) -> list[int]:
    r, g, b = colour
    return [(alpha << 24) | (r << 16) | (g << 8) | b for alpha in mask.getdata()]


def cursor() -> list[int]:
    """An arrow pointer, 12 x 24: a black outline around a white body."""
    outline = [(0.5, 0.5), (0.5, 17.5), (4.6, 13.6), (7.6, 20.6), (10.2, 19.4), (7.3, 12.6), (11.5, 12.6)]
    body = [(1.7, 3.2), (1.7, 14.6), (5.0, 11.4), (8.0, 18.6), (8.9, 18.2), (5.9, 11.2), (8.8, 11.2)]
    edge = coverage(12, 24, polygon(outline))
    inner = coverage(12, 24, polygon(body))
    pixels = []
    for a, i in zip(edge.getdata(), inner.getdata()):
        level = round(255 * i / 255) if a else 0
        pixels.append((a << 24) | (level << 16) | (level << 8) | level)
    return pixels


def value_caps() -> tuple[list[int], list[int]]:
    """The ends of a value box, 5 x 23, mirror images: a 1-pixel 0x606060 border whose corners are rounded by two
    pixels (clear outside the bend), white inside on rows 1-12, then a grey that darkens in steps towards the
    bottom border."""
    border = 0xFF606060
    shades = {13: 248, 14: 248, 15: 240, 16: 240, 17: 240, 18: 232, 19: 232, 20: 224, 21: 224}

    def inside(row: int) -> int:
        level = shades.get(row, 255)
        return 0xFF000000 | (level << 16) | (level << 8) | level

    def left_cap() -> list[list[int]]:
        rows = []
        for row in range(23):
            if row in (0, 22):
                rows.append([0, 0, border, border, border])  # the corner and its neighbour along the edge clear
            elif row in (1, 21):
                rows.append([0, border] + [inside(row)] * 3)  # the column next to the border bends with it
            else:
                rows.append([border] + [inside(row)] * 4)
        return rows

    left = left_cap()
    return [p for row in left for p in row], [p for row in left for p in reversed(row)]


def drop_down_arrow() -> list[int]:
    """A downward triangle of 0x606060 whose rows are 9, 7, 5, 3 and 1 pixels wide from columns 2 to 6."""
    pixels = []
    for row in range(5):
        first, width = 2 + row, 9 - 2 * row
        pixels += [0xFF606060 if first <= column < first + width else 0 for column in range(12)]
    return pixels


def bubble_pointers() -> tuple[list[int], list[int]]:
    """The help bubble's pointer, 15 x 8, pointing up and down: the bubble's fill inside a dark border."""
    def pointer(up: bool) -> list[int]:
        def flip(points):
            return points if up else [(x, 8.0 - y) for x, y in points]

        outer = coverage(15, 8, polygon(flip([(7.5, 0.0), (15.0, 8.0), (0.0, 8.0)])))
        inner = coverage(15, 8, polygon(flip([(7.5, 1.4), (13.2, 8.2), (1.8, 8.2)])))
        pixels = []
        for alpha, fill in zip(outer.getdata(), inner.getdata()):
            level = round(0xF8 * fill / 255 + 0x40 * (1 - fill / 255))
            pixels.append((alpha << 24) | (level << 16) | (level << 8) | level)
        return pixels

    return pointer(True), pointer(False)


# --- BMP files -----------------------------------------------------------------------------------------------------


def bmp(picture: Image.Image, bits: int) -> bytes:
    """An uncompressed bottom-up BMP with a 40-byte info header: 24 bits from an RGB picture, 1 or 4 bits from a
    '1' or 'L' picture (with a full grey palette)."""
    width, height = picture.size
    stride = ((width * bits + 31) // 32) * 4
    if bits == 24:
        palette = b""
        rows = []
        rgb = picture.convert("RGB")
        for y in range(height - 1, -1, -1):
            row = bytearray()
            for x in range(width):
                r, g, b = rgb.getpixel((x, y))
                row += bytes((b, g, r))
            rows.append(bytes(row) + b"\0" * (stride - len(row)))
    else:
        levels = 1 << bits
        palette = b"".join(bytes((v, v, v, 0)) for v in (round(i * 255 / (levels - 1)) for i in range(levels)))
        grey = picture.convert("L")
        rows = []
        for y in range(height - 1, -1, -1):
            indices = [round(grey.getpixel((x, y)) * (levels - 1) / 255) for x in range(width)]
            row = bytearray(stride)
            per_byte = 8 // bits
            for x, index in enumerate(indices):
                shift = 8 - bits * (x % per_byte + 1)
                row[x // per_byte] |= index << shift
            rows.append(bytes(row))
    pixels = b"".join(rows)
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels), 2835, 2835,
                       (1 << bits) if bits < 24 else 0, 0)
    return header + info + palette + pixels


def pictures() -> list[tuple[str, bytes, Image.Image]]:
    icons, icon_mask = help_icons()
    diamond, diamond_mask = triangles()
    made = [
        ("Background", background(), 24),
        ("AccentBlock", solid(235, 41, ACCENT), 24),
        ("InputFrame", input_frame(), 24),
        ("ProgressOn", solid(7, 9, ACCENT), 24),
        ("ProgressOff", Image.new("L", (7, 9), 0), 4),
        ("HelpIcons", icons, 24),
        ("HelpIconsMask", icon_mask, 4),
        ("ButtonCaps", button_caps(), 24),
        ("RefArrow", ref_arrow(REF_GREY), 24),
        ("RefArrowHighlighted", ref_arrow(ARROW_ACCENT), 24),
        ("Triangles", diamond, 1),
        ("TrianglesMask", diamond_mask, 1),
        ("CheckBoxes", check_boxes(), 24),
        ("EditButtons", edit_buttons(), 24),
    ]
    return [(name, bmp(picture, bits), picture) for name, picture, bits in made]


def raw_images() -> list[tuple[str, int, int, list[int]]]:
    left_cap, right_cap = value_caps()
    up, down = bubble_pointers()
    return [
        ("Cursor", 12, 24, cursor()),
        ("ValueCapLeft", 5, 23, left_cap),
        ("ValueCapRight", 5, 23, right_cap),
        ("DropDownArrow", 12, 5, drop_down_arrow()),
        ("BubblePointerUp", 15, 8, up),
        ("BubblePointerDown", 15, 8, down),
    ]


def source(made, raws) -> str:
    out = [
        "// Generated by Tools/Generators/Skin.py: the setup browser's skin pictures. Do not edit.",
        "",
    ]
    for name, data, _ in made:
        out.append(f"static const UINT8 mSkin{name}Bmp[{len(data) + 1}] =")
        out.append(byte_literal(data) + ";")
        out.append("")
    for name, width, height, pixels in raws:
        out.append(f"static const UINT32 mSkin{name}Pixels[{width * height}] = {{")
        for start in range(0, len(pixels), 8):
            out.append("  " + ", ".join(f"0x{p:08X}" for p in pixels[start : start + 8]) + ",")
        out.append("};")
        out.append("")
    return "\n".join(out)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True, type=Path, help="the include file to write")
    parser.add_argument("--png", type=Path, help="also save every picture as PNG in this folder")
    options = parser.parse_args()
    if not Path(CAPTION_FONT).exists():
        sys.exit(f"error: the skin's caption needs {CAPTION_FONT} (Debian: fonts-dejavu-core)")
    made = pictures()
    raws = raw_images()
    write_if_changed(options.out, source(made, raws))
    if options.png:
        options.png.mkdir(parents=True, exist_ok=True)
        for name, _, picture in made:
            picture.convert("RGB").save(options.png / f"{name}.png")
        for name, width, height, pixels in raws:
            image = Image.new("RGBA", (width, height))
            image.putdata([((p >> 16) & 255, (p >> 8) & 255, p & 255, p >> 24) for p in pixels])
            image.save(options.png / f"{name}.png")
    return 0


if __name__ == "__main__":
    sys.exit(main())
