#!/usr/bin/env python3
"""The lab's hands on qova-cloud's operator API: orders the lab's tests for a
probe, prints each result as the server stores it (and keeps it as a JSON
file), and prints the server's readiness verdicts, compared with the probe's
own report when one is given. Only the standard library, so that the lab
needs nothing more than python3.

  cloudctl.py --api URL --ca FILE --token TOKEN order-lab --probe CODE --server IP --tcp-port N
  cloudctl.py --api URL --ca FILE --token TOKEN watch --probe CODE --out DIR
  cloudctl.py --api URL --ca FILE --token TOKEN readiness --probe CODE [--compare REPORT.json]
  cloudctl.py --api URL --ca FILE --token TOKEN wait-probe --probe CODE [--seconds N]
  cloudctl.py --api URL --ca FILE --token TOKEN call METHOD PATH [JSON] [--expect STATUS]
"""
import argparse
import datetime
import json
import os
import ssl
import sys
import time
import urllib.error
import urllib.parse
import urllib.request

ENVELOPE = {"system_test_code", "test_code", "timestamp", "client_version", "test_note",
            "destination", "destination_name"}


class Api:
    def __init__(self, base, ca, token):
        self.base = base.rstrip("/")
        self.context = ssl.create_default_context(cafile=ca)
        self.token = token

    def call(self, method, path, body=None, headers=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method)
        if self.token:
            request.add_header("Authorization", "Bearer " + self.token)
        for key, value in (headers or {}).items():
            request.add_header(key, value)
        if data is not None:
            request.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(request, context=self.context, timeout=30) as reply:
                return reply.status, json.loads(reply.read() or b"{}")
        except urllib.error.HTTPError as error:
            return error.code, json.loads(error.read() or b"{}")


def lab_orders(server, tcp_port):
    immediate = [
        ("TST_TRACEROUTE", server), ("TST_NETINFO", ""), ("TST_ICMPPING", server),
        ("TST_UDPPING", server + " 5061"), ("TST_DNS", ""),
        ("TST_NATBINDINGTIMEOUT", server), ("TST_NATBINDINSTRESS", server),
        ("TST_SIPALG", server), ("TST_UDPSTREAM", server + " 2"), ("TST_BANDWIDTH", server),
        ("TST_REVERSETRACEROUTE", server), ("TST_TCP", "%s %d" % (server, tcp_port)),
    ]
    orders = [{"request": request, "arguments": arguments, "note": "lab"}
              for request, arguments in immediate]
    orders.append({"request": "TST_UDPPING", "arguments": server + " 5061", "note": "lab",
                   "requestType": "SCHEDULED", "period": 120})
    return orders


def order_lab(api, args):
    for order in lab_orders(args.server, args.tcp_port):
        order["probe"] = args.probe
        status, reply = api.call("POST", "/api/v1/orders", order)
        if status != 201:
            sys.exit("order %s refused: %s %s" % (order["request"], status, reply))
        print(reply["items"][0]["id"], order["request"])


def summary(document):
    figures = []
    for key, value in document.items():
        if key in ENVELOPE or isinstance(value, (dict, list)):
            continue
        if isinstance(value, str):
            # Whole SIP messages, for one: their first line says enough.
            lines = value.splitlines() or [""]
            value = lines[0][:40] + ("..." if len(lines) > 1 or len(lines[0]) > 40 else "")
        figures.append("%s %s" % (key, value))
        if len(figures) == 4:
            break
    return ", ".join(figures)


def watch(api, args):
    os.makedirs(args.out, exist_ok=True)
    seen = set()
    since = 0
    while True:
        query = urllib.parse.urlencode({"probe": args.probe, "from": since, "limit": 1000})
        status, reply = api.call("GET", "/api/v1/results?" + query)
        if status == 200:
            for item in reply.get("items", []):
                if item["id"] in seen:
                    continue
                seen.add(item["id"])
                document = item["document"]
                stamp = item["received"][11:19]
                name = "%s-%06d-%s.json" % (stamp.replace(":", ""), item["id"], item["type"])
                with open(os.path.join(args.out, name), "w") as out:
                    json.dump(document, out, indent=1)
                destination = document.get("destination", "")
                label = document.get("destination_name", "")
                print("%s  %-17s %-15s %s %s" % (stamp, item["type"], destination,
                                                 "(%s)" % label if label else "",
                                                 summary(document)), flush=True)
                received = datetime.datetime.fromisoformat(item["received"].replace("Z", "+00:00"))
                since = max(since, int(received.timestamp() * 1000))
        time.sleep(1)


def readiness(api, args):
    status, report = api.call("GET", "/api/v1/probes/%s/readiness" % args.probe)
    if status != 200:
        sys.exit("readiness: %s %s" % (status, report))
    print("Voice readiness from qova-cloud for %s (%d results in the period)" % (
        args.probe, report.get("results", 0)))
    for verdict in report["verdicts"]:
        print("  %-7s %-26s %s" % (verdict["level"].upper(), verdict["title"], verdict["sentence"]))
    if not args.compare:
        return
    with open(args.compare) as source:
        probe = json.load(source)
    theirs = {verdict["id"]: verdict["level"] for verdict in probe["verdicts"]}
    differ = [(v["id"], v["level"], theirs.get(v["id"])) for v in report["verdicts"]
              if theirs.get(v["id"]) != v["level"]]
    if differ:
        for verdict, ours, probe_level in differ:
            print("  differs: %s server %s, probe %s" % (verdict, ours, probe_level))
        sys.exit(1)
    print("The server's verdicts agree with the probe's own, verdict by verdict.")


def wait_probe(api, args):
    deadline = time.time() + args.seconds
    while time.time() < deadline:
        status, _ = api.call("GET", "/api/v1/probes/%s" % args.probe)
        if status == 200:
            return
        time.sleep(1)
    sys.exit("the probe %s did not reach qova-cloud within %d s" % (args.probe, args.seconds))


def call(api, args):
    body = json.loads(args.body) if args.body else None
    status, reply = api.call(args.method, args.path, body)
    print(json.dumps(reply, indent=1))
    if args.expect and status != args.expect:
        sys.exit("%s %s answered %d, not %d" % (args.method, args.path, status, args.expect))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--api", required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--token", required=True)
    commands = parser.add_subparsers(dest="command", required=True)
    order = commands.add_parser("order-lab")
    order.add_argument("--probe", required=True)
    order.add_argument("--server", required=True)
    order.add_argument("--tcp-port", type=int, required=True)
    watcher = commands.add_parser("watch")
    watcher.add_argument("--probe", required=True)
    watcher.add_argument("--out", required=True)
    report = commands.add_parser("readiness")
    report.add_argument("--probe", required=True)
    report.add_argument("--compare")
    waiter = commands.add_parser("wait-probe")
    waiter.add_argument("--probe", required=True)
    waiter.add_argument("--seconds", type=int, default=120)
    caller = commands.add_parser("call")
    caller.add_argument("method")
    caller.add_argument("path")
    caller.add_argument("body", nargs="?")
    caller.add_argument("--expect", type=int)
    args = parser.parse_args()
    api = Api(args.api, args.ca, args.token)
    {"order-lab": order_lab, "watch": watch, "readiness": readiness,
     "wait-probe": wait_probe, "call": call}[args.command](api, args)


if __name__ == "__main__":
    main()
