"""Demonstration answers of the stand-in (service.py --demo): plausible, made from the document itself.

  ocr                 a document sent as a data URL: a PDF read with pdftotext (poppler-utils), one
                      Markdown page per page, where taller lines are headings and wider gaps end
                      paragraphs; an image read by tesseract with its French model (tesseract-ocr-fra);
                      a Word or PowerPoint file's text taken from its XML (one page a slide); a PDF's
                      pictures (pdfimages) linked at the end of their page
  (image descriptions are routes_images.py's, in demo mode too)
  chat/completions    the part's paragraphs grouped into titled sections: a short line without a final
                      stop is a title; the first part opens with a "Présentation" section
  audio/speech        the input said by espeak-ng (French voice) and encoded by lame, as the service's
                      Base64 MP3
Tools are run without a shell, on files in a temporary folder of their own. The error details are
French, as the page shows them.
"""
import base64
import binascii
import html
import io
import json
import os
import re
import subprocess
import tempfile
import zipfile
import xml.etree.ElementTree as ElementTree

TOOL_SECONDS = 60


def fail(status, message):
    return {"status": status, "json": {"message": message}}


def request_json(record):
    try:
        return json.loads(record["body"].decode("utf-8"))
    except (ValueError, UnicodeDecodeError):
        return None


def run(arguments, folder):
    subprocess.run(arguments, cwd=folder, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                   timeout=TOOL_SECONDS)


def reply_pages(pages):
    """pages: each page's Markdown, or the page itself with its pictures."""
    pages = [page if isinstance(page, dict) else {"index": i, "markdown": page, "images": []}
             for i, page in enumerate(pages)]
    return {"status": 200, "json": {
        "model": "mistral-ocr-latest", "pages": pages, "usage_info": {"pages_processed": len(pages)}}}


def add_images(pages, folder):
    """The page's pictures (pdfimages names them img-PAGE-NUMBER.png) as the recognition gives
    them: linked at the end of their page's Markdown, with their PNG as a data URL."""
    for number, name in enumerate(sorted(f for f in os.listdir(folder) if re.match(r"img-\d+-\d+\.png$", f))):
        page = int(name.split("-")[1]) - 1
        if not 0 <= page < len(pages):
            continue
        with open(os.path.join(folder, name), "rb") as f:
            data = base64.b64encode(f.read()).decode("ascii")
        image_id = f"img-{number}.png"
        pages[page]["images"].append({"id": image_id, "image_base64": "data:image/png;base64," + data})
        pages[page]["markdown"] += f"\n\n![{image_id}]({image_id})"


def pdf_pages(data, folder):
    with open(os.path.join(folder, "document.pdf"), "wb") as f:
        f.write(data)
    run(["pdftotext", "-enc", "UTF-8", "-bbox-layout", "document.pdf", "document.html"], folder)
    with open(os.path.join(folder, "document.html"), encoding="utf-8", errors="replace") as f:
        layout = f.read()
    pages = [{"index": i, "markdown": page_markdown(page), "images": []}
             for i, page in enumerate(re.findall(r"<page .*?</page>", layout, re.S))]
    run(["pdfimages", "-png", "-p", "document.pdf", "img"], folder)
    add_images(pages, folder)
    return pages


def image_pages(data, folder, kind):
    name = "image." + kind
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    if kind not in ("png", "jpeg"):  # tesseract reads PNG and JPEG; ImageMagick turns the rest into PNG
        run(["convert", name, "image.png"], folder)
        name = "image.png"
    run(["tesseract", name, "text", "-l", "fra"], folder)
    with open(os.path.join(folder, "text.txt"), encoding="utf-8", errors="replace") as f:
        text = f.read()
    paragraphs = [" ".join(p.split()) for p in re.split(r"\n\s*\n", text)]
    return ["\n\n".join(p for p in paragraphs if p)]


W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"


def docx_pages(data, folder):
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        root = ElementTree.fromstring(archive.read("word/document.xml"))
    paragraphs = []
    for p in root.iter(W + "p"):
        text = "".join(t.text or "" for t in p.iter(W + "t")).strip()
        if not text:
            continue
        style = p.find(f"{W}pPr/{W}pStyle")
        level = re.search(r"(\d)$", style.get(W + "val", "")) if style is not None else None
        heading = style is not None and re.match(r"(Heading|Titre|Title)", style.get(W + "val", ""))
        paragraphs.append(("#" * (int(level.group(1)) if level else 1) + " " if heading else "") + text)
    return ["\n\n".join(paragraphs)]


def pptx_pages(data, folder):
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        slides = sorted((n for n in archive.namelist() if re.fullmatch(r"ppt/slides/slide\d+\.xml", n)),
                        key=lambda n: int(re.search(r"(\d+)\.xml$", n).group(1)))
        pages = []
        for name in slides:
            root = ElementTree.fromstring(archive.read(name))
            lines = ["".join(t.text or "" for t in p.iter(A + "t")).strip() for p in root.iter(A + "p")]
            lines = [line for line in lines if line]
            pages.append("\n\n".join((["## " + lines[0]] if lines else []) + lines[1:]))
    return pages


READERS = {
    "application/pdf": pdf_pages,
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document": docx_pages,
    "application/vnd.openxmlformats-officedocument.presentationml.presentation": pptx_pages,
    "image/png": lambda data, folder: image_pages(data, folder, "png"),
    "image/jpeg": lambda data, folder: image_pages(data, folder, "jpeg"),
    "image/webp": lambda data, folder: image_pages(data, folder, "webp"),
    "image/avif": lambda data, folder: image_pages(data, folder, "avif"),
}


