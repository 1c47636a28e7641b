#!/usr/bin/env python3
"""Stand-in for the speech and language service, for the tests (Python standard library only).

Serves plain HTTP on 127.0.0.1 at an ephemeral port, written to --port-file (and printed). Every
request to a service route (/v1/<route>) is recorded: method, route, headers in order, raw body,
client port (the connection), times, and whether it came through as a proxy request. Replies are
queued per route through the control path; a route without queued replies gets its default reply.

Control (POST, JSON bodies), all under /_control/:
  queue     {"route": "ocr", "replies": [reply, ...]}   appended to the route's queue
  requests  -> {"requests": [record, ...]}
  peaks     -> {"<route>": most requests in flight at once}
  reset     forgets requests, queues and peaks
  stop      the server ends

A reply: {"status": 200, "json": value | "body": text | "body_base64": b64, "headers": {name: value},
"delay": seconds before the headers, "stall": seconds of silence in the middle of the body,
"hold_until_in_flight": n (wait, at most "hold_max" seconds,
until n requests of the route have been in flight at once), "fault": "close" (no reply at all) | "cut" (a
Content-Length larger than the body, then the connection is closed)}. A reply with timing options
only (delay, stall, hold) gives the route's default answer with them. Other reply kinds (streamed
"data:" lines) register themselves from modules named routes_*.py beside this file, which define
register(api) and may call api.add_route(name, default_reply), api.add_diversion(name, test, default_reply),
api.add_kind(name, writer) and api.add_subroute(route, name, matches) (requests of one route told
apart by their body, with a queue, a record and a peak of their own).

The server stops by itself after --idle-seconds without a request and after --lifetime-seconds.
"""
import argparse
import base64
import glob
import importlib.util
import json
import os
import re
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class State:
    def __init__(self):
        self.lock = threading.Condition()
        self.requests = []
        self.queues = {}
        self.in_flight = {}
        self.peaks = {}
        self.last_activity = time.monotonic()

    def reset(self):
        with self.lock:
            self.requests.clear()
            self.queues.clear()
            self.peaks.clear()


def default_ocr(record):
    return {"status": 200, "json": {
        "model": "mistral-ocr-latest",
        "pages": [{"index": 0, "markdown": "# Document reconnu\n\nPremier paragraphe reconnu.", "images": []}],
        "usage_info": {"pages_processed": 1}}}


def default_chat(record):
    """A narration-like answer: one section per part, titled after the part's number."""
    number = "1"
    try:
        request = json.loads(record["body"].decode("utf-8"))
        for message in request.get("messages", []):
            content = message.get("content")
            if isinstance(content, str):
                found = re.search(r"partie (\d+) sur (\d+)", content)
                if found:
                    number = found.group(1)
    except (ValueError, AttributeError):
        pass
    sections = {"sections": [{"titre": "Partie " + number, "texte": "Texte de la partie " + number + "."}]}
    return {"status": 200, "json": {
        "choices": [{"index": 0, "message": {"role": "assistant", "content": json.dumps(sections, ensure_ascii=False)}}],
        "model": "zai-glm-5-3-flash", "usage": {"prompt_tokens": 10, "completion_tokens": 5}}}


ROUTES = {"ocr": default_ocr, "chat/completions": default_chat}
KINDS = {}
SUBROUTES = {}
DIVERSIONS = []  # (route, test(record), default_reply(record)): tried before the route's default


def default_reply(route, record):
    for name, test, reply in DIVERSIONS:
        if name == route and test(record):
            return reply(record)
    return ROUTES[route](record) if route in ROUTES else {"status": 404, "json": {"message": "no such route"}}


class Api:
    """What a routes_*.py module may extend."""

    def __init__(self, state, demo=False):
        self.state = state
        self.demo = demo  # --demo: modules may give plausible answers instead of fixed ones

    def add_route(self, name, default_reply):
        ROUTES[name] = default_reply

    def add_diversion(self, name, test, default_reply):
        # Requests of the route for which test(record) holds get this default instead, whatever
        # replaces the route's own default later (the demo does).
        DIVERSIONS.append((name, test, default_reply))

    def add_kind(self, name, writer):
        # writer(handler, reply) writes the whole reply; reply["kind"] selects it.
        KINDS[name] = writer

    def add_subroute(self, route, name, matches):
        # A request of route for which matches(body) holds is queued, answered, recorded and
        # counted in flight under name instead.
        SUBROUTES.setdefault(route, []).append((name, matches))


