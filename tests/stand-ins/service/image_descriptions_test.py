"""Tests of the stand-in's image descriptions: the route apart from narration, replies per image,
and the default answers made from the pictures."""
import base64
import json
import struct
import unittest
import zlib

import routes_images
from service_test import StandIn


def png(width, height, pixel):
    """An RGB PNG whose pixel (x, y) is pixel(x, y); rows use the Sub and Paeth filters in turn."""
    raw = bytearray()
    for y in range(height):
        row = b"".join(bytes(pixel(x, y)) for x in range(width))
        kind = 1 if y % 2 else 4
        raw.append(kind)
        previous = prev_row if y else bytes(len(row))
        for i, value in enumerate(row):
            left = row[i - 3] if i >= 3 else 0
            if kind == 1:
                raw.append((value - left) & 255)
            else:
                up, corner = previous[i], previous[i - 3] if i >= 3 else 0
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                raw.append((value - (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255)
        prev_row = row

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b""))


def data_url(data, kind="png"):
    return f"data:image/{kind};base64," + base64.b64encode(data).decode()


def image_request(url, context="Texte autour de l'image : x"):
    return {"model": "zai-glm-5-3-flash", "messages": [
        {"role": "system", "content": "…"},
        {"role": "user", "content": [{"type": "text", "text": context}, {"type": "image_url", "image_url": url}]}]}


def answer(reply):
    return reply["json"]["choices"][0]["message"]["content"]


class Descriptions(unittest.TestCase):
    def test_default_answers_from_size_and_colours(self):
        halves = png(40, 30, lambda x, y: (30, 60, 200) if x < 20 else (250, 250, 250))
        jpeg = b"\xff\xd8\xff\xe0\x00\x04\x00\x00\xff\xc0\x00\x0b\x08\x00\x50\x01\x40\x03"
        cases = [
            (data_url(halves), "Une image en largeur de 40 sur 30 pixels, aux couleurs dominantes bleu et blanc."),
            (data_url(png(30, 60, lambda x, y: (240, 130, 20) if y % 3 else (20, 20, 20))),
             "Une image en hauteur de 30 sur 60 pixels, aux couleurs dominantes orange et noir."),
            (data_url(jpeg, "jpeg"), "Une image en largeur de 320 sur 80 pixels."),
            (data_url(png(200, 4, lambda x, y: (0, 128, 0))), "DECORATIF"),   # a rule
            (data_url(png(10, 10, lambda x, y: (x * 20, 0, 0))), "DECORATIF"),  # an icon
            (data_url(png(50, 50, lambda x, y: (90, 90, 90))), "DECORATIF"),   # one flat colour
            ("data:image/png;base64,@@@", "Une image dont je ne distingue pas le contenu."),
        ]
        for url, expected in cases:
            with self.subTest(expected=expected):
                self.assertEqual(routes_images.describe(url), expected)


class ImageRoute(unittest.TestCase):
    def setUp(self):
        self.service = StandIn()

    def tearDown(self):
        self.service.stop()

    def chat(self, value):
        status, _, data = self.service.post("/v1/chat/completions", json.dumps(value).encode())
        return status, data

    def test_image_requests_are_their_own_route_with_replies_per_image(self):
        red = data_url(png(40, 40, lambda x, y: (220, 20, 20) if x < 30 else (255, 255, 255)))
        blue = data_url(png(40, 40, lambda x, y: (20, 20, 220) if x < 30 else (255, 255, 255)))
        queued = self.service.post("/v1/_images", json.dumps({"image": red[-40:], "replies": [
            {"status": 500, "body": "panne"}, {"json": {"choices": []}}]}).encode())
        self.assertEqual(queued[0], 200)
        results = [self.chat(image_request(url)) for url in (blue, red, red, red)]
        self.assertEqual([status for status, _ in results], [200, 500, 200, 200])
        self.assertIn("bleu", answer({"json": json.loads(results[0][1])}))
        self.assertEqual(json.loads(results[2][1]), {"choices": []})
        self.assertIn("rouge", answer({"json": json.loads(results[3][1])}))
        narration = self.chat({"messages": [{"role": "user", "content": "Document « a », partie 1 sur 1. x\n\ny"}]})
        self.assertIn("Partie 1", narration[1].decode())
        routes = [r["route"] for r in self.service.control("requests")["requests"] if not r["route"].startswith("_")]
        self.assertEqual(routes, ["chat/completions:image"] * 4 + ["chat/completions"])
        self.assertEqual(self.service.control("peaks")["chat/completions:image"], 1)

    def test_a_fault_for_one_image(self):
        url = data_url(png(40, 40, lambda x, y: (x * 6, y * 6, 100)))
        self.service.post("/v1/_images", json.dumps({"image": url[-30:], "replies": [{"fault": "close"}]}).encode())
        with self.assertRaises(Exception):
            self.chat(image_request(url))
        self.assertEqual(self.chat(image_request(url))[0], 200)


if __name__ == "__main__":
    unittest.main()
