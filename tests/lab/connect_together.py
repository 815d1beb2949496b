#!/usr/bin/env python3
"""Two connection screens connecting at the same moment, round after round, as two users' clicks:
connect_together.py PAGE_URL_1 ADDR_1 PAGE_URL_2 ADDR_2 SECONDS

Each round sends POST api/connect to both helpers at once, each with its own address, and waits
for both answers. Rounds go on for SECONDS after the first (a helper ends 4 seconds after a
successful connect), at most 200. Prints the rounds and the clicks left unanswered; exits 1 when
any click got no answer that connects. Only ever talks to the helpers' own 127.0.0.1 addresses.
"""
import json
import sys
import threading
import time
import urllib.request

MAX_ROUNDS = 200

screens = [(sys.argv[1], sys.argv[2]), (sys.argv[3], sys.argv[4])]
seconds = float(sys.argv[5])
for page, _ in screens:
    if not page.startswith("http://127.0.0.1:"):
        sys.exit(f"not a helper page URL: {page}")
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def connect(page, addr, start, answers, index):
    request = urllib.request.Request(page.rsplit("/", 1)[0] + "/api/connect",
                                     data=json.dumps({"addr": addr}).encode(),
                                     headers={"Content-Type": "application/json"})
    start.wait()
    try:
        with opener.open(request, timeout=10) as answer:
            answers[index] = json.loads(answer.read()).get("ok") is True
    except Exception:  # a helper that can't save ends the request without an answer
        answers[index] = False


rounds = unanswered = 0
began = time.monotonic()
while rounds < MAX_ROUNDS and time.monotonic() - began < seconds:
    start = threading.Barrier(len(screens))
    answers = [False] * len(screens)
    clicks = [threading.Thread(target=connect, args=(page, addr, start, answers, i))
              for i, (page, addr) in enumerate(screens)]
    for click in clicks:
        click.start()
    for click in clicks:
        click.join()
    rounds += 1
    unanswered += answers.count(False)
print(f"{rounds} rounds of two clicks at once, {unanswered} unanswered")
sys.exit(1 if unanswered else 0)
