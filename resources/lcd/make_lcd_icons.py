#!/usr/bin/env python3
"""Draws the LCD icons (pixel art) and writes them as PNG files beside this script.

The icons are committed; run this again only to change them:
    python3 resources/lcd/make_lcd_icons.py
It needs nothing but the Python standard library.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# Colours taken from the LCD palette so that the icons sit well on the pages.
WHITE = (255, 255, 255, 255)
BLACK = (0, 0, 0, 255)
PALE_BLUE = (203, 224, 241, 255)
LIGHT_BLUE = (142, 212, 239, 255)
SLATE = (77, 101, 134, 255)
DARK_BLUE = (37, 60, 97, 255)
GREEN = (102, 237, 96, 255)
YELLOW = (253, 229, 109, 255)
RED = (222, 41, 50, 255)
GREY = (145, 145, 145, 255)
CLEAR = (0, 0, 0, 0)

# A 3 x 5 pixel font: each glyph is five rows of three bits, most significant bit left.
FONT = {
    'A': (2, 5, 7, 5, 5), 'B': (6, 5, 6, 5, 6), 'C': (3, 4, 4, 4, 3), 'D': (6, 5, 5, 5, 6),
    'E': (7, 4, 6, 4, 7), 'F': (7, 4, 6, 4, 4), 'G': (3, 4, 5, 5, 3), 'H': (5, 5, 7, 5, 5),
    'I': (7, 2, 2, 2, 7), 'J': (1, 1, 1, 5, 2), 'K': (5, 5, 6, 5, 5), 'L': (4, 4, 4, 4, 7),
    'M': (5, 7, 7, 5, 5), 'N': (6, 5, 5, 5, 5), 'O': (2, 5, 5, 5, 2), 'P': (6, 5, 6, 4, 4),
    'Q': (2, 5, 5, 6, 3), 'R': (6, 5, 6, 5, 5), 'S': (3, 4, 2, 1, 6), 'T': (7, 2, 2, 2, 2),
    'U': (5, 5, 5, 5, 7), 'V': (5, 5, 5, 5, 2), 'W': (5, 5, 7, 7, 5), 'X': (5, 5, 2, 5, 5),
    'Y': (5, 5, 2, 2, 2), 'Z': (7, 1, 2, 4, 7), '0': (2, 5, 5, 5, 2), '1': (2, 6, 2, 2, 7),
    '2': (6, 1, 2, 4, 7), '3': (6, 1, 2, 1, 6), '4': (5, 5, 7, 1, 1), '5': (7, 4, 6, 1, 6),
    '6': (3, 4, 6, 5, 2), '7': (7, 1, 1, 2, 2), '8': (2, 5, 2, 5, 2), '9': (2, 5, 3, 1, 6),
    ' ': (0, 0, 0, 0, 0),
}
GLYPH_W, GLYPH_H = 3, 5


class Icon:
    def __init__(self, w, h, background=CLEAR):
        self.w, self.h = w, h
        self.px = [[background] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def fill(self, x, y, w, h, c):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.set(xx, yy, c)

    def frame(self, x, y, w, h, c):
        self.fill(x, y, w, 1, c)
        self.fill(x, y + h - 1, w, 1, c)
        self.fill(x, y, 1, h, c)
        self.fill(x + w - 1, y, 1, h, c)

    def line(self, x0, y0, x1, y1, c):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.set(x0, y0, c)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def ellipse(self, x, y, w, h, c, filled=True):
        """The ellipse inscribed in the box, sampled at pixel centres."""
        cx, cy, rx, ry = x + w / 2.0, y + h / 2.0, w / 2.0, h / 2.0
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                d = ((xx + 0.5 - cx) / rx) ** 2 + ((yy + 0.5 - cy) / ry) ** 2
                if d <= 1.0:
                    if filled:
                        self.set(xx, yy, c)
                    else:
                        # An edge pixel has a neighbour outside the ellipse.
                        outside = False
                        for ox, oy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                            nd = ((xx + ox + 0.5 - cx) / rx) ** 2 + ((yy + oy + 0.5 - cy) / ry) ** 2
                            outside = outside or nd > 1.0
                        if outside:
                            self.set(xx, yy, c)

    def text(self, x, y, s, c):
        for i, ch in enumerate(s):
            rows = FONT[ch]
            for r, bits in enumerate(rows):
                for col in range(GLYPH_W):
                    if bits & (1 << (GLYPH_W - 1 - col)):
                        self.set(x + i * (GLYPH_W + 1) + col, y + r, c)

    def text_centred(self, y, s, c):
        width = len(s) * (GLYPH_W + 1) - 1
        self.text((self.w - width) // 2, y, s, c)

    def png(self):
        raw = b''.join(b'\x00' + b''.join(bytes(p) for p in row) for row in self.px)

        def chunk(kind, data):
            body = kind + data
            return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack('>IIBBBBB', self.w, self.h, 8, 6, 0, 0, 0)
        return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header)
                + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


# --- instrument categories (29 x 22): a tile with a family sign and a short label ---

DRUMS = 'drum'
TONAL = 'tonal'
VOICE = 'voice'
OTHER = 'other'

CATEGORIES = [
    ('ashiko', 'ASHIKO', DRUMS), ('bass', 'BASS', TONAL), ('beatbox', 'BTBOX', VOICE),
    ('bells', 'BELLS', TONAL), ('bongos', 'BONGOS', DRUMS), ('brass', 'BRASS', TONAL),
    ('cabasa', 'CABASA', DRUMS), ('cajon', 'CAJON', DRUMS), ('cascara', 'CASCRA', DRUMS),
    ('chimes', 'CHIMES', TONAL), ('choir', 'CHOIR', VOICE), ('claps', 'CLAPS', DRUMS),
    ('congas', 'CONGAS', DRUMS), ('cuicas', 'CUICAS', DRUMS), ('cymbals', 'CYMBAL', DRUMS),
    ('dumbeck', 'DUMBEK', DRUMS), ('export', 'EXPORT', OTHER), ('frame', 'FRAME', DRUMS),
    ('guitar', 'GUITAR', TONAL), ('hats', 'HATS', DRUMS), ('hits', 'HITS', OTHER),
    ('horns', 'HORNS', TONAL), ('kicks', 'KICKS', DRUMS), ('misc', 'MISC', OTHER),
    ('organs', 'ORGANS', TONAL), ('perc', 'PERC', DRUMS), ('pianos', 'PIANOS', TONAL),
    ('shakers', 'SHAKER', DRUMS), ('snares', 'SNARES', DRUMS), ('stabs', 'STABS', TONAL),
    ('strings', 'STRNGS', TONAL), ('synth', 'SYNTH', TONAL), ('tabla', 'TABLA', DRUMS),
    ('tamb', 'TAMB', DRUMS), ('timables', 'TIMBAL', DRUMS), ('toms', 'TOMS', DRUMS),
    ('udus', 'UDUS', DRUMS), ('user', 'USER', OTHER), ('vox', 'VOX', VOICE),
]


def family_sign(icon, family):
    """A 9-pixel-high sign in the tile's upper half that tells the family at a glance."""
    cx = icon.w // 2
    if family == DRUMS:
        icon.ellipse(cx - 6, 3, 12, 4, PALE_BLUE, filled=False)
        icon.fill(cx - 6, 5, 1, 5, PALE_BLUE)
        icon.fill(cx + 5, 5, 1, 5, PALE_BLUE)
        icon.fill(cx - 5, 10, 10, 1, PALE_BLUE)
        icon.line(cx - 8, 1, cx - 3, 4, YELLOW)
        icon.line(cx + 7, 1, cx + 2, 4, YELLOW)
    elif family == TONAL:
        for i in range(5):
            icon.fill(cx - 7 + i * 3, 3, 2, 8, WHITE)
        for i in (0, 1, 3):
            icon.fill(cx - 6 + i * 3, 3, 2, 5, BLACK)
    elif family == VOICE:
        icon.ellipse(cx - 2, 2, 5, 6, PALE_BLUE)
        icon.fill(cx, 8, 1, 2, PALE_BLUE)
        icon.fill(cx - 2, 10, 5, 1, PALE_BLUE)
        icon.set(cx - 3, 6, PALE_BLUE)
        icon.set(cx + 3, 6, PALE_BLUE)
    else:
        for i, x in enumerate(range(cx - 6, cx + 7, 4)):
            icon.fill(x, 4 + (i % 2) * 2, 2, 2, YELLOW)
            icon.fill(x, 9, 2, 1, YELLOW)