def load_plugins(api):
    folder = os.path.dirname(os.path.abspath(__file__))
    for path in sorted(glob.glob(os.path.join(folder, "routes_*.py"))):
        spec = importlib.util.spec_from_file_location(os.path.basename(path)[:-3], path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        module.register(api)


def reply_bytes(reply):
    if "json" in reply:
        return json.dumps(reply["json"], ensure_ascii=False).encode("utf-8"), "application/json"
    if "body_base64" in reply:
        return base64.b64decode(reply["body_base64"]), "application/octet-stream"
    return reply.get("body", "").encode("utf-8"), "text/plain; charset=utf-8"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ServiceStandIn/1"

    def log_message(self, *args):
        pass

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        chunks, left = [], length
        while left > 0:
            chunk = self.rfile.read(min(left, 1 << 20))
            if not chunk:
                break
            chunks.append(chunk)
            left -= len(chunk)
        return b"".join(chunks)

    def send_json(self, value, status=200):
        data = json.dumps(value, ensure_ascii=False).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def handle_any(self):
        state = self.server.state
        state.last_activity = time.monotonic()
        start = time.monotonic()
        body = self.read_body()
        target = self.path
        proxied = False
        host = self.headers.get("Host", "")
        absolute = re.match(r"^https?://([^/]+)(/.*)?$", target)
        if absolute:
            proxied = True
            host = absolute.group(1)
            target = absolute.group(2) or "/"
        path = target.split("?")[0]
        if path.startswith("/_control/"):
            return self.control(path[len("/_control/"):], body)
        if not path.startswith("/v1/"):
            return self.send_json({"message": "no such route"}, 404)
        route = path[len("/v1/"):]
        route = next((name for name, matches in SUBROUTES.get(route, []) if matches(body)), route)
        record = {"method": self.command, "route": route, "target": self.path, "host": host, "proxied": proxied,
                  "headers": [[k, v] for k, v in self.headers.items()], "body": body,
                  "client_port": self.client_address[1], "start": start, "received": time.monotonic()}
        with state.lock:
            state.requests.append(record)
            state.in_flight[route] = state.in_flight.get(route, 0) + 1
            state.peaks[route] = max(state.peaks.get(route, 0), state.in_flight[route])
            state.lock.notify_all()
            queue = state.queues.get(route)
            reply = queue.pop(0) if queue else None
        try:
            content = ("json", "body", "body_base64", "fault", "kind", "status")
            if reply is None or not any(key in reply for key in content):
                # No reply, or only timing options: the route's default answer, with those options.
                default = default_reply(route, record)
                reply = dict(default, **(reply or {}))
            self.answer(state, route, reply)
        finally:
            with state.lock:
                state.in_flight[route] -= 1
                state.lock.notify_all()
            record["end"] = time.monotonic()

    def answer(self, state, route, reply):
        hold = reply.get("hold_until_in_flight")
        if hold:
            give_up = time.monotonic() + float(reply.get("hold_max", 10))
            with state.lock:
                # The peak, not the count now: the last to arrive may already be done.
                while state.peaks.get(route, 0) < hold and time.monotonic() < give_up:
                    state.lock.wait(timeout=max(0.0, give_up - time.monotonic()))
        if reply.get("delay"):
            time.sleep(float(reply["delay"]))
        fault = reply.get("fault")
        if fault == "close":
            self.close_connection = True
            return
        kind = reply.get("kind")
        if kind in KINDS:
            return KINDS[kind](self, reply)
        data, content_type = reply_bytes(reply)
        self.send_response(int(reply.get("status", 200)))
        headers = dict(reply.get("headers", {}))
        headers.setdefault("Content-Type", content_type)
        for name, value in headers.items():
            self.send_header(name, value)
        if fault == "cut":
            self.send_header("Content-Length", str(len(data) + 1000))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if reply.get("stall"):
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            time.sleep(float(reply["stall"]))
            data = data[len(data) // 2:]
        self.wfile.write(data)

    def control(self, command, body):
        state = self.server.state
        request = json.loads(body.decode("utf-8")) if body else {}
        if command == "queue":
            with state.lock:
                state.queues.setdefault(request["route"], []).extend(request["replies"])
            return self.send_json({"queued": len(request["replies"])})
        if command == "requests":
            with state.lock:
                records = [dict(r) for r in state.requests]
            for r in records:
                raw = r.pop("body")
                r["body_base64"] = base64.b64encode(raw).decode("ascii")
                r["body_size"] = len(raw)
                try:
                    r["body"] = raw.decode("utf-8")
                except UnicodeDecodeError:
                    pass
            return self.send_json({"requests": records})
        if command == "peaks":
            with state.lock:
                return self.send_json(dict(state.peaks))
        if command == "reset":
            state.reset()
            return self.send_json({})
        if command == "stop":
            self.send_json({})
            threading.Thread(target=self.server.shutdown, daemon=True).start()
            return
        return self.send_json({"message": "unknown control"}, 404)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file")
    parser.add_argument("--idle-seconds", type=float, default=120)
    parser.add_argument("--lifetime-seconds", type=float, default=900)
    parser.add_argument("--port", type=int, default=0, help="a fixed port (a demo build has its address built in)")
    parser.add_argument("--demo", action="store_true", help="plausible answers made from the document (demo_routes.py)")
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.state = State()
    api = Api(server.state, demo=args.demo)
    load_plugins(api)
    if args.demo:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import demo_routes
        demo_routes.install(api)
    born = time.monotonic()

    def watchdog():
        while True:
            time.sleep(0.5)
            now = time.monotonic()
            if now - server.state.last_activity > args.idle_seconds or now - born > args.lifetime_seconds:
                server.shutdown()
                return

    threading.Thread(target=watchdog, daemon=True).start()
    port = server.server_address[1]
    if args.port_file:
        temporary = args.port_file + ".tmp"
        with open(temporary, "w") as f:
            f.write(str(port))
        os.replace(temporary, args.port_file)
    print(port, flush=True)
    server.serve_forever(poll_interval=0.2)
    server.server_close()


if __name__ == "__main__":
    sys.exit(main())
