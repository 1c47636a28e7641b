"""Agent answers of the stand-in: the streamed chat requests that carry tools ("stream" true and
"tools") are answered as "data:" lines, whatever answers the narration requests of the same route.

Without --demo: one fixed French answer of two sentences, in small pieces, then a usage chunk and
the closing marker. With --demo: an answer made from the request itself. A question that asks for
an action gets the matching tool call ("pause", "plus vite", "chapitre 2", "thème forêt", ...); a
question about a chapter gets the first sentences of that part of the document; any other question
gets the document's sentence that shares the most words with it.
"""
import json
import re
import unicodedata

RATES = [0.75, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2]
NUMBERS = {"un": 1, "premier": 1, "deux": 2, "trois": 3, "quatre": 4, "cinq": 5, "six": 6, "sept": 7, "huit": 8,
           "neuf": 9, "dix": 10}
FIXED_ANSWER = "Voici une réponse de démonstration, donnée en deux phrases. La seconde phrase arrive un peu après."
PIECE = 12  # characters of answer per chunk, so that sentences span chunks


def is_agent_request(record):
    request = request_json(record)
    return isinstance(request, dict) and request.get("stream") is True and "tools" in request


def request_json(record):
    try:
        return json.loads(record["body"].decode("utf-8"))
    except (ValueError, UnicodeDecodeError, AttributeError):
        return None


def plain(text):
    """Lower case, without accents, for matching the question's words."""
    decomposed = unicodedata.normalize("NFD", text.lower())
    return "".join(c for c in decomposed if unicodedata.category(c) != "Mn")


def chunk(delta, **extra):
    return {"event": dict({"choices": [{"index": 0, "delta": delta}]}, **extra)}


