#!/usr/bin/python3
"""Draws Sonvire's program icon and writes it as a Windows .ico file.

The icon is a white loudspeaker sending amber sound waves, on a blue tile with
rounded corners. Each size is drawn on its own (not scaled from a larger one)
so the 16 pixel image stays sharp, and each is stored twice: 32-bit colour
with alpha, and 8-bit with a 256-entry palette and a 1-bit transparency mask
for displays and programs that do not use alpha.

Usage: make_sonvire_icon.py OUTPUT.ico
"""

import struct
import sys

import numpy as np

SIZES = (48, 32, 16)
SUPERSAMPLING = 16  # samples per pixel along each axis: smooth edges at 16 px

TILE_TOP = np.array([0.20, 0.52, 0.88])
TILE_BOTTOM = np.array([0.07, 0.27, 0.60])
TILE_RIM = np.array([0.04, 0.15, 0.38])
SPEAKER = np.array([1.0, 1.0, 1.0])
WAVES = np.array([1.0, 0.80, 0.22])


def rounded_square(x, y, inset, radius):
    """Coverage of a square inset from the unit square, corners rounded by radius."""
    lo, hi = inset + radius, 1.0 - inset - radius
    dx = np.maximum(np.maximum(lo - x, x - hi), 0.0)
    dy = np.maximum(np.maximum(lo - y, y - hi), 0.0)
    return (dx * dx + dy * dy <= radius * radius) & (x >= inset) & (x <= 1 - inset) & \
        (y >= inset) & (y <= 1 - inset)


def speaker(x, y):
    """A box with a cone widening to the right, centred on y = 0.5. Edges lie on
    sixteenths of the icon, so they fall between pixels at every size."""
    box = (x >= 2 / 16) & (x <= 5 / 16) & (np.abs(y - 0.5) <= 2 / 16)
    cone_half_height = 2 / 16 + (x - 5 / 16)  # 45 degree slopes, from 2/16 to 5/16
    cone = (x >= 5 / 16) & (x <= 8 / 16) & (np.abs(y - 0.5) <= cone_half_height)
    return box | cone


def waves(x, y, pixels):
    """Arcs around the speaker: two at 16 px (room for clear gaps), three above.
    At 16 px the strokes are centred on pixel columns 10 and 13."""
    if pixels <= 16:
        radii, half_thickness = (3.5 / 16, 6.5 / 16), 0.65 / 16
    else:
        radii, half_thickness = (0.20, 0.32, 0.44), 0.035
    cx, cy = 7 / 16, 0.5
    distance = np.hypot(x - cx, y - cy)
    within_angle = np.abs(y - cy) <= (x - cx) * np.tan(np.radians(48))
    ring = np.zeros_like(x, dtype=bool)
    for r in radii:
        ring |= np.abs(distance - r) <= half_thickness
    return ring & within_angle


def draw(pixels):
    """The icon as straight (not premultiplied) RGBA floats, rows top to bottom."""
    n = pixels * SUPERSAMPLING
    centres = (np.arange(n) + 0.5) / n
    x, y = np.meshgrid(centres, centres)

    tile = rounded_square(x, y, 0.0, 0.19)
    inner = rounded_square(x, y, 1.0 / pixels, 0.19 - 1.0 / pixels)  # one pixel rim
    rgb = np.where(inner[..., None],
                   TILE_TOP + (TILE_BOTTOM - TILE_TOP) * y[..., None],
                   TILE_RIM)
    rgb = np.where(speaker(x, y)[..., None], SPEAKER, rgb)
    rgb = np.where(waves(x, y, pixels)[..., None], WAVES, rgb)

    # Average premultiplied samples into pixels, then undo the premultiplying.
    alpha = tile.astype(float)
    premultiplied = np.concatenate([rgb * alpha[..., None], alpha[..., None]], axis=2)
    pixel = premultiplied.reshape(pixels, SUPERSAMPLING, pixels, SUPERSAMPLING, 4).mean(axis=(1, 3))
    a = pixel[..., 3]
    colour = np.where(a[..., None] > 0, pixel[..., :3] / np.maximum(a, 1e-9)[..., None], 0.0)
    return np.concatenate([colour, a[..., None]], axis=2)


