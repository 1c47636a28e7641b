"""Speech routes of the stand-in: synthesis, recognition, and streamed "data:" replies.

Routes:
  audio/speech           {"audio_data": Base64 of b"ID3" + the request's "input"}
  audio/transcriptions   {"text": " Bonjour, ceci est un essai. \n", "language": "fr"}
  _streams               control of the streams below: a JSON body {"id": stream id, "ack": n}
                         records that the client has taken event n; the reply is the stream's state
                         {"sent" (pieces), "events_sent", "acks", "gate_timeouts", "finished", "closed_by_client"}.

A reply held until several requests are in flight together: {"kind": "together", "id": group,
"count": n, "json": value, "wait_max": seconds}; its group's state is "together:" + group, where
"acks" counts the arrivals and "gate_timeouts" the replies that stopped waiting.

A streamed reply, queued on any route: {"kind": "stream", "pieces": [piece, ...], ...}, where a piece
is {"event": value} (the line "data: " + compact JSON, then a blank line), {"text": "..."} or
{"base64": "..."} (bytes as they are). Each piece is one write, one chunk when chunked. Options:
  "id"         stream id for _streams (the stream's state is kept under it);
  "chunked"    true (default): Transfer-Encoding chunked; false: no length, Connection: close;
  "gate"       n: event j is written only once the client has acknowledged event j - n (waiting at
               most "gate_max" seconds, default 20; a wait that runs out is counted in gate_timeouts);
  "pause"      seconds before each piece after the first;
  "end_gate"   n: a drop or a reset waits (like "gate") until the client has acknowledged event n;
  "end"        "finish" (default), "drop" (a chunk or a length that promises more, then the
               connection is closed), "reset" (the same, then the connection is reset) or "hold" (": ping" lines every 50 ms until the client closes the
               connection, at most "hold_max" seconds, default 20).
"""
import base64
import json
import select
import socket
import struct
import threading
import time

LOCK = threading.Condition()
STREAMS = {}


def stream_state(stream_id):
    return STREAMS.setdefault(stream_id, {"sent": 0, "events_sent": 0, "acks": 0, "gate_timeouts": 0, "finished": False,
                                          "closed_by_client": False})


def default_speech(record):
    try:
        text = json.loads(record["body"].decode("utf-8")).get("input", "")
    except (ValueError, AttributeError):
        text = ""
    audio = base64.b64encode(b"ID3" + str(text).encode("utf-8")).decode("ascii")
    return {"status": 200, "json": {"audio_data": audio, "usage": {"characters": len(text)}}}


def default_transcription(record):
    return {"status": 200, "json": {"text": " Bonjour, ceci est un essai. \n", "language": "fr"}}


def streams_control(record):
    try:
        request = json.loads(record["body"].decode("utf-8"))
    except (ValueError, AttributeError):
        return {"status": 400, "json": {"message": "not JSON"}}
    with LOCK:
        state = stream_state(request.get("id", ""))
        if "ack" in request:
            state["acks"] = max(state["acks"], int(request["ack"]))
            LOCK.notify_all()
        return {"status": 200, "json": dict(state)}


def piece_bytes(piece):
    if "event" in piece:
        return b"data: " + json.dumps(piece["event"], ensure_ascii=False, separators=(",", ":")).encode("utf-8") + b"\n\n"
    if "base64" in piece:
        return base64.b64decode(piece["base64"])
    return piece.get("text", "").encode("utf-8")


def client_closed(connection):
    readable, _, _ = select.select([connection], [], [], 0)
    if not readable:
        return False
    try:
        return connection.recv(1, socket.MSG_PEEK) == b""
    except OSError:
        return True


def wait_for_acks(state, acks, at_most):
    give_up = time.monotonic() + at_most
    with LOCK:
        while state["acks"] < acks and time.monotonic() < give_up:
            LOCK.wait(timeout=max(0.0, give_up - time.monotonic()))
        if state["acks"] < acks:
            state["gate_timeouts"] += 1


