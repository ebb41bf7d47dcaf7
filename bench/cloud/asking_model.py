"""A model server on loopback for the benchmarks: every chat completion asks
the user a question (a streamed `ask_user` tool call), so each task stays
busy and goes on, publishing events, each time its question is answered."""

import http.server
import json
import threading

MODEL = "pergunta-1"


def _chunk(delta, finish=None):
    body = {
        "id": "chatcmpl-bench",
        "object": "chat.completion.chunk",
        "model": MODEL,
        "choices": [{"index": 0, "delta": delta, "finish_reason": finish}],
    }
    return ("data: " + json.dumps(body) + "\n\n").encode()


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _json(self, body):
        data = json.dumps(body).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self._json({"object": "list", "data": [{"id": MODEL, "object": "model"}]})

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        args = json.dumps({"question": "Continuo?", "options": ["sim"], "allow_free_text": False})
        call = {"index": 0, "id": "call_1", "type": "function",
                "function": {"name": "ask_user", "arguments": args}}
        body = (_chunk({"tool_calls": [call]}) + _chunk({}, "tool_calls")
                + b'data: {"id":"chatcmpl-bench","choices":[],"usage":'
                  b'{"prompt_tokens":100,"completion_tokens":10}}\n\n'
                + b"data: [DONE]\n\n")
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def start_asking_model():
    """The server (call .shutdown()) and its chat completions URL."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}/v1/chat/completions"
