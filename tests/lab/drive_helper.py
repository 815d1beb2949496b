#!/usr/bin/env python3
"""Drives a running connection helper as its page would: drive_helper.py PAGE_URL ACTION [ADDR]

ACTION is "state" (GET api/state), "scan" (POST api/scan) or "connect" (POST api/connect with ADDR).
Prints the answer's body exactly as it came. Only ever talks to the helper's own 127.0.0.1 address.
"""
import json
import sys
import urllib.request

page, action = sys.argv[1], sys.argv[2]
if not page.startswith("http://127.0.0.1:"):
    sys.exit(f"not a helper page URL: {page}")
base = page.rsplit("/", 1)[0] + "/"
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
if action == "state":
    request = urllib.request.Request(base + "api/state")
else:
    body = json.dumps({"addr": sys.argv[3]} if action == "connect" else {}).encode()
    request = urllib.request.Request(base + "api/" + action, data=body,
                                     headers={"Content-Type": "application/json"})
with opener.open(request, timeout=30) as answer:
    sys.stdout.buffer.write(answer.read())
