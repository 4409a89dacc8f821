"""The socket_cell scenario: the three parts of a request, and the answer found by template matching.

Answer: {"result": bool, "offset": {"x": float, "y": float}, "angle": 0.0, "quality": float}.
quality is the best normalised squared difference (0 = perfect); result is quality <= 0.25. The offset
is the matched template's centre minus the capture's centre, in pixels, x right and y down. The matcher
does not turn the template, so the angle is always 0.
"""
import io
from collections import namedtuple

import numpy as np
from PIL import Image

from multipart import FormError
from template_match import best_match

ACCEPT = 0.25
MAX_SIDE = 4096
IMAGE_PARTS = ("capture", "template")
PART_NAMES = ("unique",) + IMAGE_PARTS
NO_MATCH = {"result": False, "offset": {"x": 0.0, "y": 0.0}, "angle": 0.0, "quality": 1.0}

Request = namedtuple("Request", "unique capture template")


def grey_jpeg(name, data):
    """The JPEG bytes of part name as a 2-D float array of grey values 0..255."""
    if not data:
        raise FormError(f'part "{name}" is empty')
    try:
        with Image.open(io.BytesIO(data)) as img:
            if img.format != "JPEG":
                raise FormError(f'part "{name}" holds a {img.format} image, not a JPEG')
            if img.width > MAX_SIDE or img.height > MAX_SIDE:
                raise FormError(f'part "{name}" is {img.width} x {img.height} pixels, '
                                f'more than {MAX_SIDE} on a side')
            img.load()
            return np.asarray(img.convert("L"), dtype=np.float64)
    except FormError:
        raise
    except Exception as e:   # Pillow raises many kinds on a broken file
        raise FormError(f'part "{name}" is not a readable JPEG: {e}') from None


def read_request(parts):
    """The unique text and the two grey images from the parts of a request; FormError when the
    parts are not exactly "unique", "capture" and "template" (image/jpeg, JPEG content)."""
    by_name = {}
    for part in parts:
        if part.name not in PART_NAMES:
            raise FormError(f'unexpected part "{part.name}"')
        if part.name in by_name:
            raise FormError(f'part "{part.name}" appears twice')
        by_name[part.name] = part
    for name in PART_NAMES:
        if name not in by_name:
            raise FormError(f'the body has no part "{name}"')
    try:
        unique = by_name["unique"].data.decode("utf-8")
    except UnicodeDecodeError:
        raise FormError('part "unique" is not UTF-8 text') from None
    images = []
    for name in IMAGE_PARTS:
        part = by_name[name]
        media = (part.content_type or "").split(";")[0].strip().lower()
        if media != "image/jpeg":
            raise FormError(f'part "{name}" has Content-Type {part.content_type!r}, not image/jpeg')
        images.append(grey_jpeg(name, part.data))
    return Request(unique, *images)


def answer(score, x, y, templ_size, capture_size):
    """The reply for a best match of score with the template's top-left corner at (x, y)."""
    (w, h), (W, H) = templ_size, capture_size
    if score >= 1.0:
        return NO_MATCH
    return {"result": score <= ACCEPT, "offset": {"x": x + w / 2 - W / 2, "y": y + h / 2 - H / 2},
            "angle": 0.0, "quality": score}


def locate(capture, templ):
    """The reply for the template found in the capture (2-D grey arrays)."""
    (H, W), (h, w) = capture.shape, templ.shape
    if h > H or w > W:
        return NO_MATCH
    return answer(*best_match(capture, templ), (w, h), (W, H))
