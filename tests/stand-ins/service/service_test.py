"""Tests of the stand-in service: recording, queues, defaults, faults, holds and plug-in modules."""
import http.client
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


class StandIn:
    def __init__(self, folder=HERE):
        self.tmp = tempfile.mkdtemp()
        port_file = os.path.join(self.tmp, "port")
        self.process = subprocess.Popen([sys.executable, "-B", os.path.join(folder, "service.py"),
                                         "--port-file", port_file, "--idle-seconds", "60"],
                                        stdout=subprocess.DEVNULL)
        for _ in range(500):
            if os.path.exists(port_file):
                break
            time.sleep(0.01)
        with open(port_file) as f:
            self.port = int(f.read())

    def post(self, path, body=b"", headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        connection.request("POST", path, body=body, headers=headers or {})
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response.status, dict(response.getheaders()), data

    def control(self, command, value=None):
        return json.loads(self.post("/_control/" + command, json.dumps(value or {}).encode())[2])

    def stop(self):
        self.control("stop")
        self.process.wait(timeout=20)
        shutil.rmtree(self.tmp, ignore_errors=True)


class ServiceStandInTest(unittest.TestCase):
    def setUp(self):
        self.service = StandIn()

    def tearDown(self):
        self.service.stop()

    def test_records_requests_and_answers_from_the_queue_then_by_default(self):
        self.service.control("queue", {"route": "ocr", "replies": [{"status": 503, "body": "occupé"}]})
        status, _, data = self.service.post("/v1/ocr", b"\x00\xff", {"Authorization": "Bearer k", "X-A": "1"})
        self.assertEqual((status, data.decode()), (503, "occupé"))
        status, headers, data = self.service.post("/v1/ocr", b"{}")
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "application/json")
        self.assertIn("pages", json.loads(data))
        records = self.service.control("requests")["requests"]
        self.assertEqual(len(records), 2)
        self.assertEqual(records[0]["route"], "ocr")
        self.assertEqual(records[0]["body_base64"], "AP8=")
        self.assertNotIn("body", records[0])  # not UTF-8
        self.assertIn(["Authorization", "Bearer k"], records[0]["headers"])
        self.assertEqual(records[1]["body"], "{}")
        self.service.control("reset")
        self.assertEqual(self.service.control("requests")["requests"], [])

    def test_default_chat_answer_names_the_part(self):
        request = {"messages": [{"role": "user", "content": "Document « a », partie 3 sur 4. Suite"}]}
        _, _, data = self.service.post("/v1/chat/completions", json.dumps(request).encode())
        content = json.loads(json.loads(data)["choices"][0]["message"]["content"])
        self.assertEqual(content["sections"][0]["titre"], "Partie 3")

    def test_faults(self):
        self.service.control("queue", {"route": "ocr", "replies": [{"fault": "close"}, {"body": "0123456789", "fault": "cut"}]})
        with self.assertRaises(http.client.RemoteDisconnected):
            self.service.post("/v1/ocr")
        with self.assertRaises(http.client.IncompleteRead):
            self.service.post("/v1/ocr")
        status, _, _ = self.service.post("/v1/nothing")
        self.assertEqual(status, 404)

    def test_holds_until_enough_requests_are_in_flight(self):
        self.service.control("queue", {"route": "ocr", "replies": [{"hold_until_in_flight": 3, "hold_max": 20}] * 3})
        statuses = []
        threads = [threading.Thread(target=lambda: statuses.append(self.service.post("/v1/ocr")[0])) for _ in range(3)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(timeout=30)
        self.assertEqual(statuses, [200, 200, 200])
        self.assertEqual(self.service.control("peaks")["ocr"], 3)
        records = self.service.control("requests")["requests"]
        self.assertLess(max(r["end"] for r in records) - min(r["start"] for r in records), 15)


class PluginTest(unittest.TestCase):
    def test_a_routes_module_adds_a_route_and_a_reply_kind(self):
        folder = tempfile.mkdtemp()
        shutil.copy(os.path.join(HERE, "service.py"), folder)
        with open(os.path.join(folder, "routes_echo.py"), "w") as f:
            f.write(
                "def echo(record):\n"
                "    return {'kind': 'echo'}\n"
                "def write(handler, reply):\n"
                "    handler.send_response(200)\n"
                "    handler.send_header('Content-Length', '4')\n"
                "    handler.end_headers()\n"
                "    handler.wfile.write(b'echo')\n"
                "def register(api):\n"
                "    api.add_route('audio/speech', echo)\n"
                "    api.add_kind('echo', write)\n")
        service = StandIn(folder)
        try:
            self.assertEqual(service.post("/v1/audio/speech")[2], b"echo")
        finally:
            service.stop()
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
