"""Starts a launcher (or nmap) again and again on a lab PC, each from cold neighbour tables, and
sums up what each start found and how long it took, as one JSON object on stdout.

  timed_starts.py first|saved|nmap RUNS --home DIR --report FILE --server ADDR:PORT
                  [--forget NAMESPACE...] [--limit SECONDS] -- COMMAND...

first   no client.json: the start must find the server (mode found1, the server in "found")
saved   client.json holds the server: the start must open it (mode saved, or found1 after a rescan)
nmap    COMMAND is an nmap run in grepable output (-oG -): the server's port must be listed open

A start that reaches the connection screen (its report and page companion written) is ended there:
its time is the time until the screen. A start still running after --limit seconds is killed and
counted as "hung". Run it inside the lab PC's namespace; --forget names the lab namespaces whose
neighbour tables are emptied before each start.
"""
import argparse
import json
import math
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time

OPEN_PORTS = re.compile(r'열린 포트 (\d+)')


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument('judge', choices=['first', 'saved', 'nmap'])
    parser.add_argument('runs', type=int)
    parser.add_argument('--home', required=True)
    parser.add_argument('--report', required=True)
    parser.add_argument('--server', required=True)
    parser.add_argument('--forget', nargs='*', default=[])
    parser.add_argument('--limit', type=float, default=15.0)
    argv = sys.argv[1:]
    split = argv.index('--') if '--' in argv else len(argv)
    args = parser.parse_args(argv[:split])
    args.command = argv[split + 1:]
    if not args.command or args.runs < 1:
        parser.error('a command and at least one run')
    return args


def prepare(args):
    shutil.rmtree(args.home, ignore_errors=True)
    os.makedirs(args.home)
    for path in (args.report, args.report + '.page'):
        if os.path.exists(path):
            os.remove(path)
    if args.judge == 'saved':
        with open(os.path.join(args.home, 'client.json'), 'w', encoding='utf-8') as f:
            f.write('{"server": "%s"}' % args.server)
    for namespace in args.forget:
        subprocess.run(['ip', '-n', namespace, 'neigh', 'flush', 'all'], check=True)


def read_report(path):
    try:
        with open(path, encoding='utf-8') as f:
            return json.load(f)
    except (OSError, ValueError):
        return None  # not written yet, or half written


def run_once(args):
    """One start: (outcome, seconds, open ports of its scan or None)."""
    prepare(args)
    start = time.monotonic()
    process = subprocess.Popen(args.command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    output = b''
    screen = None
    if args.judge == 'nmap':
        try:
            output, _ = process.communicate(timeout=args.limit)
        except subprocess.TimeoutExpired:
            pass
    else:
        process.stdout.close()
        while process.poll() is None and time.monotonic() - start < args.limit:
            if os.path.exists(args.report + '.page') and read_report(args.report):
                screen = time.monotonic()  # the connection screen is up: a miss, timed until here
                break
            time.sleep(0.005)
    ended = process.poll() is not None
    elapsed = (screen or time.monotonic()) - start
    if not ended:
        os.killpg(process.pid, signal.SIGKILL)
    process.wait()
    if screen is None and not ended:
        return 'hung', elapsed, None
    if args.judge == 'nmap':
        host = args.server.split(':')[0]
        port = args.server.split(':')[1]
        listed = [line for line in output.decode(errors='replace').splitlines()
                  if line.startswith('Host: %s ' % host) and ' %s/open/' % port in line]
        return ('found' if listed else 'missed'), elapsed, None
    report = read_report(args.report) or {}
    mode = report.get('mode', 'no report (exit %d)' % process.returncode)
    found = [s.get('host') + ':' + str(s.get('port')) for s in report.get('found', [])]
    if mode == 'found1' and args.server not in found:
        mode = 'found1 elsewhere'
    return mode, elapsed, scan_open_ports(args.home)


def scan_open_ports(home):
    try:
        with open(os.path.join(home, 'client.log'), encoding='utf-8', errors='replace') as f:
            counts = OPEN_PORTS.findall(f.read())
    except OSError:
        return None
    return int(counts[-1]) if counts else None


def main():
    args = parse_args()
    success = {'first': ('found1',), 'saved': ('saved', 'found1'), 'nmap': ('found',)}[args.judge]
    outcomes, times, missed_open = {}, [], 0
    for _ in range(args.runs):
        outcome, seconds, open_ports = run_once(args)
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
        times.append(seconds)
        if outcome not in success and open_ports:
            missed_open += 1
    times.sort()
    json.dump({
        'runs': args.runs,
        'good': sum(outcomes.get(name, 0) for name in success),
        'outcomes': outcomes,
        'median': statistics.median(times),
        'p90': times[math.ceil(0.9 * len(times)) - 1],
        'max': times[-1],
        'missed_with_port_open': missed_open,
    }, sys.stdout)
    print()


if __name__ == '__main__':
    main()
