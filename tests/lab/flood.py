#!/usr/bin/env python3
"""The connection screen's requests through a flood of refused ones: flood.py PAGE_URL [HOLD] [SECONDS]

A local process keeps HOLD connections (600) to the helper open, each sending a request that the
helper refuses (no token, a wrong Host) and reading nothing, and renews each of them after a
second. Meanwhile the screen asks for its state and its page, one request after another, for
SECONDS (6). Every answer must come within 3 s and be byte for byte the one given before the flood
(the Date header aside). Prints the figures; exits 1 when an answer failed. Only ever talks to the
helper's own 127.0.0.1 address, and stops by itself.
"""
import re
import socket
import sys
import threading
import time

LIMIT_S = 3.0
REFUSED = b"GET / HTTP/1.1\r\nHost: flood.example\r\n\r\n"

page = sys.argv[1]
hold = int(sys.argv[2]) if len(sys.argv) > 2 else 600
seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 6.0
match = re.fullmatch(r"http://127\.0\.0\.1:(\d+)(/[A-Za-z0-9_-]+/)connect\.html", page)
if not match:
    sys.exit(f"not a helper page URL: {page}")
port, prefix = int(match.group(1)), match.group(2)
address = ("127.0.0.1", port)


def screen_request(route):
    """The answer to one GET of the screen without its Date header, or the failure; and the time."""
    start = time.monotonic()
    request = f"GET {prefix}{route} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
    answer = b""
    try:
        with socket.create_connection(address, timeout=LIMIT_S + 2) as connection:
            connection.sendall(request)
            while chunk := connection.recv(65536):
                answer += chunk
    except OSError as failure:
        answer = f"{type(failure).__name__}: {failure}".encode()
    return re.sub(rb"\r\nDate: [^\r]*", b"", answer), time.monotonic() - start


def flood(stop, counts):
    slots = [None] * hold
    start = time.monotonic()
    renewed = 0
    while not stop.is_set():
        # Each slot renewed once a second: `hold` new connections a second.
        due = start + renewed / hold
        if due > time.monotonic():
            time.sleep(due - time.monotonic())
        slot = renewed % hold
        if slots[slot] is not None:
            slots[slot].close()
            slots[slot] = None
        try:
            connection = socket.create_connection(address, timeout=0.5)
            connection.sendall(REFUSED)
            slots[slot] = connection
            counts["opened"] += 1
        except OSError:
            counts["failed"] += 1
        renewed += 1
    for connection in slots:
        if connection is not None:
            connection.close()


routes = ["api/state", "connect.html"]
expected = {route: screen_request(route)[0] for route in routes}
for route, answer in expected.items():
    if not answer.startswith(b"HTTP/1.0 200 OK\r\n"):
        sys.exit(f"{route} before the flood: {answer[:80]!r}")

stop = threading.Event()
counts = {"opened": 0, "failed": 0}
flooder = threading.Thread(target=flood, args=(stop, counts))
flooder.start()
time.sleep(1.5)  # the flood at full strength: every slot open once
answered, total, worst, wrong = 0, 0, 0.0, []
end = time.monotonic() + seconds
while time.monotonic() < end:
    route = routes[total % len(routes)]
    answer, took = screen_request(route)
    total += 1
    worst = max(worst, took)
    if answer == expected[route] and took <= LIMIT_S:
        answered += 1
    elif len(wrong) < 3:
        wrong.append(f"{route} after {took:.3f} s: {answer[:60]!r}")
    time.sleep(0.05)
stop.set()
flooder.join()
print(f"  screen: {answered} of {total} answered through a flood of {hold}, worst {worst:.3f} s; "
      f"flood: {counts['opened']} connections, {counts['failed']} failed to connect",
      file=sys.stderr)
for line in wrong:
    print(f"  {line}", file=sys.stderr)
sys.exit(0 if answered == total else 1)
