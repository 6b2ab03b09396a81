#!/usr/bin/python3
"""Draws the window's simple artwork (flat shapes) into app/forms/images and
writes the resource file that lists it, and the placeholder video picture
into Resources. Run again after changing a row."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "app", "forms", "images")
RESOURCES = os.path.join(HERE, "..", "Resources")

WHITE = (255, 255, 255, 255)
BLUE = (62, 206, 249, 255)
DARK = (4, 38, 74, 255)
GRAY = (150, 150, 150, 255)
LIGHT = (225, 232, 240, 255)
BLACK = (16, 16, 16, 255)
RED = (210, 60, 60, 255)
CLEAR = (0, 0, 0, 0)


def png(path, w, h, pixel):
    rows = bytearray()
    for y in range(h):
        rows.append(0)
        for x in range(w):
            rows.extend(pixel(x, y, w, h))
    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def fill(colour):
    return lambda x, y, w, h: colour


def framed(inner, border):
    def p(x, y, w, h):
        return border if x in (0, w - 1) or y in (0, h - 1) else inner
    return p


def arrow(direction, fg, bg):
    """A filled triangle pointing in a direction, on a background."""
    def p(x, y, w, h):
        u, v = (x + 0.5) / w, (y + 0.5) / h
        if direction == "up":
            inside = v > 0.3 and v < 0.7 and abs(u - 0.5) < (v - 0.3)
        elif direction == "down":
            inside = v > 0.3 and v < 0.7 and abs(u - 0.5) < (0.7 - v)
        elif direction == "left":
            inside = u > 0.3 and u < 0.7 and abs(v - 0.5) < (u - 0.3)
        else:
            inside = u > 0.3 and u < 0.7 and abs(v - 0.5) < (0.7 - u)
        return fg if inside else bg
    return p


def disc(fg, bg, radius=0.42):
    def p(x, y, w, h):
        u, v = (x + 0.5) / w - 0.5, (y + 0.5) / h - 0.5
        return fg if u * u + v * v < radius * radius else bg
    return p


def sign(plus, fg, bg):
    def p(x, y, w, h):
        u, v = (x + 0.5) / w - 0.5, (y + 0.5) / h - 0.5
        bar = abs(v) < 0.06 and abs(u) < 0.3
        if plus:
            bar = bar or (abs(u) < 0.06 * h / w and abs(v) < 0.3 * w / h if w < h else abs(u) < 0.06 and abs(v) < 0.3)
        return fg if bar else bg
    return p


def layered(*drawings):
    """The first drawing, top first, that is not transparent at a pixel."""
    def p(x, y, w, h):
        for d in drawings:
            c = d(x, y, w, h)
            if c[3]:
                return c
        return CLEAR
    return p


# 5 x 7 letters for the small glyphs drawn on buttons.
LETTERS = {
    "?": ["01110", "10001", "00001", "00110", "00100", "00000", "00100"],
    "i": ["00100", "00000", "01100", "00100", "00100", "00100", "01110"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
}


def letter(ch, fg, scale=0.6):
    """A letter centred in the picture, its height scale of the picture's."""
    rows = LETTERS[ch]
    def p(x, y, w, h):
        size = max(7, int(min(w, h * 5 / 7) * scale))
        cell = size / 7
        x0, y0 = (w - 5 * cell) / 2, (h - 7 * cell) / 2
        col, row = int((x - x0) // cell), int((y - y0) // cell)
        if 0 <= row < 7 and 0 <= col < 5 and x >= x0 and y >= y0 and rows[row][col] == "1":
            return fg
        return CLEAR
    return p


def wedge(direction, fg):
    """The quarter of a pad's ring that points in a direction."""
    import math
    centre = {"up": -90, "down": 90, "left": 180, "right": 0}[direction]
    def p(x, y, w, h):
        u, v = (x + 0.5) / w - 0.5, (y + 0.5) / h - 0.5
        r = math.hypot(u, v)
        a = math.degrees(math.atan2(v, u))
        off = (a - centre + 180) % 360 - 180
        return fg if 0.2 < r < 0.48 and abs(off) < 45 else CLEAR
    return p


def corners(fg):
    """Four corner marks: a framing."""
    def p(x, y, w, h):
        t, n = max(2, min(w, h) // 10), min(w, h) // 3
        near_x = x < n or x >= w - n
        near_y = y < n or y >= h - n
        edge = x < t or x >= w - t or y < t or y >= h - t
        return fg if near_x and near_y and edge else CLEAR
    return p


def cross_arrows(fg):
    """Four arrows pointing out from the centre: pan and tilt."""
    heads = []
    for dx, dy in ((0, -1), (0, 1), (-1, 0), (1, 0)):
        tip = (0.32 * dx, 0.32 * dy)
        heads += [[(0.1 * dx, 0.1 * dy), tip],
                  [(tip[0] - 0.1 * dx - 0.08 * dy, tip[1] - 0.1 * dy - 0.08 * dx), tip,
                   (tip[0] - 0.1 * dx + 0.08 * dy, tip[1] - 0.1 * dy + 0.08 * dx)]]
    lines = [polyline(points, fg, 0.06) for points in heads]
    return layered(*lines)


def gear(fg):
    """A ring with eight teeth."""
    import math
    def p(x, y, w, h):
        u, v = (x + 0.5 - w / 2) / h, (y + 0.5) / h - 0.5
        r = math.hypot(u, v)
        a = math.degrees(math.atan2(v, u)) % 45
        tooth = 0.22 <= r < 0.3 and 12 < a < 33
        return fg if (0.12 <= r < 0.22) or tooth else CLEAR
    return p


def polyline(points, fg, thickness=0.05):
    """Line segments through points (in units of the picture's height,
    x from its centre), drawn thickness wide."""
    def near(u, v, a, b):
        (ax, ay), (bx, by) = a, b
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((u - ax) * dx + (v - ay) * dy) / (dx * dx + dy * dy)))
        ex, ey = u - (ax + t * dx), v - (ay + t * dy)
        return ex * ex + ey * ey < thickness * thickness / 4
    def p(x, y, w, h):
        u, v = (x + 0.5 - w / 2) / h, (y + 0.5) / h - 0.5
        return fg if any(near(u, v, points[i], points[i + 1]) for i in range(len(points) - 1)) else CLEAR
    return p