def demo_ocr(record):
    request = request_json(record)
    document = request.get("document") if isinstance(request, dict) else None
    url = None
    if isinstance(document, dict):
        url = document.get("document_url") or document.get("image_url")
    found = re.match(r"data:([^;,]+);base64,", url) if isinstance(url, str) else None
    if not found:
        return fail(422, "démo : le document doit arriver comme une URL de données en Base64")
    reader = READERS.get(found.group(1))
    if not reader:
        return fail(422, "démo : ce type de document n'est pas lu ici (" + found.group(1) + ")")
    try:
        data = base64.b64decode(url[found.end():], validate=True)
    except binascii.Error:
        return fail(422, "démo : le Base64 du document n'est pas valide")
    with tempfile.TemporaryDirectory(prefix="lirelle-demo-") as folder:
        try:
            pages = reader(data, folder)
        except subprocess.TimeoutExpired as error:
            return fail(422, "démo : " + os.path.basename(error.cmd[0]) + " n'a pas fini à temps")
        except (subprocess.SubprocessError, OSError) as error:
            return fail(422, "démo : la lecture du document a échoué (" + type(error).__name__ + ")")
        except (zipfile.BadZipFile, KeyError, ElementTree.ParseError):
            return fail(422, "démo : le fichier Word ou PowerPoint est illisible")
    return reply_pages(pages)


LINE = re.compile(r'<line xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">(.*?)</line>', re.S)
WORD = re.compile(r"<word [^>]*>(.*?)</word>", re.S)


def page_markdown(page):
    lines = [(float(top), float(bottom), " ".join(html.unescape(w) for w in WORD.findall(words)))
             for top, bottom, words in LINE.findall(page)]
    if not lines:
        return ""
    body = sorted(bottom - top for top, bottom, _ in lines)[len(lines) // 2]
    largest = max(bottom - top for top, bottom, _ in lines)
    paragraphs, previous = [], None
    for top, bottom, text in lines:
        height = bottom - top
        heading = height > body * 1.15
        if heading:
            paragraphs.append(("# " if height >= largest * 0.99 else "## ") + text)
        elif previous is None or previous[2] or top - previous[1] > body * 0.8:
            paragraphs.append(text)
        else:
            paragraphs[-1] += "\n" + text
        previous = (top, bottom, heading)
    return "\n\n".join(paragraphs)


def is_title(paragraph):
    return not paragraph.startswith("[") and "\n" not in paragraph and len(paragraph) <= 70 and not re.search(r"[.:;!?…]$", paragraph)


def sections_of(part, title, first):
    sections = []
    if first:
        sections.append({"titre": "Présentation", "texte": "Voici le document « " + title + " »."})
    for paragraph in (p.strip() for p in part.split("\n\n")):
        if not paragraph:
            continue
        paragraph = paragraph.lstrip("#").strip()
        if is_title(paragraph):
            sections.append({"titre": paragraph, "texte": ""})
            continue
        text = " ".join(line.strip() for line in paragraph.split("\n"))
        if not sections:
            sections.append({"titre": "Suite", "texte": ""})
        current = sections[-1]
        current["texte"] = current["texte"] + "\n\n" + text if current["texte"] else text
    return [s for s in sections if s["texte"]]


def demo_chat(record):
    request = request_json(record)
    messages = request.get("messages") if isinstance(request, dict) else None
    user = next((m.get("content") for m in messages or [] if isinstance(m, dict) and m.get("role") == "user"), None)
    if not isinstance(user, str):
        return fail(400, "démo : la demande n'a pas de message de l'utilisateur")
    head, _, part = user.partition("\n\n")
    found = re.match(r"Document « (.*) », partie (\d+) sur \d+\.", head)
    if not found:
        return fail(400, "démo : ce n'est pas une demande de narration")
    sections = sections_of(part, found.group(1), found.group(2) == "1")
    content = json.dumps({"sections": sections}, ensure_ascii=False)
    return {"status": 200, "json": {
        "choices": [{"index": 0, "message": {"role": "assistant", "content": content}}],
        "model": "zai-glm-5-3-flash", "usage": {"prompt_tokens": len(user), "completion_tokens": len(content)}}}


def demo_speech(record):
    request = request_json(record)
    text = request.get("input") if isinstance(request, dict) else None
    if not isinstance(text, str) or not text.strip():
        return fail(400, "démo : aucun texte à dire")
    with tempfile.TemporaryDirectory(prefix="lirelle-demo-") as folder:
        with open(os.path.join(folder, "input.txt"), "w", encoding="utf-8") as f:
            f.write(text)
        try:
            run(["espeak-ng", "-v", "fr", "-b", "1", "-f", "input.txt", "-w", "speech.wav"], folder)
            run(["lame", "--quiet", "--resample", "22.05", "-m", "m", "-V", "6", "speech.wav", "speech.mp3"], folder)
        except (subprocess.SubprocessError, OSError) as error:
            return fail(500, "démo : la synthèse vocale a échoué (" + type(error).__name__ + ")")
        with open(os.path.join(folder, "speech.mp3"), "rb") as f:
            audio = f.read()
    return {"status": 200, "json": {"audio_data": base64.b64encode(audio).decode("ascii"),
                                    "usage": {"characters": len(text)}}}


def install(api):
    api.add_route("ocr", demo_ocr)
    api.add_route("chat/completions", demo_chat)
    api.add_route("audio/speech", demo_speech)
