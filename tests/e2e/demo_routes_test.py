"""The stand-in service's demo answers, on the project's own sample PDF (made afresh by its tool)."""
import base64
import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "stand-ins", "service"))
import demo_routes  # noqa: E402
import routes_images  # noqa: E402


def record(value):
    return {"body": json.dumps(value, ensure_ascii=False).encode("utf-8")}


def narration(user):
    return record({"messages": [{"role": "system", "content": "…"}, {"role": "user", "content": user}]})


class DemoRoutes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_sample_documents"), folder], check=True)
            with open(os.path.join(folder, "lettre-mairie.pdf"), "rb") as f:
                cls.pdf = f.read()
            with open(os.path.join(folder, "lettre-mairie.md"), encoding="utf-8") as f:
                cls.markdown = f.read()
            with open(os.path.join(folder, "bilan-jardin.pdf"), "rb") as f:
                cls.garden = f.read()

    def recognise(self, url):
        return demo_routes.demo_ocr(record({"document": {"document_url": url, "type": "document_url"}}))

    def test_the_pdf_is_read_into_headings_and_paragraphs(self):
        reply = self.recognise("data:application/pdf;base64," + base64.b64encode(self.pdf).decode())
        self.assertEqual(reply["status"], 200)
        pages = reply["json"]["pages"]
        self.assertEqual(len(pages), 1)
        # The PDF holds the Markdown sample's words: same headings, same paragraphs, whose wrapped
        # lines stay together.
        self.assertEqual([p.replace("\n", " ") for p in pages[0]["markdown"].split("\n\n")],
                         self.markdown.strip().split("\n\n"))

    def test_the_pictures_are_linked_and_described(self):
        reply = self.recognise("data:application/pdf;base64," + base64.b64encode(self.garden).decode())
        page = reply["json"]["pages"][0]
        self.assertEqual([image["id"] for image in page["images"]], ["img-0.png", "img-1.png"])
        self.assertTrue(page["markdown"].endswith("les haricots.\n\n![img-0.png](img-0.png)\n\n![img-1.png](img-1.png)"))
        self.assertEqual(self.recognise("data:application/pdf;base64," + base64.b64encode(self.pdf).decode())
                         ["json"]["pages"][0]["images"], [])
        # The rule under the title is decorative; the chart is described by its size and colours.
        self.assertEqual([routes_images.describe(image["image_base64"]) for image in page["images"]],
                         ["DECORATIF", "Une image en largeur de 360 sur 200 pixels, aux couleurs dominantes blanc, vert et bleu."])
        sections = json.loads(demo_routes.demo_chat(narration(
            "Document « b », partie 1 sur 1. x\n\n## Les récoltes\n\n[Image : Un graphique.]"))["json"]["choices"][0]
            ["message"]["content"])["sections"]
        self.assertEqual(sections[-1], {"titre": "Les récoltes", "texte": "[Image : Un graphique.]"})

    def test_other_documents_and_broken_data_are_refused(self):
        for url in ("data:image/png;base64,iVBORw0KGgo=", "data:application/pdf;base64,@@@", "pas une url"):
            with self.subTest(url=url):
                self.assertEqual(self.recognise(url)["status"], 422)
        self.assertEqual(demo_routes.demo_ocr({"body": b"{"})["status"], 422)

    def test_narration_groups_paragraphs_under_their_titles(self):
        part = "# Lettre\n\n## Un\n\nPremier.\nsuite du premier.\n\nSecond.\n\n## Deux\n\nTroisième."
        first = demo_routes.demo_chat(narration("Document « lettre », partie 1 sur 2. Consigne.\n\n" + part))
        sections = json.loads(first["json"]["choices"][0]["message"]["content"])["sections"]
        self.assertEqual(sections, [
            {"titre": "Présentation", "texte": "Voici le document « lettre »."},
            {"titre": "Un", "texte": "Premier. suite du premier.\n\nSecond."},
            {"titre": "Deux", "texte": "Troisième."}])
        later = demo_routes.demo_chat(narration("Document « lettre », partie 2 sur 2. Consigne.\n\nSans titre."))
        self.assertEqual(json.loads(later["json"]["choices"][0]["message"]["content"])["sections"],
                         [{"titre": "Suite", "texte": "Sans titre."}])
        self.assertEqual(demo_routes.demo_chat(narration("Bonjour"))["status"], 400)

    def test_speech_is_an_mp3_of_the_text(self):
        def clip(text):
            reply = demo_routes.demo_speech(record({"input": text, "voice_id": "voice_592"}))
            self.assertEqual(reply["status"], 200)
            return base64.b64decode(reply["json"]["audio_data"])
        short, long = clip("Bonjour."), clip("Bonjour. " * 12)
        for audio in (short, long):
            self.assertTrue(audio[:3] == b"ID3" or (audio[0] == 0xFF and audio[1] & 0xE0 == 0xE0))
        self.assertGreater(len(long), 4 * len(short))
        self.assertEqual(demo_routes.demo_speech(record({"input": "  "}))["status"], 400)


if __name__ == "__main__":
    unittest.main()