def pulse(fg):
    """A heartbeat line: a diagnosis."""
    return polyline([(-0.4, 0.05), (-0.15, 0.05), (-0.07, -0.25), (0.05, 0.3), (0.13, 0.05), (0.4, 0.05)], fg, 0.07)


def remote(fg, bg):
    """A remote control: a tall rounded body with two buttons."""
    def p(x, y, w, h):
        u, v = (x + 0.5) / w, (y + 0.5) / h
        if 0.3 < u < 0.7 and 0.1 < v < 0.9:
            du, dv = u - 0.5, v
            if du * du + (dv - 0.3) ** 2 < 0.01 or du * du + (dv - 0.55) ** 2 < 0.006:
                return bg
            return fg
        return bg
    return p


def stripe(top, bottom):
    return lambda x, y, w, h: top if y < h // 2 else bottom


def svg(path, body, colour):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="160" height="160" viewBox="0 0 160 160">\n'
                f'  <rect x="8" y="8" width="144" height="144" rx="20" fill="none" stroke="{colour}" stroke-width="6"/>\n'
                f'  {body}\n</svg>\n')


def lzw(indices, min_size):
    """GIF's variable-width LZW, restarting before the table is full."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    out = bytearray()
    acc = nbits = 0

    def put(code, size):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    def fresh():
        return {bytes([i]): i for i in range(clear)}, min_size + 1, end + 1

    table, size, next_code = fresh()
    put(clear, size)
    w = bytes([indices[0]])
    for k in indices[1:]:
        wk = w + bytes([k])
        if wk in table:
            w = wk
            continue
        put(table[w], size)
        table[wk] = next_code
        next_code += 1
        if next_code > (1 << size) and size < 12:
            size += 1
        if next_code >= 4095:
            put(clear, size)
            table, size, next_code = fresh()
        w = bytes([k])
    put(table[w], size)
    put(end, size)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def gif(path, w, h, palette, frames, delay_cs):
    """An endlessly looping GIF; each frame a function (x, y) -> palette index."""
    bits = max(1, (len(palette) - 1).bit_length())
    colours = palette + [(0, 0, 0)] * ((1 << bits) - len(palette))
    data = b"GIF89a" + struct.pack("<HHBBB", w, h, 0x80 | (bits - 1), 0, 0)
    data += b"".join(bytes(c) for c in colours)
    data += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for frame in frames:
        data += b"\x21\xf9\x04\x04" + struct.pack("<H", delay_cs) + b"\x00\x00"
        data += b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0)
        pixels = bytes(frame(x, y) for y in range(h) for x in range(w))
        body = lzw(pixels, max(2, bits))
        data += bytes([max(2, bits)])
        for i in range(0, len(body), 255):
            data += bytes([len(body[i:i + 255])]) + body[i:i + 255]
        data += b"\x00"
    data += b"\x3b"
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def replug_frame(offset):
    """The cable's plug pulled out of the computer's port by offset pixels."""
    def p(x, y):
        # 0 white, 1 dark body, 2 light port, 3 gray cable, 4 blue plug, 5 red arrow
        if 180 <= x < 262 and 20 <= y < 103:
            return 2 if 180 <= x < 196 and 52 <= y < 71 else 1
        plug = 130 - offset
        if plug <= x < plug + 50 and 50 <= y < 73:
            return 4
        if 8 <= x < plug and 58 <= y < 65:
            return 3
        if offset and 20 <= y < 36 and abs(x - 135) < (36 - y):
            return 5
        return 0
    return p


# The small animations of the pairing and power dialogs: 0 white, 1 blue,
# 2 dark, 3 light, 4 red.
MOVIE_PALETTE = [(255, 255, 255), (62, 206, 249), (4, 38, 74), (225, 232, 240), (210, 60, 60)]


def ring_frame(radius, colour, size):
    def p(x, y):
        u, v = (x + 0.5) / size - 0.5, (y + 0.5) / size - 0.5
        r2 = u * u + v * v
        if r2 < 0.12 * 0.12:
            return 2
        return colour if abs(r2 ** 0.5 - radius) < 0.04 else 0
    return p


def cross_frame(shown, size):
    def p(x, y):
        u, v = (x + 0.5) / size - 0.5, (y + 0.5) / size - 0.5
        on = abs(abs(u) - abs(v)) < 0.06 and abs(u) < 0.3
        return 4 if on and shown else (3 if on else 0)
    return p


def battery_frame(level, size):
    def p(x, y):
        u, v = (x + 0.5) / size, (y + 0.5) / size
        if 0.25 <= u < 0.75 and 0.2 <= v < 0.85:
            inside = 0.3 <= u < 0.7 and 0.25 <= v < 0.8
            filled = v >= 0.8 - 0.55 * level / 4
            return (1 if filled else 0) if inside else 2
        return 2 if 0.42 <= u < 0.58 and 0.12 <= v < 0.2 else 0
    return p


def small_movies():
    return [
        (f"{IMAGES}/pairing.gif", 60, [ring_frame(r, 1, 60) for r in (0.2, 0.3, 0.4)]),
        (f"{IMAGES}/bluetoothPairing.gif", 60, [ring_frame(r, 1, 60) for r in (0.4, 0.3, 0.2)]),
        (f"{IMAGES}/pairFailed.gif", 60, [cross_frame(True, 60), cross_frame(False, 60)]),
        (f"{IMAGES}/powerBank.gif", 60, [battery_frame(n, 60) for n in (1, 2, 3, 4)]),
    ]


def noframe(x, y, w, h):
    """No video: a camera outline crossed out, on the dark video background."""
    bg, line, cross = (36, 36, 40, 255), (190, 190, 190, 255), (210, 60, 60, 255)
    cx, cy = x - w // 2, y - h // 2
    if abs(cx + cy) < 3 and abs(cx) < 40:
        return cross
    body = -40 <= cx < 20 and -24 <= cy < 24
    edge = body and (cx < -37 or cx >= 17 or cy < -21 or cy >= 21)
    lens = 20 <= cx < 40 and abs(cy) < 8 + (cx - 20) // 2
    return line if edge or lens else bg


IMAGES = "bin/images"
ORDINARY = "bin/images/ToolBar/ordinary"
TEST = "bin/images/ToolBar/test"

# (prefix, file, width, height, drawing)
PICTURES = [
    ("images", f"{IMAGES}/logo.png", 64, 20, stripe(DARK, BLUE)),
    ("images", f"{IMAGES}/appIcon.png", 32, 32, disc(BLUE, CLEAR)),
    ("images", f"{IMAGES}/pointer.png", 16, 16, arrow("up", BLACK, CLEAR)),
    ("images", f"{IMAGES}/cameraOpen.png", 30, 30, disc(BLUE, CLEAR)),
    ("images", f"{IMAGES}/cameraClose.png", 30, 30, disc(GRAY, CLEAR)),
    ("images", f"{IMAGES}/cameraDisabled.png", 30, 30, disc(LIGHT, CLEAR)),
    ("images", f"{IMAGES}/downArrow.png", 12, 12, arrow("down", DARK, CLEAR)),
    ("images", f"{IMAGES}/qa.png", 13, 13, layered(letter("?", WHITE, 0.75), disc(GRAY, CLEAR, 0.5))),
    ("images", f"{IMAGES}/qa-dn.png", 13, 13, layered(letter("?", WHITE, 0.75), disc(DARK, CLEAR, 0.5))),
    ("images", f"{IMAGES}/noVideo.png", 84, 47, framed(BLACK, GRAY)),
    ("images", f"{IMAGES}/enterFullScreen.png", 46, 37, framed(CLEAR, WHITE)),
    ("images", f"{IMAGES}/shrinkScreen.png", 74, 59, framed(CLEAR, BLUE)),
    ("images", f"{IMAGES}/rcOpenBackground.png", 100, 68, framed(LIGHT, BLUE)),
    ("images", f"{IMAGES}/rcOpenBackground-dn.png", 100, 68, framed(BLUE, DARK)),
    ("images", f"{IMAGES}/rcCloseBackground.png", 100, 68, framed(WHITE, LIGHT)),
    ("images", f"{IMAGES}/rcCloseBackground-dn.png", 100, 68, framed(LIGHT, GRAY)),
    ("images", f"{IMAGES}/buttonWidth101.png", 101, 33, framed(LIGHT, DARK)),
    ("images", f"{IMAGES}/deviceStatusbk.png", 1920, 969, fill(BLACK)),
    ("images", f"{IMAGES}/ptzBackground.png", 311, 225, framed((30, 30, 30, 200), BLUE)),
    ("images", f"{IMAGES}/floatingControlPanel.png", 177, 175, disc(GRAY, CLEAR, 0.48)),
    ("images", f"{IMAGES}/floatingControlPanelTop-dn.png", 177, 175, stripe(BLUE, GRAY)),
    ("images", f"{IMAGES}/floatingControlPanelBottom-dn.png", 177, 175, stripe(GRAY, BLUE)),
    ("images", f"{IMAGES}/floatingControlPanelLeft-dn.png", 177, 175, arrow("left", BLUE, GRAY)),
    ("images", f"{IMAGES}/floatingControlPanelRight-dn.png", 177, 175, arrow("right", BLUE, GRAY)),
]
for name, direction in (("Top", "up"), ("Bottom", "down"), ("Left", "left"), ("Right", "right")):
    PICTURES.append(("images", f"{IMAGES}/floatingControl{name}.png", 50, 50, arrow(direction, WHITE, CLEAR)))
    PICTURES.append(("images", f"{IMAGES}/floatingControl{name}-dn.png", 50, 50, arrow(direction, BLUE, CLEAR)))
PICTURES += [
    ("images", f"{IMAGES}/floatingZoomIn.png", 61, 85, sign(True, WHITE, (60, 60, 60, 200))),
    ("images", f"{IMAGES}/floatingZoomIn-dn.png", 61, 85, sign(True, BLUE, (60, 60, 60, 200))),
    ("images", f"{IMAGES}/floatingZoomOut.png", 61, 84, sign(False, WHITE, (60, 60, 60, 200))),
    ("images", f"{IMAGES}/floatingZoomOut-dn.png", 61, 84, sign(False, BLUE, (60, 60, 60, 200))),
]
# The presentation test's source pictures and the remote-control dialogs.
PRESENT_GREEN = (70, 190, 110, 255)
PICTURES += [
    ("images", f"{IMAGES}/presentBlue.png", 80, 40, disc(BLUE, CLEAR)),
    ("images", f"{IMAGES}/presentGreen.png", 80, 40, disc(PRESENT_GREEN, CLEAR)),
    ("images", f"{IMAGES}/rl21.png", 150, 90, framed(LIGHT, DARK)),
    ("images", f"{IMAGES}/hdmi.png", 150, 90, framed(WHITE, BLUE)),
    ("images", f"{IMAGES}/miracast.png", 150, 90, framed(WHITE, PRESENT_GREEN)),
    ("images", f"{IMAGES}/remoteControl.png", 170, 160, framed(LIGHT, DARK)),
    ("images", f"{IMAGES}/oldRemoteControl-dn.png", 120, 150, framed(BLUE, DARK)),
    ("images", f"{IMAGES}/newRemoteSelect.png", 60, 70, framed(LIGHT, BLUE)),
]
for n in (1, 2, 3):
    PICTURES.append(("images", f"{IMAGES}/camera{n}.png", 54, 54, disc(GRAY, CLEAR)))
    PICTURES.append(("images", f"{IMAGES}/camera{n}-dn.png", 54, 54, disc(BLUE, CLEAR)))
# The window's PTZ pad: the ring, its pressed quarters and the four arrows
# over it; the page's icons and pictures.
PICTURES += [
    ("images", f"{IMAGES}/controlPanel.png", 175, 173, disc(GRAY, CLEAR, 0.48)),
    ("images", f"{IMAGES}/zoomIn.png", 24, 24, sign(True, DARK, CLEAR)),
    ("images", f"{IMAGES}/zoomOut.png", 24, 24, sign(False, DARK, CLEAR)),
    ("images", f"{IMAGES}/smartFraming.png", 24, 24, corners(DARK)),
    ("images", f"{IMAGES}/btPairing.png", 24, 24, letter("B", BLUE, 0.8)),
    ("images", f"{IMAGES}/backgroundWhite.png", 16, 16, fill(WHITE)),
    ("images", f"{IMAGES}/buttonWidth75.png", 75, 33, framed(LIGHT, DARK)),
    ("images", f"{IMAGES}/buttonWidth75-dn.png", 75, 33, framed(BLUE, DARK)),
    ("images", f"{IMAGES}/newRemoteControl.png", 71, 76, remote(DARK, LIGHT)),
    ("images", f"{IMAGES}/newRemoteControl-dn.png", 71, 76, remote(DARK, BLUE)),
    ("images", f"{IMAGES}/newRemoteControl-un.png", 71, 76, remote(GRAY, WHITE)),
    ("images", f"{IMAGES}/oldRemoteControl.png", 71, 76, remote(GRAY, LIGHT)),
    ("images", f"{IMAGES}/rcOpen.png", 66, 66, layered(arrow("up", WHITE, CLEAR), disc(BLUE, CLEAR, 0.45))),
    ("images", f"{IMAGES}/rcOpen-dn.png", 66, 66, layered(arrow("up", WHITE, CLEAR), disc(DARK, CLEAR, 0.45))),
    ("images", f"{IMAGES}/rcClose.png", 66, 34, layered(arrow("down", WHITE, CLEAR), framed(BLUE, BLUE))),
    ("images", f"{IMAGES}/rcClose-dn.png", 66, 34, layered(arrow("down", WHITE, CLEAR), framed(DARK, DARK))),
    ("images", f"{IMAGES}/bluetooth.png", 120, 120, layered(letter("B", WHITE), disc(BLUE, CLEAR, 0.45))),
    ("images", f"{IMAGES}/bluetoothPlus.png", 120, 120, layered(letter("B", WHITE), disc(DARK, CLEAR, 0.45))),
    ("images", f"{IMAGES}/manualPairing.png", 40, 40, layered(letter("M", WHITE), disc(BLUE, CLEAR, 0.45))),
    ("images", f"{IMAGES}/tooltipInfo.png", 300, 81, layered(letter("i", BLUE, 0.7), framed(WHITE, GRAY))),
    ("images", f"{IMAGES}/tooltipInfoTX38.png", 300, 81, layered(letter("i", DARK, 0.7), framed(WHITE, GRAY))),
]
for name, direction in (("Top", "up"), ("Bottom", "down"), ("Left", "left"), ("Right", "right")):
    PICTURES.append(("images", f"{IMAGES}/control{name}.png", 50, 50, arrow(direction, WHITE, CLEAR)))
    PICTURES.append(("images", f"{IMAGES}/control{name}-dn.png", 50, 50, arrow(direction, BLUE, CLEAR)))
    PICTURES.append(("images", f"{IMAGES}/controlPanel{name}-dn.png", 175, 173,
                     layered(wedge(direction, BLUE), disc(GRAY, CLEAR, 0.48))))
# Tool-bar image sets: -up normal, -on hover, -dw toggled or pressed, -un disabled.
SET_LOOKS = {"up": (WHITE, GRAY), "on": (LIGHT, DARK), "dw": (BLUE, DARK), "un": (WHITE, LIGHT)}
# Each tab carries its glyph; the spaces between them are plain.
TAB_GLYPHS = {"PTZ": cross_arrows, "Settings": gear, "Diagnostic Utility": pulse}
for name, w, h in (("ToolBarSpace", 40, 50), ("PTZ", 80, 50), ("Settings", 80, 50), ("Diagnostic Utility", 80, 50)):
    for look, (bg, fg) in SET_LOOKS.items():
        if name == "ToolBarSpace":
            drawing = fill(bg)
        else:
            mark = WHITE if look == "dw" else (LIGHT if look == "un" else DARK)
            drawing = layered(TAB_GLYPHS[name](mark if look != "un" else GRAY), framed(bg, fg))
        PICTURES.append(("ToolBar", f"{ORDINARY}/{name}-{look}.png", w, h, drawing))
for bar in ("PTZ_bar", "Settings_bar", "Diagnostic Utility_bar"):
    PICTURES.append(("ToolBar", f"{ORDINARY}/{bar}.png", 500, 62, stripe(WHITE, LIGHT)))
for look, colour in (("up", DARK), ("on", WHITE)):
    PICTURES.append(("ToolBar", f"{TEST}/right-{look}.png", 9, 13, arrow("right", colour, CLEAR)))
    PICTURES.append(("ToolBar", f"{TEST}/left-{look}.png", 9, 13, arrow("left", colour, CLEAR)))

PRODUCTS = ["HALO63", "OPT31", "OPT47Pro", "OPT49", "RL23", "RL46", "RL46Pro", "RL46Pro2", "RL46Pro3",
            "TX12", "TX35", "TX35+", "TX35Pro", "TX38"]
PARTS = {
    "SPEAKER": ('<circle cx="80" cy="80" r="40" fill="#3ecef9"/>', "#ffffff"),
    "SPEAKER_un": ('<circle cx="80" cy="80" r="40" fill="#282828"/>', "#505050"),
    "MIC": ('<rect x="60" y="35" width="40" height="80" rx="20" fill="#3ecef9"/>', "#ffffff"),
    "MIC_un": ('<rect x="60" y="35" width="40" height="80" rx="20" fill="#282828"/>', "#505050"),
    "SQAURE_MIC": ('<rect x="45" y="45" width="70" height="70" fill="#3ecef9"/>', "#ffffff"),
    "SQAURE_MIC_un": ('<rect x="45" y="45" width="70" height="70" fill="#282828"/>', "#505050"),
}


class Canvas:
    """A picture drawn from filled shapes, last shape on top."""

    def __init__(self, w, h, bg=CLEAR):
        self.w, self.h = w, h
        self.px = bytearray(bytes(bg) * (w * h))

    def rect(self, x0, y0, x1, y1, colour):
        x0, x1 = max(0, int(x0)), min(self.w, int(x1))
        if x1 <= x0:
            return
        run = bytes(colour) * (x1 - x0)
        for y in range(max(0, int(y0)), min(self.h, int(y1))):
            i = (y * self.w + x0) * 4
            self.px[i:i + len(run)] = run

    def disc(self, cx, cy, r, colour):
        for y in range(max(0, int(cy - r)), min(self.h, int(cy + r) + 1)):
            d = r * r - (y + 0.5 - cy) ** 2
            if d > 0:
                half = d ** 0.5
                self.rect(round(cx - half), y, round(cx + half), y + 1, colour)

    def diamond(self, cx, cy, r, colour):
        for y in range(int(cy - r), int(cy + r) + 1):
            half = r - abs(y + 0.5 - cy)
            if half > 0:
                self.rect(round(cx - half), y, round(cx + half), y + 1, colour)


# Faster than png()'s pixel function for large pictures: whole rows at once.
def save_canvas(c, path):
    rows = bytearray()
    stride = c.w * 4
    for y in range(c.h):
        rows.append(0)
        rows.extend(c.px[y * stride:(y + 1) * stride])

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", c.w, c.h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


GREEN = (70, 190, 110, 255)
PALE = (245, 247, 250, 255)


def computer(c, x, y):
    c.rect(x, y, x + 70, y + 48, DARK)
    c.rect(x + 4, y + 4, x + 66, y + 44, LIGHT)
    c.rect(x - 8, y + 50, x + 78, y + 56, DARK)


def cable(c, x0, x1, y, usb3=False):
    c.rect(x0, y - 2, x1, y + 2, BLUE if usb3 else GRAY)


def led(c, cx, cy, live):
    c.disc(cx, cy, 5, GREEN if live else RED)


def speakerphone(c, cx, cy, r, live=True, square=False):
    if square:
        c.rect(cx - r, cy - r, cx + r, cy + r, DARK)
        c.rect(cx - r * 0.75, cy - r * 0.75, cx + r * 0.75, cy + r * 0.75, GRAY)
    else:
        c.disc(cx, cy, r, DARK)
        c.disc(cx, cy, r * 0.75, GRAY)
    led(c, cx, cy, live)


def microphone(c, cx, cy, live=True):
    c.rect(cx - 8, cy - 14, cx + 8, cy + 14, DARK)
    led(c, cx, cy, live)


def bar(c, x, y, w, h, live=True, lens=True):
    c.rect(x, y, x + w, y + h, DARK)
    for gx in range(int(x + 6), int(x + w * 0.35), 6):
        c.rect(gx, y + 4, gx + 3, y + h - 4, GRAY)
    for gx in range(int(x + w * 0.65), int(x + w - 6), 6):
        c.rect(gx, y + 4, gx + 3, y + h - 4, GRAY)
    if lens:
        c.disc(x + w / 2, y + h / 2, h * 0.35, BLUE)
    led(c, x + w - 10, y + h / 2, live)


def camera(c, x, y, w, h):
    c.rect(x, y, x + w, y + h, DARK)
    c.disc(x + w / 2, y + h / 2, h * 0.32, BLUE)
    c.disc(x + w / 2, y + h / 2, h * 0.14, BLACK)


def monitor(c, x, y, plugged):
    frame = DARK if plugged else LIGHT
    c.rect(x, y, x + 60, y + 40, frame)
    c.rect(x + 4, y + 4, x + 56, y + 36, BLUE if plugged else PALE)
    c.rect(x + 26, y + 40, x + 34, y + 48, frame)


def handset(c, x, y, enabled):
    colour = DARK if enabled else LIGHT
    c.rect(x, y, x + 10, y + 30, colour)
    c.rect(x, y, x + 18, y + 8, colour)
    c.rect(x, y + 22, x + 18, y + 30, colour)


def bluetooth(c, cx, cy):
    c.diamond(cx, cy, 9, BLUE)
    c.rect(cx - 1, cy - 6, cx + 1, cy + 6, WHITE)


def dongle(c, x, y):
    c.rect(x, y, x + 36, y + 14, DARK)
    c.rect(x + 36, y + 3, x + 46, y + 11, GRAY)


# Banner pictures (500 x 150): the computer at the left, the device chain after it.
def banner_chain(main, units, unit_kind, usb3=False):
    c = Canvas(500, 150, WHITE)
    computer(c, 15, 40)
    if main is None:
        return c
    cable(c, 93, 150, 90, usb3)
    if main == "bar":
        bar(c, 150, 78, 120, 24)
        x = 300
    else:
        speakerphone(c, 180, 90, 30)
        x = 250
    for i in range(units):
        cable(c, x - 40 if i == 0 else x - 35, x, 90)
        if unit_kind == "mic":
            microphone(c, x + 12, 90)
            x += 55
        else:
            speakerphone(c, x + 22, 90, 20)
            x += 65
    return c


def tx35_picture(usb3, phone_in, attached, plugged, main_live):
    c = Canvas(500, 150, WHITE)
    computer(c, 15, 40)
    cable(c, 93, 150, 90, usb3)
    bar(c, 150, 78, 150, 24, main_live)
    if phone_in:
        handset(c, 215, 20, True)
    if attached is not None:
        cable(c, 300, 340, 90)
        speakerphone(c, 365, 90, 22, attached)
    if plugged:
        cable(c, 300, 420, 110)
    monitor(c, 420, 60, plugged)
    return c


def small_picture(w, h, draw):
    c = Canvas(w, h, CLEAR)
    draw(c)
    return c


def button(w, h, pressed):
    c = Canvas(w, h, CLEAR)
    c.rect(0, 0, w, h, DARK if pressed else GRAY)
    c.rect(1, 1, w - 1, h - 1, LIGHT if pressed else WHITE)
    return c


def speakerphone_pictures():
    """(file under bin/images, canvas) of the speakerphone, test and diagnostic pictures."""
    out = []
    big = lambda draw: small_picture(125, 123, draw)
    wide = lambda draw: small_picture(200, 32, draw)
    out += [
        ("speakerphone.png", big(lambda c: speakerphone(c, 62, 62, 50))),
        ("testHalo61.png", big(lambda c: speakerphone(c, 62, 62, 50))),
        ("testRL21.png", big(lambda c: (camera(c, 22, 30, 80, 60), bluetooth(c, 105, 20)))),
        ("testRL46Plus.png", big(lambda c: (camera(c, 22, 20, 80, 55), speakerphone(c, 62, 100, 18)))),
        ("testRL23.png", big(lambda c: bar(c, 5, 50, 115, 24))),
        ("testRL46Pro.png", big(lambda c: (bar(c, 5, 20, 115, 24), speakerphone(c, 62, 88, 26)))),
        ("testZoltlink.png", big(lambda c: (dongle(c, 35, 54), bluetooth(c, 62, 30)))),
        ("testTX35.png", wide(lambda c: bar(c, 0, 2, 200, 28))),
        ("testTX38.png", wide(lambda c: (bar(c, 0, 2, 188, 28), bluetooth(c, 194, 16)))),
    ]
    for level in range(6):
        def vol(c, level=level):
            for i in range(5):
                c.rect(10 + i * 56, 10, 58 + i * 56, 30, BLUE if i < level else LIGHT)
        out.append((f"volume/vol{level}.png", small_picture(300, 40, vol)))
    out += [
        ("micConnect.png", small_picture(20, 20, lambda c: (c.rect(6, 2, 14, 14, DARK), c.disc(10, 16, 3, GREEN)))),
        ("micMute.png", small_picture(20, 20, lambda c: (c.rect(6, 2, 14, 14, DARK), c.disc(10, 16, 3, RED)))),
        ("phoneNormal.png", small_picture(20, 20, lambda c: handset(c, 4, 1, True))),
        ("phoneDisabled.png", small_picture(20, 20, lambda c: handset(c, 4, 1, False))),
        ("speakerVolume.png", small_picture(20, 20, lambda c: (c.rect(2, 6, 8, 14, DARK), c.diamond(10, 10, 7, DARK)))),
        ("micVolume.png", small_picture(20, 20, lambda c: c.rect(6, 2, 14, 18, DARK))),
        ("iconInfo.png", small_picture(20, 20, lambda c: (c.disc(10, 10, 9, BLUE), c.rect(9, 8, 11, 16, WHITE),
                                                          c.rect(9, 4, 11, 6, WHITE)))),
        ("connectionAudio.png", small_picture(60, 60, lambda c: speakerphone(c, 30, 30, 26))),
        ("countDown.png", Canvas(500, 439, WHITE)),
    ]
    for name, w, h in (("buttonWidth212", 212, 35), ("buttonWidth154", 154, 35), ("buttonWidth134", 134, 35),
                       ("fwUpdate", 83, 23), ("displayLink", 119, 23)):
        out.append((f"{name}.png", button(w, h, False)))
        out.append((f"{name}-dn.png", button(w, h, True)))
    out.append(("buttonWidth101-dn.png", button(101, 33, True)))

    # The speakerphone diagnostic page: HALO61 chains, HALO63 with its units.
    out.append(("connectionHaloNone.png", banner_chain(None, 0, None)))
    for k in range(4):
        out.append((f"halo{k}.png", banner_chain("halo", k, "halo")))
        out.append((f"connectionHalo63Mic{k}.png", banner_chain("halo", k, "mic")))
    for n in range(5):
        out.append((f"connectionHalo63Halo{n}.png", banner_chain("halo" if n else None, max(0, n - 1), "halo")))

    # The camera diagnostic page, by model.
    out.append(("connectionNone.png", banner_chain(None, 0, None)))
    for k in range(4):
        out.append((f"connectionRL46ProMic{k}.png", banner_chain("bar", k, "mic")))
    for n in range(5):
        out.append((f"connectionRL46ProHalo{n}.png", banner_chain("bar", n, "halo")))
    for k in range(3):
        cam = lambda c, k=k, square=False: (camera(c, 150, 66, 70, 50),
                                            [speakerphone(c, 270 + i * 70, 91, 22, True, square) for i in range(k)])
        c = banner_chain(None, 0, None)
        cable(c, 93, 150, 90)
        cam(c)
        out.append((f"connectionAudio{k}.png", c))
        c = banner_chain(None, 0, None)
        cable(c, 93, 150, 90)
        cam(c, square=True)
        out.append((f"connectionAudioVerTwo{k}.png", c))
    for usb in ("Usb2", "Usb3"):
        for k in range(4):
            out.append((f"connectionRL23{usb}Audio{k}.png", banner_chain("bar", k, "halo", usb == "Usb3")))
        for model in ("Zir", "Opt49"):
            c = banner_chain(None, 0, None)
            cable(c, 93, 180, 90, usb == "Usb3")
            camera(c, 180, 62, 80, 56)
            out.append((f"connection{model}{usb}.png", c))
    for name, extra in (("connectionZir.png", None), ("connectionOpt47Pro.png", "net"), ("connectionBT.png", "bt")):
        c = banner_chain(None, 0, None)
        cable(c, 93, 180, 90)
        camera(c, 180, 62, 80, 56)
        if extra == "net":
            c.rect(300, 80, 340, 100, GRAY)
            c.rect(318, 60, 322, 80, GRAY)
        elif extra == "bt":
            bluetooth(c, 290, 70)
        out.append((name, c))
    for name, bt in (("connectionTX38.png", False), ("connectionTX38BT.png", True)):
        c = banner_chain("bar", 0, None)
        if bt:
            bluetooth(c, 320, 90)
            handset(c, 345, 75, True)
        out.append((name, c))
    c = banner_chain(None, 0, None)
    dongle(c, 100, 83)
    out.append(("connectionZoltlinkUnpaired.png", c))
    c = banner_chain(None, 0, None)
    dongle(c, 100, 83)
    bluetooth(c, 190, 90)
    speakerphone(c, 250, 90, 30)
    out.append(("connectionZoltlinkHalo63Paired.png", c))

    # TX35: USB generation, phone input, attached speakerphone, DisplayLink, own microphone.
    for usb3 in (False, True):
        for phone_in in (False, True):
            for plugged in (False, True):
                variants = [("", None, True), ("", None, False), ("Speakerphone", True, True),
                            ("Speakerphone", False, False), ("SpeakerphoneMute", False, True),
                            ("SpeakerphoneOn", True, False)]
                for part, attached, main_live in variants:
                    name = ("connectionTX35" + ("Usb3" if usb3 else "Usb2") + ("PhoneEnabled" if phone_in else "")
                            + part + "DPLink" + ("Plug" if plugged else "None") + "Halo" + ("On" if main_live else "Mute")
                            + ".png")
                    out.append((name, tx35_picture(usb3, phone_in, attached, plugged, main_live)))
    return out


def main():
    files = {"images": [], "ToolBar": []}
    for prefix, name, w, h, drawing in PICTURES:
        png(os.path.join(ROOT, name), w, h, drawing)
        files[prefix].append(name)
    for model in PRODUCTS:
        name = f"{IMAGES}/product/ID_{model}.svg"
        label = model.replace("+", "&#43;")
        svg(os.path.join(ROOT, name),
            f'<text x="80" y="90" font-size="24" text-anchor="middle" fill="#ffffff">{label}</text>', "#3ecef9")
        files["images"].append(name)
    name = f"{IMAGES}/replug.gif"
    palette = [(255, 255, 255), (4, 38, 74), (225, 232, 240), (150, 150, 150), (62, 206, 249), (210, 60, 60)]
    gif(os.path.join(ROOT, name), 270, 123, palette, [replug_frame(o) for o in (0, 0, 16, 32, 48, 32, 16)], 30)
    files["images"].append(name)
    for name, size, frames in small_movies():
        gif(os.path.join(ROOT, name), size, size, MOVIE_PALETTE, frames, 40)
        files["images"].append(name)
    png(os.path.join(RESOURCES, "noframe.png"), 320, 180, noframe)
    for name, canvas in speakerphone_pictures():
        save_canvas(canvas, os.path.join(ROOT, IMAGES, name))
        files["images"].append(f"{IMAGES}/{name}")
    for part, (body, colour) in PARTS.items():
        name = f"{IMAGES}/product/ID_{part}.svg"
        svg(os.path.join(ROOT, name), body, colour)
        files["images"].append(name)
    with open(os.path.join(ROOT, "images.qrc"), "w") as f:
        f.write("<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n")
        for prefix, names in files.items():
            f.write(f"  <qresource prefix=\"/{prefix}\">\n")
            for name in sorted(names):
                f.write(f"    <file>{name}</file>\n")
            f.write("  </qresource>\n")
        f.write("</RCC>\n")


if __name__ == "__main__":
    main()