def median_cut(colours, count):
    """Up to `count` palette colours for the rows of `colours` (uint8 RGB)."""
    boxes = [colours]
    while len(boxes) < count:
        spans = [np.ptp(b, axis=0).max() if len(b) > 1 else -1 for b in boxes]
        widest = int(np.argmax(spans))
        if spans[widest] <= 0:
            break
        box = boxes.pop(widest)
        channel = int(np.argmax(np.ptp(box, axis=0)))
        ordered = box[np.argsort(box[:, channel], kind="stable")]
        half = len(ordered) // 2
        boxes += [ordered[:half], ordered[half:]]
    return np.array([np.round(b.mean(axis=0)) for b in boxes], dtype=np.uint8)


def and_mask_rows(transparent):
    """The 1-bit AND mask, bottom row first, each row padded to 4 bytes."""
    bits = np.packbits(transparent[::-1].astype(np.uint8), axis=1)
    row_bytes = (transparent.shape[1] + 31) // 32 * 4
    return np.pad(bits, ((0, 0), (0, row_bytes - bits.shape[1]))).tobytes()


def bitmap_header(pixels, bit_count, image_bytes):
    # BITMAPINFOHEADER; the height counts the XOR and AND bitmaps together.
    return struct.pack("<IiiHHIIiiII", 40, pixels, 2 * pixels, 1, bit_count, 0,
                       image_bytes, 0, 0, 0, 0)


def dib_32bit(rgba):
    """A 32-bit DIB with straight alpha; the AND mask marks fully clear pixels."""
    pixels = rgba.shape[0]
    bgra = np.round(rgba[..., [2, 1, 0, 3]] * 255).astype(np.uint8)
    xor = bgra[::-1].tobytes()
    mask = and_mask_rows(bgra[..., 3] == 0)
    return bitmap_header(pixels, 32, len(xor) + len(mask)) + xor + mask


def dib_8bit(rgba):
    """An 8-bit DIB: pixels at least half covered are opaque, the rest see-through.

    Palette entry 0 is black, the colour of every see-through pixel, so that
    XOR-drawing leaves the background unchanged there."""
    pixels = rgba.shape[0]
    opaque = rgba[..., 3] >= 0.5
    rgb = np.round(rgba[..., :3] * 255).astype(np.uint8)
    palette = np.zeros((256, 3), dtype=np.uint8)
    found = median_cut(rgb[opaque], 255)
    palette[1:1 + len(found)] = found
    distance = ((rgb[..., None, :].astype(int) - found[None, None].astype(int)) ** 2).sum(axis=3)
    indices = np.where(opaque, 1 + distance.argmin(axis=2), 0).astype(np.uint8)

    rgbquads = np.concatenate([palette[:, ::-1], np.zeros((256, 1), np.uint8)], axis=1).tobytes()
    xor = indices[::-1].tobytes()  # 8-bit rows of 16, 32 or 48 bytes are already 4-byte aligned
    mask = and_mask_rows(~opaque)
    return bitmap_header(pixels, 8, len(xor) + len(mask)) + rgbquads + xor + mask


def icon_file(images):
    """ICONDIR, one ICONDIRENTRY per (pixels, bit count, DIB), then the DIBs."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for pixels, bit_count, dib in images:
        # Colour count 0: the 8-bit images use all 256 palette entries.
        entries += struct.pack("<BBBBHHII", pixels, pixels, 0, 0, 1, bit_count, len(dib), offset)
        offset += len(dib)
        data += dib
    return header + entries + data


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    images = []
    for pixels in SIZES:
        rgba = draw(pixels)
        images.append((pixels, 32, dib_32bit(rgba)))
        images.append((pixels, 8, dib_8bit(rgba)))
    with open(sys.argv[1], "wb") as out:
        out.write(icon_file(images))


if __name__ == "__main__":
    main()
