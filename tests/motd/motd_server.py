#!/usr/bin/env python3
"""A scripted HTTPS server for the announcement tests.

Listens on 127.0.0.1 (port chosen by the system, written to --port-file),
answers each request with the next reply of the --script file (the last
reply repeats; the file is read at each request, and new content starts
over at its first reply) and appends one JSON line per event to --log, fields separated by tabs:

  connect                  a TCP connection was accepted
  probe                    it closed before sending anything
  tls-failed REASON        the TLS handshake failed
  request METHOD TARGET HEADERS_HEX BODY_HEX
                           a complete request; the headers as
                           "Name: value" lines joined by CR LF

The script is {"generation": N, "replies": [REPLY...]}; a reply is an
object with "status" (default 200), optional "reason",
"content_type" (null: no Content-Type header; default application/json),
"headers" (more [NAME, VALUE] header pairs, such as a Location),
"body" (text, sent as UTF-8) or "body_hex" (raw bytes), "pad_to" (blanks
appended until the body has that many bytes, sent as they go), "framing"
("length", the default, with a Content-Length; "chunked"; or "close", the
body ending when the connection closes), "declared_length" (a
Content-Length to send instead of the true one) and "delay" (seconds to
wait before answering). After each reply the log gets

  sent BYTES complete|aborted
                           the body bytes written, and whether the client
                           took them all With --silent the server accepts
connections and never says anything. The process ends by itself after
--lifetime seconds, so a crashed test cannot leave it behind.
"""

import argparse
import json
import os
import socket
import socketserver
import ssl
import sys
import threading
import time

log_lock = threading.Lock()
reply_lock = threading.Lock()
replies = []
next_reply = 0
script_text = None


def log_event(path, *fields):
    line = "\t".join(str(f).replace("\t", " ").replace("\n", " ") for f in fields)
    with log_lock:
        with open(path, "a", encoding="utf-8") as f:
            f.write(line + "\n")
            f.flush()


def take_reply(script_path):
    """The next reply of the script; a script file with new content starts
    over at its first reply, so one server can serve many test cases."""
    global next_reply, script_text
    with reply_lock:
        if script_path:
            with open(script_path, encoding="utf-8") as f:
                text = f.read()
            if text != script_text:
                script_text = text
                replies[:] = json.loads(text)["replies"]
                next_reply = 0
        if not replies:
            return {"status": 200, "body": '{"messages":[]}'}
        r = replies[min(next_reply, len(replies) - 1)]
        next_reply += 1
        return r


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        data += chunk
        if len(data) > 1 << 20:
            return None
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) < 3:
        return None
    headers = []
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        value = value.strip()
        headers.append([name, value])
        if name.lower() == "content-length":
            length = int(value)
    body = rest
    while len(body) < length:
        chunk = conn.recv(4096)
        if not chunk:
            break
        body += chunk
    return {"method": parts[0], "target": parts[1], "headers": headers, "body": body[:length]}


def body_pieces(reply):
    """The body in pieces of at most 64 KiB, padding made as it goes."""
    if "body_hex" in reply:
        body = bytes.fromhex(reply["body_hex"])
    else:
        body = reply.get("body", "").encode("utf-8")
    yield body
    pad = int(reply.get("pad_to", 0)) - len(body)
    block = b" " * 65536
    while pad > 0:
        n = min(pad, len(block))
        yield block[:n]
        pad -= n


def body_length(reply):
    if "body_hex" in reply:
        n = len(bytes.fromhex(reply["body_hex"]))
    else:
        n = len(reply.get("body", "").encode("utf-8"))
    return max(n, int(reply.get("pad_to", 0)))


def send_reply(conn, reply, log):
    if reply.get("delay"):
        time.sleep(float(reply["delay"]))
    status = int(reply.get("status", 200))
    reason = reply.get("reason", "Status")
    framing = reply.get("framing", "length")
    head = "HTTP/1.1 %d %s\r\n" % (status, reason)
    content_type = reply.get("content_type", "application/json")
    if content_type is not None:
        head += "Content-Type: %s\r\n" % content_type
    for name, value in reply.get("headers", []):
        head += "%s: %s\r\n" % (name, value)
    if framing == "chunked":
        head += "Transfer-Encoding: chunked\r\n"
    elif framing == "length":
        head += "Content-Length: %d\r\n" % int(reply.get("declared_length", body_length(reply)))
    head += "Connection: close\r\n\r\n"
    conn.sendall(head.encode("latin-1"))
    sent = 0
    try:
        for piece in body_pieces(reply):
            if not piece:
                continue
            if framing == "chunked":
                conn.sendall(b"%x\r\n" % len(piece) + piece + b"\r\n")
            else:
                conn.sendall(piece)
            sent += len(piece)
        if framing == "chunked":
            conn.sendall(b"0\r\n\r\n")
    except (ssl.SSLError, OSError):
        log_event(log, "sent", sent, "aborted")
        raise
    log_event(log, "sent", sent, "complete")


def make_handler(args, context):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            sock = self.request
            log_event(args.log, "connect")
            if args.silent:
                sock.settimeout(1.0)
                deadline = time.time() + args.lifetime
                while time.time() < deadline:
                    try:
                        if not sock.recv(4096):
                            return
                    except socket.timeout:
                        continue
                    except OSError:
                        return
                return
            sock.settimeout(20.0)
            try:
                first = sock.recv(1, socket.MSG_PEEK)
            except OSError:
                first = b""
            if not first:
                log_event(args.log, "probe")
                return
            try:
                conn = context.wrap_socket(sock, server_side=True)
            except (ssl.SSLError, OSError) as e:
                log_event(args.log, "tls-failed", e)
                return
            try:
                request = read_request(conn)
                if request is None:
                    log_event(args.log, "incomplete")
                    return
                headers = "\r\n".join("%s: %s" % (n, v) for n, v in request["headers"])
                log_event(args.log, "request", request["method"], request["target"],
                          headers.encode("latin-1").hex(), request["body"].hex())
                send_reply(conn, take_reply(args.script), args.log)
                try:
                    conn.unwrap()
                except (ssl.SSLError, OSError):
                    pass
            except (ssl.SSLError, OSError) as e:
                log_event(args.log, "io-failed", e)
            finally:
                conn.close()

    return Handler


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--script")
    p.add_argument("--silent", action="store_true")
    p.add_argument("--lifetime", type=float, default=120.0)
    args = p.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)

    server = Server(("127.0.0.1", 0), make_handler(args, context))
    timer = threading.Timer(args.lifetime, lambda: os._exit(0))
    timer.daemon = True
    timer.start()

    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
