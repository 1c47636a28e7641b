"""Image descriptions of the stand-in: chat requests that carry an image are the route
"chat/completions:image" (queued, recorded and counted in flight apart from the narration).

Default answer, also in demo mode: a short French description made from the image's size and main
colours (PNG: size and colours; JPEG: size only), or "DECORATIF" for an image that looks decorative:
a thin rule, a tiny icon or one flat colour.

Per image: POST /v1/_images {"image": text, "replies": [reply, ...]} queues replies (any reply of
service.py, faults included) for the requests whose image data URL contains text; each such request
takes the next one, and once they are used up the default answer comes again.
"""
import base64
import binascii
import colorsys
import json
import struct
import threading
import zlib

ROUTE = "chat/completions:image"
LOCK = threading.Lock()
IMAGE_QUEUES = []  # [(text, [reply, ...])], in the order they were queued
MAX_PIXELS = 4_000_000  # larger pictures are described by their size alone


def carries_image(body):
    if b'"image_url"' not in body:
        return False
    try:
        request = json.loads(body.decode("utf-8"))
        return any(isinstance(part, dict) and part.get("type") == "image_url"
                   for message in request.get("messages", []) if isinstance(message, dict)
                   for part in (message.get("content") if isinstance(message.get("content"), list) else []))
    except (ValueError, UnicodeDecodeError, AttributeError):
        return False


def image_url(body):
    request = json.loads(body.decode("utf-8"))
    for message in request.get("messages", []):
        for part in message.get("content") if isinstance(message.get("content"), list) else []:
            if isinstance(part, dict) and part.get("type") == "image_url":
                return part.get("image_url") if isinstance(part.get("image_url"), str) else ""
    return ""


def png_pixels(data):
    """(width, height, [(r, g, b, a), ...] sampled) of an 8-bit non-interlaced PNG, colours None otherwise."""
    pos, chunks = 8, {}
    idat = []
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b"IDAT":
            idat.append(chunk)
        else:
            chunks.setdefault(kind, chunk)
        pos += 12 + length
        if kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"][:13])
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour)
    if depth != 8 or interlace or channels is None or width * height > MAX_PIXELS:
        return width, height, None
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    previous = bytearray(stride)
    palette = chunks.get(b"PLTE", b"")
    step = max(1, int((width * height / 4096) ** 0.5))
    samples = []
    for y in range(height):
        start = y * (stride + 1)
        kind, row = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = row[i - channels] if i >= channels else 0
            up = previous[i]
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 255
            elif kind == 4:
                corner = previous[i - channels] if i >= channels else 0
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        previous = row
        if y % step:
            continue
        for x in range(0, width, step):
            px = row[x * channels:(x + 1) * channels]
            if colour == 3:
                r, g, b = palette[px[0] * 3:px[0] * 3 + 3]
                samples.append((r, g, b, 255))
            elif channels <= 2:
                samples.append((px[0], px[0], px[0], px[1] if channels == 2 else 255))
            else:
                samples.append((px[0], px[1], px[2], px[3] if channels == 4 else 255))
    return width, height, samples


def jpeg_size(data):
    pos = 2
    while pos + 9 < len(data):
        if data[pos] != 0xFF:
            pos += 1
            continue
        marker = data[pos + 1]
        length = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", data[pos + 5:pos + 9])
            return width, height
        pos += 2 + length
    return None


def colour_name(r, g, b):
    h, l, s = colorsys.rgb_to_hls(r / 255, g / 255, b / 255)
    if l < 0.15:
        return "noir"
    if l > 0.9 or (s < 0.15 and l > 0.75):
        return "blanc"
    if s < 0.15:
        return "gris"
    hue = h * 360
    if (hue < 45 or hue >= 345) and l < 0.35:
        return "marron"
    for limit, name in ((15, "rouge"), (45, "orange"), (70, "jaune"), (170, "vert"), (260, "bleu"), (300, "violet"),
                        (345, "rose")):
        if hue < limit:
            return name
    return "rouge"


def french_list(words):
    return words[0] if len(words) == 1 else ", ".join(words[:-1]) + " et " + words[-1]


def describe(url):
    """The answer for an image data URL: a description or "DECORATIF"."""
    head, _, payload = url.partition(",")
    try:
        data = base64.b64decode(payload, validate=True)
    except (binascii.Error, ValueError):
        data = b""
    width = height = 0
    samples = None
    try:
        if data.startswith(b"\x89PNG\r\n\x1a\n"):
            width, height, samples = png_pixels(data)
        elif data.startswith(b"\xff\xd8"):
            width, height = jpeg_size(data) or (0, 0)
    except (KeyError, struct.error, zlib.error, IndexError, ValueError):
        pass
    if not width or not height:
        return "Une image dont je ne distingue pas le contenu."
    if min(width, height) < 16 or max(width, height) >= 8 * min(width, height):
        return "DECORATIF"
    shape = "en largeur" if width > height * 1.2 else "en hauteur" if height > width * 1.2 else "carrée"
    text = f"Une image {shape} de {width} sur {height} pixels"
    if samples:
        counts = {}
        for r, g, b, a in samples:
            if a >= 128:
                name = colour_name(r, g, b)
                counts[name] = counts.get(name, 0) + 1
        ranked = sorted(counts.items(), key=lambda item: -item[1])
        total = sum(counts.values())
        if not total or ranked[0][1] >= 0.98 * total:
            return "DECORATIF"
        main = [name for name, count in ranked[:3] if count >= 0.05 * total]
        text += ", aux couleurs dominantes " + french_list(main)
    return text + "."


def chat_answer(content):
    return {"status": 200, "json": {
        "choices": [{"index": 0, "message": {"role": "assistant", "content": content}}],
        "model": "zai-glm-5-3-flash", "usage": {"prompt_tokens": 900, "completion_tokens": len(content) // 4}}}


def default_image(record):
    url = image_url(record["body"])
    with LOCK:
        for text, replies in IMAGE_QUEUES:
            if replies and text in url:
                reply = replies.pop(0)
                break
        else:
            reply = {}
    if any(key in reply for key in ("json", "body", "body_base64", "fault", "kind", "status")):
        return reply
    return dict(chat_answer(describe(url)), **reply)  # timing options only


def images_control(record):
    try:
        request = json.loads(record["body"].decode("utf-8"))
        text, replies = str(request["image"]), list(request["replies"])
    except (ValueError, UnicodeDecodeError, KeyError, TypeError):
        return {"status": 400, "json": {"message": "expected {\"image\": text, \"replies\": [...]}"}}
    with LOCK:
        IMAGE_QUEUES.append((text, replies))
    return {"status": 200, "json": {"queued": len(replies)}}


def register(api):
    api.add_subroute("chat/completions", ROUTE, carries_image)
    api.add_route(ROUTE, default_image)
    api.add_route("_images", images_control)