def write_stream(handler, reply):
    stream_id = reply.get("id", "")
    chunked = reply.get("chunked", True)
    gate = reply.get("gate")
    end = reply.get("end", "finish")
    with LOCK:
        state = stream_state(stream_id)

    def write(data):
        if chunked:
            handler.wfile.write(b"%x\r\n" % len(data) + data + b"\r\n")
        else:
            handler.wfile.write(data)
        handler.wfile.flush()

    handler.send_response(int(reply.get("status", 200)))
    handler.send_header("Content-Type", "text/event-stream")
    if chunked:
        handler.send_header("Transfer-Encoding", "chunked")
    elif end in ("drop", "reset"):
        handler.send_header("Content-Length", "1000000")
    else:
        handler.send_header("Connection", "close")
    handler.end_headers()
    handler.wfile.flush()
    if not chunked:
        handler.close_connection = True

    events = 0
    try:
        for index, piece in enumerate(reply.get("pieces", [])):
            if index and reply.get("pause"):
                time.sleep(float(reply["pause"]))
            if "event" in piece:
                events += 1
                if gate:
                    wait_for_acks(state, events - gate, float(reply.get("gate_max", 20)))
            write(piece_bytes(piece))
            with LOCK:
                state["sent"] += 1
                state["events_sent"] = events
                LOCK.notify_all()
        if end in ("drop", "reset"):
            if chunked:
                handler.wfile.write(b"100\r\ndata: {\"n")
            else:
                handler.wfile.write(b"data: {\"n")
            handler.wfile.flush()
            handler.close_connection = True
            if reply.get("end_gate"):
                wait_for_acks(state, int(reply["end_gate"]), float(reply.get("gate_max", 20)))
            if end == "reset":
                # No orderly close: the client sees the connection reset.
                handler.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                handler.connection.close()
            else:
                handler.connection.shutdown(socket.SHUT_RDWR)
            return
        if end == "hold":
            give_up = time.monotonic() + float(reply.get("hold_max", 20))
            while time.monotonic() < give_up:
                if client_closed(handler.connection):
                    break
                write(b": ping\n\n")
                time.sleep(0.05)
            else:
                handler.close_connection = True
                return
            with LOCK:
                state["closed_by_client"] = True
                LOCK.notify_all()
            handler.close_connection = True
            return
        if chunked:
            handler.wfile.write(b"0\r\n\r\n")
            handler.wfile.flush()
        with LOCK:
            state["finished"] = True
    except (BrokenPipeError, ConnectionResetError):
        with LOCK:
            state["closed_by_client"] = True
            LOCK.notify_all()
        handler.close_connection = True


def write_together(handler, reply):
    """Answers only once "count" requests of the same "id" have arrived (at most "wait_max" seconds,
    default 20), so that they are all in flight at the same time; arrivals are counted for good."""
    group = "together:" + reply.get("id", "")
    give_up = time.monotonic() + float(reply.get("wait_max", 20))
    with LOCK:
        state = stream_state(group)
        state["acks"] += 1
        LOCK.notify_all()
        while state["acks"] < int(reply["count"]) and time.monotonic() < give_up:
            LOCK.wait(timeout=max(0.0, give_up - time.monotonic()))
        if state["acks"] < int(reply["count"]):
            state["gate_timeouts"] += 1
    data = json.dumps(reply.get("json"), ensure_ascii=False).encode("utf-8")
    handler.send_response(int(reply.get("status", 200)))
    handler.send_header("Content-Type", "application/json")
    handler.send_header("Content-Length", str(len(data)))
    handler.end_headers()
    handler.wfile.write(data)


def register(api):
    api.add_route("audio/speech", default_speech)
    api.add_route("audio/transcriptions", default_transcription)
    api.add_route("_streams", streams_control)
    api.add_kind("stream", write_stream)
    api.add_kind("together", write_together)
