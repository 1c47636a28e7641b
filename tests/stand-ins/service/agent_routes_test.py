"""The stand-in's agent answers: which requests they take, and what the demo makes of a question."""
import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import routes_agent  # noqa: E402
from service_test import StandIn  # noqa: E402

with open(os.path.join(HERE, "..", "..", "..", "samples", "lettre-mairie.md"), encoding="utf-8") as f:
    SAMPLE = f.read()
STATE = ("[Lecteur : lecture interrompue par la conversation, chapitre 2 sur 4.]\n"
         "[Sommaire : 1. Présentation ; 2. Réunion publique ; 3. Travaux de la place ; 4. Inscriptions]\n"
         "[Réglages : vitesse de lecture 1,25 fois, de 0,75 à 2 fois]\n")


def agent_request(question, document=SAMPLE, state=STATE):
    system = "Consignes.\n\n" + ("Document ouvert : « lettre ».\n<document>\n" + document + "\n</document>"
                                 if document is not None else "Aucun document n'est ouvert.")
    return {"stream": True, "tools": [], "messages": [{"role": "system", "content": system},
                                                      {"role": "user", "content": state + question}]}


def answered(reply):
    """The answer text and the calls (name, parsed arguments) that the stream's deltas assemble."""
    text, calls = "", []
    for piece in reply["pieces"]:
        delta = piece.get("event", {}).get("choices", [{}])[0].get("delta", {})
        text += delta.get("content", "")
        for call in delta.get("tool_calls", []):
            if "id" in call:
                calls.append([call["function"]["name"], ""])
            calls[-1][1] += call["function"]["arguments"]
    return text, [(name, json.loads(arguments)) for name, arguments in calls]


class DemoAnswers(unittest.TestCase):
    def ask(self, question, **options):
        record = {"body": json.dumps(agent_request(question, **options), ensure_ascii=False).encode("utf-8")}
        return answered(routes_agent.demo_answer(record))

    def test_orders_become_tool_calls_without_text(self):
        cases = [
            ("Mets la lecture en pause.", ("mettre_en_pause", {})),
            ("plus vite", ("changer_vitesse", {"vitesse": 1.5})),
            ("Lis moins vite s'il te plaît", ("changer_vitesse", {"vitesse": 1.1})),
            ("chapitre 2", ("lire_chapitre", {"numero": 2})),
            ("lis le chapitre trois", ("lire_chapitre", {"numero": 3})),
            ("Reviens au début", ("lire_chapitre", {"numero": 1})),
            ("Mets le thème forêt", ("changer_theme", {"theme": "foret"})),
            ("Ouvre les paramètres", ("afficher", {"ecran": "parametres"})),
            ("Exporte le document en MP3", ("exporter_audio", {})),
        ]
        for question, call in cases:
            with self.subTest(question=question):
                self.assertEqual(self.ask(question), ("", [call]))

    def test_questions_are_answered_from_the_document(self):
        text, calls = self.ask("De quoi parle le chapitre 3 ?")
        self.assertEqual(calls, [])
        self.assertTrue(text.startswith("Le chapitre 3, « Travaux de la place », dit ceci : Les travaux commencent en "
                                        "avril et durent six semaines."), text)
        self.assertTrue(text.endswith(" Je reprends la lecture ?"), text)
        text, _ = self.ask("Où part la navette gratuite ?", state="[Lecteur : lecture en pause, chapitre 1 sur 4.]\n")
        self.assertEqual(text, "D'après le document : Une navette gratuite part de la gare à dix-sept heures trente.")

    def test_without_a_text_the_answer_says_why(self):
        text, _ = self.ask("Que dit la lettre ?", document=None, state="")
        self.assertEqual(text, "Aucun document n'est ouvert. Déposez d'abord un document sur l'avatar.")


class Diversion(unittest.TestCase):
    """Through the server without --demo: agent requests get a stream, narration requests do not."""

    @classmethod
    def setUpClass(cls):
        cls.service = StandIn()

    @classmethod
    def tearDownClass(cls):
        cls.service.control("stop")

    def test_agent_requests_are_streamed_and_narration_requests_are_not(self):
        status, headers, body = self.service.post("/v1/chat/completions", json.dumps(agent_request("Bonjour")).encode())
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "text/event-stream")
        lines = [line for line in body.decode("utf-8").split("\n") if line.startswith("data: ")]
        self.assertEqual(lines[-1], "data: [DONE]")
        chunks = [json.loads(line[6:]) for line in lines[:-1]]
        self.assertEqual("".join(c["choices"][0]["delta"].get("content", "") for c in chunks), routes_agent.FIXED_ANSWER)
        self.assertIn("usage", chunks[-1])
        status, headers, body = self.service.post("/v1/chat/completions",
                                                  json.dumps({"messages": [{"role": "user", "content": "x"}]}).encode())
        self.assertEqual(headers["Content-Type"], "application/json")
        self.assertIn("sections", json.loads(body)["choices"][0]["message"]["content"])


if __name__ == "__main__":
    unittest.main()