def stream_pieces(text, calls):
    """The answer in small content deltas, each call in three deltas (id and name, then the
    arguments in two pieces), a usage chunk and the closing marker."""
    pieces = [chunk({"role": "assistant", "content": ""})]
    pieces += [chunk({"content": text[i:i + PIECE]}) for i in range(0, len(text), PIECE)]
    for index, (name, arguments) in enumerate(calls):
        raw = json.dumps(arguments, ensure_ascii=False)
        half = len(raw) // 2
        pieces.append(chunk({"tool_calls": [{"index": index, "id": "call_%d" % (index + 1), "type": "function",
                                             "function": {"name": name, "arguments": ""}}]}))
        pieces.append(chunk({"tool_calls": [{"index": index, "function": {"arguments": raw[:half]}}]}))
        pieces.append(chunk({"tool_calls": [{"index": index, "function": {"arguments": raw[half:]}}]}))
    pieces.append({"event": {"choices": [{"index": 0, "delta": {}, "finish_reason": "tool_calls" if calls else "stop"}],
                             "usage": {"prompt_tokens": 100, "completion_tokens": len(text) // 4 + 1}}})
    pieces.append({"text": "data: [DONE]\n\n"})
    return pieces


def stream_reply(text, calls, pause=0.0):
    # Without chunks, as the service's own streams reach the client at once.
    return {"status": 200, "kind": "stream", "chunked": False, "pause": pause, "pieces": stream_pieces(text, calls)}


def fixed_answer(record):
    return stream_reply(FIXED_ANSWER, [])


# What the demo reads from the request.

def conversation(request):
    messages = request.get("messages", []) if isinstance(request, dict) else []
    system = next((m.get("content", "") for m in messages if m.get("role") == "system"), "")
    users = [m.get("content", "") for m in messages if m.get("role") == "user" and isinstance(m.get("content"), str)]
    return system, users


def document_text(system):
    found = re.search(r"<document>\n(.*)\n</document>", system, re.S)
    return found.group(1) if found else None


def question_of(user):
    lines = user.split("\n")
    while lines and lines[0].startswith("[") and lines[0].endswith("]"):
        lines.pop(0)
    return "\n".join(lines).strip()


def titles_of(users):
    titles = []
    for user in users:
        for found in re.finditer(r"^\[(?:Sommaire|Suite du sommaire) : (.*)\]$", user, re.M):
            titles += [re.sub(r"^\d+\. ", "", t) for t in found.group(1).split(" ; ")]
    return titles


def current_rate(user):
    found = re.search(r"^\[Réglages : .*?(\d+(?:,\d+)?) fois", user, re.M)
    if not found:
        return 1
    value = float(found.group(1).replace(",", "."))
    return min(RATES, key=lambda rate: abs(rate - value))


def chapter_number(question):
    found = re.search(r"\b(?:chapitre|partie|section)\s+(?:n°\s*)?(\d+|\w+)", question)
    if found:
        word = found.group(1)
        return int(word) if word.isdigit() else NUMBERS.get(word)
    if "debut" in question:
        return 1
    return None


def action_of(question, user):
    """The tool call that a question asks for, or None."""
    if re.search(r"\b(pause|arrete|stop|silence|tais)", question):
        return "mettre_en_pause", {}
    if re.search(r"\b(reprend|continue|oui)\b", question):
        return "reprendre_lecture", {}
    rate = current_rate(user)
    index = RATES.index(rate)
    if re.search(r"plus vite|accelere", question):
        return "changer_vitesse", {"vitesse": RATES[min(index + 1, len(RATES) - 1)]}
    if re.search(r"moins vite|plus lent|ralenti", question):
        return "changer_vitesse", {"vitesse": RATES[max(index - 1, 0)]}
    if "theme" in question or "couleur" in question:
        return "changer_theme", {"theme": "foret" if "foret" in question else "braise"}
    if re.search(r"(agrandi|plus grand).*avatar|avatar.*(plus grand|agrandi)", question):
        return "changer_taille_avatar", {"pourcent": 120}
    if re.search(r"parametre|reglage", question) and re.search(r"ouvr|affiche|montre", question):
        return "afficher", {"ecran": "parametres"}
    if re.search(r"\b(export|mp3)", question):
        return "exporter_audio", {}
    # "chapitre 2" or "lis le chapitre 2" is an order; "de quoi parle le chapitre 2 ?" a question.
    number = chapter_number(question)
    if number and not re.search(r"\?|quoi|que dit|resume|raconte|parle", question):
        return "lire_chapitre", {"numero": number}
    return None


def sentences(text):
    flat = re.sub(r"\s+", " ", text).strip()
    return [s for s in re.split(r"(?<=[.!?…])\s+", flat) if s]


def blocks(document):
    """The document's paragraphs, each with the heading it stands under."""
    heading, found = "", []
    for paragraph in (p.strip() for p in document.split("\n\n")):
        if paragraph.startswith("#"):
            heading = paragraph.lstrip("#").strip()
        elif paragraph:
            found.append((heading, paragraph))
    return found


def words(text):
    return set(w for w in re.findall(r"\w+", plain(text)) if len(w) > 3)


def chapter_answer(document, titles, number):
    if number < 1 or number > max(len(titles), 1):
        return "Je ne trouve pas de chapitre %d dans le sommaire." % number
    title = titles[number - 1] if titles else ""
    under = [p for h, p in blocks(document) if plain(h) == plain(title)] or [p for _, p in blocks(document)][:1]
    told = " ".join(sentences(" ".join(under))[:2])
    return "Le chapitre %d, « %s », dit ceci : %s" % (number, title, told) if title else told


def search_answer(document, question):
    asked = words(question)
    best, best_score = None, 0
    for _, paragraph in blocks(document):
        for sentence in sentences(paragraph):
            score = len(asked & words(sentence))
            if score > best_score:
                best, best_score = sentence, score
    if not best:
        return "Je n'ai rien trouvé à ce sujet dans le document."
    return "D'après le document : " + best


def demo_answer(record):
    request = request_json(record)
    system, users = conversation(request)
    user = users[-1] if users else ""
    question = plain(question_of(user))
    action = action_of(question, user)
    if action:
        return stream_reply("", [action], pause=0.02)
    document = document_text(system)
    if document is None:
        text = ("Le document est encore en préparation. Posez de nouveau votre question dans quelques instants."
                if "encore en préparation" in system else
                "Aucun document n'est ouvert. Déposez d'abord un document sur l'avatar.")
    else:
        number = chapter_number(question)
        text = chapter_answer(document, titles_of(users), number) if number else search_answer(document, question)
    if user.startswith("[Lecteur : lecture interrompue"):
        text += " Je reprends la lecture ?"
    return stream_reply(text, [], pause=0.02)


def register(api):
    api.add_diversion("chat/completions", is_agent_request, demo_answer if api.demo else fixed_answer)
