"""The stand-in service's demo answers, on the project's own sample PDF (made afresh by its tool)."""
import base64
import io
import json
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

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
            for name in ("compte-rendu.docx", "affiche-atelier.png", "guide-residence.pdf"):
                with open(os.path.join(folder, name), "rb") as f:
                    setattr(cls, {"pdf": "pdf_long"}.get(name.split(".")[1], name.split(".")[1]), f.read())

    def recognise(self, url):
        return demo_routes.demo_ocr(record({"document": {"document_url": url, "type": "document_url"}}))

    def pages(self, mime, data, kind="document_url"):
        url = f"data:{mime};base64," + base64.b64encode(data).decode()
        reply = demo_routes.demo_ocr(record({"document": {kind: url, "type": kind}}))
        self.assertEqual(reply["status"], 200, reply)
        return [p["markdown"] for p in reply["json"]["pages"]]

    def test_an_image_is_read_by_tesseract_in_french(self):
        text = " ".join(self.pages("image/png", self.png, "image_url"))
        for words in ("Atelier de lecture", "Mercredi à 15 heures", "Bibliothèque de la résidence", "café offert"):
            self.assertIn(words, text)

    def test_word_and_powerpoint_give_their_text_with_headings(self):
        docx = self.pages("application/vnd.openxmlformats-officedocument.wordprocessingml.document", self.docx)
        self.assertEqual(len(docx), 1)
        paragraphs = docx[0].split("\n\n")
        self.assertEqual(paragraphs[0], "# Compte rendu du conseil de la vie sociale")
        self.assertIn("## Les repas", paragraphs)
        self.assertEqual(paragraphs[-1], "Un atelier de lecture à voix haute ouvre le mercredi après-midi à la bibliothèque.")
        slide = ('<p:sld xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" '
                 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><p:cSld><p:spTree>'
                 '<p:sp><p:txBody><a:p><a:r><a:t>{}</a:t></a:r></a:p><a:p><a:r><a:t>Première </a:t></a:r>'
                 '<a:r><a:t>ligne.</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>')
        archive = io.BytesIO()
        with zipfile.ZipFile(archive, "w") as z:
            for number, title in ((10, "Dixième"), (2, "Deuxième")):
                z.writestr(f"ppt/slides/slide{number}.xml", slide.format(title))
        pptx = self.pages("application/vnd.openxmlformats-officedocument.presentationml.presentation", archive.getvalue())
        self.assertEqual(pptx, ["## Deuxième\n\nPremière ligne.", "## Dixième\n\nPremière ligne."])

    def test_a_long_pdf_gives_one_page_a_page(self):
        pages = self.pages("application/pdf", self.pdf_long)
        self.assertEqual(len(pages), 40)
        self.assertTrue(pages[39].startswith("# Chapitre 40 : les transports\n\nVoici"), pages[39][:60])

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

    def test_other_documents_and_broken_data_are_refused_in_french(self):
        for url in ("data:image/png;base64,iVBORw0KGgo=", "data:application/pdf;base64,@@@", "pas une url",
                    "data:application/zip;base64,UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA==",
                    "data:application/vnd.openxmlformats-officedocument.wordprocessingml.document;base64,UEsFBg=="):
            with self.subTest(url=url[:40]):
                reply = self.recognise(url)
                self.assertEqual(reply["status"], 422)
                self.assertTrue(reply["json"]["message"].startswith("démo : "), reply)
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