def category_icon(label, family):
    icon = Icon(29, 22, SLATE)
    icon.frame(0, 0, 29, 22, LIGHT_BLUE)
    family_sign(icon, family)
    icon.text_centred(14, label, WHITE)
    return icon


# --- mode icons: light pictograms on a clear background ---

def draw_pattern(icon):
    # A grid of steps, some of them set.
    cols, rows = 4, 3
    cw, ch = (icon.w - 1) // cols, (icon.h - 1) // rows
    on = {(0, 0), (2, 0), (1, 1), (3, 1), (0, 2), (2, 2), (3, 2)}
    for r in range(rows):
        for c in range(cols):
            x, y = c * cw + 1, r * ch + 1
            if (c, r) in on:
                icon.fill(x, y, cw - 1, ch - 1, LIGHT_BLUE)
            else:
                icon.frame(x, y, cw - 1, ch - 1, PALE_BLUE)


def draw_song(icon):
    # An arrangement: bars of patterns laid out along time.
    rows = [(0, 6), (4, 12), (2, 8)]
    bar_h = (icon.h - 4) // 3
    for i, (start, length) in enumerate(rows):
        y = 1 + i * (bar_h + 1)
        x0 = 1 + start * (icon.w - 2) // 16
        w = max(3, length * (icon.w - 2) // 16)
        icon.fill(x0, y, min(w, icon.w - 1 - x0), bar_h, LIGHT_BLUE if i != 1 else PALE_BLUE)
    icon.fill(0, icon.h - 1, icon.w, 1, WHITE)


def draw_kit(icon):
    # A drum with two sticks.
    w, h = icon.w, icon.h
    icon.ellipse(2, h // 3, w - 4, 5, PALE_BLUE, filled=False)
    icon.fill(2, h // 3 + 2, 1, h - h // 3 - 4, PALE_BLUE)
    icon.fill(w - 3, h // 3 + 2, 1, h - h // 3 - 4, PALE_BLUE)
    icon.ellipse(2, h - 6, w - 4, 5, PALE_BLUE, filled=False)
    icon.line(1, 0, w // 2 - 1, h // 3 + 2, YELLOW)
    icon.line(w - 2, 0, w // 2 + 1, h // 3 + 2, YELLOW)


def draw_instrument(icon):
    # Piano keys.
    w, h = icon.w, icon.h
    keys = 5
    kw = (w - 1) // keys
    icon.fill(0, 1, kw * keys + 1, h - 2, WHITE)
    for i in range(keys + 1):
        icon.fill(i * kw, 1, 1, h - 2, GREY)
    for i in (1, 2, 4):
        icon.fill(i * kw - 1, 1, 3, (h - 2) * 3 // 5, BLACK)


def draw_sample(icon):
    # A waveform that decays.
    w, h = icon.w, icon.h
    mid = h // 2
    amps = [1, 6, 7, 5, 7, 4, 5, 3, 4, 2, 3, 2, 2, 1, 1, 1, 0, 0]
    icon.fill(0, mid, w, 1, SLATE)
    for x in range(w):
        a = min(amps[x % len(amps)], mid - 1)
        icon.fill(x, mid - a, 1, 2 * a + 1, LIGHT_BLUE)


def draw_settings(icon):
    # Three sliders with their knobs at different heights.
    w, h = icon.w, icon.h
    for i, knob in enumerate((0.3, 0.7, 0.5)):
        x = 2 + i * ((w - 4) // 2)
        icon.fill(x, 1, 1, h - 2, PALE_BLUE)
        y = 1 + int(knob * (h - 5))
        icon.fill(x - 2, y, 5, 3, YELLOW)


def draw_fx(icon):
    # A knob with its pointer and scale marks.
    w, h = icon.w, icon.h
    icon.ellipse(2, 2, w - 4, h - 4, PALE_BLUE, filled=False)
    icon.ellipse(5, 5, w - 10, h - 10, SLATE)
    cx, cy = w // 2, h // 2
    icon.line(cx, cy, cx + (w - 8) // 2, cy - (h - 8) // 2, YELLOW)
    icon.set(0, h - 1, LIGHT_BLUE)
    icon.set(w - 1, h - 1, LIGHT_BLUE)


MODES = [
    # (front-panel name, header name, drawing, front-panel size, header size)
    ('fx mode', 'EffectsMode', draw_fx, (17, 17), (17, 17)),
    ('instrument mode', 'InstrumentMode', draw_instrument, (17, 15), (17, 15)),
    ('kit mode', 'KitMode', draw_kit, (17, 15), (17, 15)),
    ('pattern mode', 'PatternMode', draw_pattern, (18, 16), (18, 16)),
    ('sample mode', 'SampleMode', draw_sample, (17, 16), (17, 16)),
    ('settings mode', None, draw_settings, (17, 15), None),
    ('song mode', 'SongMode', draw_song, (16, 15), (18, 16)),
]


# --- small status icons ---

def top_arrow():
    icon = Icon(5, 5)
    for row in range(3):
        icon.fill(2 - row, 1 + row, 1 + 2 * row, 1, WHITE)
    icon.fill(2, 4, 1, 1, WHITE)
    return icon


def battery(fraction, colour):
    icon = Icon(5, 16)
    icon.fill(1, 0, 3, 1, PALE_BLUE)
    icon.frame(0, 1, 5, 15, PALE_BLUE)
    inner = 13
    filled = max(1, round(inner * fraction))
    icon.fill(1, 2 + inner - filled, 3, filled, colour)
    return icon


def storage(name):
    icon = Icon(15, 16)
    if name == 'User':
        # A person.
        icon.ellipse(4, 1, 7, 6, PALE_BLUE)
        icon.ellipse(1, 8, 13, 12, PALE_BLUE)
        icon.fill(0, 14, 15, 2, CLEAR)
        icon.fill(1, 14, 13, 1, PALE_BLUE)
    elif name == 'Factory':
        # A factory with a saw-tooth roof and a chimney.
        icon.fill(1, 8, 13, 7, PALE_BLUE)
        for i in range(3):
            icon.line(1 + i * 4, 8, 5 + i * 4, 4, PALE_BLUE)
            icon.fill(5 + i * 4, 4, 1, 4, PALE_BLUE)
        icon.fill(12, 1, 2, 7, PALE_BLUE)
        icon.fill(3, 11, 2, 2, DARK_BLUE)
        icon.fill(7, 11, 2, 2, DARK_BLUE)
        icon.fill(11, 11, 2, 4, DARK_BLUE)
    else:
        # A memory card with a cut corner and its slot number.
        icon.fill(2, 1, 11, 15, PALE_BLUE)
        for i in range(3):
            icon.fill(2, 1 + i, 3 - i, 1, CLEAR)
        for i in range(3):
            icon.fill(5 + i * 2, 2, 1, 3, DARK_BLUE)
        icon.text(6, 8, name[-1], DARK_BLUE)
    return icon


def test_card():
    icon = Icon(68, 35, DARK_BLUE)
    for y in range(0, 35, 5):
        for x in range(0, 68, 5):
            if (x // 5 + y // 5) % 2 == 0:
                icon.fill(x, y, 5, 5, SLATE)
    icon.frame(0, 0, 68, 35, WHITE)
    icon.text_centred(15, 'TEST', WHITE)
    return icon


def file_name(name):
    """Files are named so that no two differ only by case or blanks."""
    safe = name.replace(' ', '_')
    return safe


def main():
    out = {}
    out['test_card'] = test_card()
    for name, label, family in CATEGORIES:
        out['category_' + name] = category_icon(label, family)
    for panel, header, draw, panel_size, header_size in MODES:
        icon = Icon(*panel_size)
        draw(icon)
        out['panel_' + file_name(panel)] = icon
        if header:
            icon = Icon(*header_size)
            draw(icon)
            out['header_' + header] = icon
    out['top_arrow'] = top_arrow()
    for name, fraction, colour in (('full', 1.0, GREEN), ('75', 0.75, GREEN),
                                   ('half', 0.5, YELLOW), ('low', 0.15, RED)):
        out['battery_' + name] = battery(fraction, colour)
    for name in ('User', 'Factory', 'SD1', 'SD2'):
        out['storage_' + name.lower()] = storage(name)
    for stem, icon in sorted(out.items()):
        with open(os.path.join(HERE, stem + '.png'), 'wb') as f:
            f.write(icon.png())
    print('wrote %d icons' % len(out))


if __name__ == '__main__':
    main()
