#!/usr/bin/env python3
"""A hostile host on the server port, on loopback, for the Wine cases.

Usage: hostile_health.py deep|trickle PORT
  deep     answers the health request with a "version" nested 30 000 levels (60 kB, inside the
           probe's 64 KiB body cap)
  trickle  sends a health answer's head one byte every 0.3 seconds, never finishing it
Every connection is served on a thread of its own and ends after at most 90 seconds; the server
runs until it is killed.
"""
import socket
import sys
import threading
import time

LEVELS = 30000
TRICKLE_PAUSE = 0.3
CONNECTION_LIMIT = 90


def deep(conn):
    conn.recv(65536)
    body = b'{"product": "kestova", "version": ' + b"[" * LEVELS + b"]" * LEVELS + b"}"
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                 b"Connection: close\r\n\r\n" % len(body) + body)


def trickle(conn):
    conn.recv(65536)
    conn.sendall(b"HTTP/1.1 200 OK\r\n")
    ends = time.monotonic() + CONNECTION_LIMIT
    while time.monotonic() < ends:
        time.sleep(TRICKLE_PAUSE)
        conn.sendall(b"x")


def serve(handler, conn):
    with conn:
        conn.settimeout(CONNECTION_LIMIT)
        try:
            handler(conn)
        except OSError:
            pass


def main():
    handler = {"deep": deep, "trickle": trickle}[sys.argv[1]]
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", int(sys.argv[2])))
    listener.listen(16)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(handler, conn), daemon=True).start()


main()
