#!/usr/bin/env python3
"""Checks a run report byte for byte: check_report.py REPORT EXPECTED [lf|crlf]

REPORT must be the report layout (one member per line, one blank of indent per level, LF line ends
or, with crlf, CR LF, no line end after the last brace, UTF-8 as it is). EXPECTED is a JSON object
with the members that follow the five identity members, in their order; a value "*" matches anything.
"""
import json
import sys


def matches(actual, expected):
    if expected == "*":
        return True
    if isinstance(expected, dict):
        return (isinstance(actual, dict) and list(actual) == list(expected)
                and all(matches(actual[k], v) for k, v in expected.items()))
    if isinstance(expected, list):
        return (isinstance(actual, list) and len(actual) == len(expected)
                and all(matches(a, e) for a, e in zip(actual, expected)))
    return actual == expected


def main():
    raw = open(sys.argv[1], "rb").read()
    expected = json.loads(sys.argv[2])
    report = json.loads(raw)
    layout = json.dumps(report, indent=1, ensure_ascii=False).encode()
    if len(sys.argv) > 3 and sys.argv[3] == "crlf":
        layout = layout.replace(b"\n", b"\r\n")
    if raw != layout:
        sys.exit(f"{sys.argv[1]}: not the report layout:\n{raw!r}\n{layout!r}")
    identity = ["version", "build", "built_at", "src_sha", "tag"]
    keys = list(report)
    if keys[:5] != identity:
        sys.exit(f"{sys.argv[1]}: identity members {keys[:5]}")
    rest = {k: report[k] for k in keys[5:]}
    if not matches(rest, expected):
        sys.exit(f"{sys.argv[1]}: members\n{json.dumps(rest, ensure_ascii=False)}\nexpected\n"
                 f"{json.dumps(expected, ensure_ascii=False)}")


main()
