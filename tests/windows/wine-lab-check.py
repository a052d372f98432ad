#!/usr/bin/env python3
"""Are the figures of the Windows program's lab run under Wine plausible?

    wine-lab-check.py RESULTS_DIR

Reads the first document of each of the twelve result names the simulator
kept and checks each against what the loopback lab gives on Linux, with
room for Wine's coarser timers. Two figures are Wine's own limits and are
not asked for: the gateway's hardware address (Wine's SendARP answers 50,
not supported, and the test reports "error") and the SRV records (dnsmasq
answers the question, but Wine's DnsQuery gives DNS_ERROR_BAD_PACKET, 9502,
for that answer). Prints one line per result; exits 1 on the
first implausible one.
"""
import glob
import json
import os
import sys

LOOPBACK = "127.0.0.1"


def hops_reach_the_server(doc):
    nodes = doc.get("nodes", [])
    return (doc.get("nodes_count", 0) >= 1 and len(nodes) == doc["nodes_count"]
            and nodes[-1].get("attained") is True and nodes[-1].get("node_address") == LOOPBACK)


def echoes_answered(doc):
    sent = doc.get("transmitted_count", 0)
    return (sent > 0 and doc.get("received_count") == sent and doc.get("loss_ratio") == 0
            and 0 <= doc.get("rtt_avg", -1) < 50)


CHECKS = {
    "traceroute": hops_reach_the_server,
    "reversetraceroute": lambda d: hops_reach_the_server(d) and d.get("target"),
    # The lab's default route leads to 192.0.2.1 beyond its own 192.0.2.2.
    "netinfo": lambda d: d.get("local_ip") == "192.0.2.2" and d.get("gateway_ip") == "192.0.2.1",
    "icmpping": echoes_answered,
    "udpping": echoes_answered,
    "dns": lambda d: d.get("srv_lookup_name", "").startswith("_sip._udp.")
    and d.get("a_lookup_status") == "SUCCESS" and any(
        r.get("ip") == LOOPBACK for lookup in d.get("a_lookups", [])
        for r in lookup.get("records", [])),
    # The test server forgets a binding after 10 s of silence.
    "natbindingtimeout": lambda d: 8 <= d.get("nat_binding_timeout", 0) <= 12,
    "natbindingstress": lambda d: d.get("nat_bindings_tested", 0) > 0
    and d.get("nat_bindings_confirmed") == d["nat_bindings_tested"],
    "sipalg": lambda d: d.get("invite_altered") is False and d.get("ok_altered") is False,
    "udpstream": lambda d: d.get("channel_count") == 2
    and all(d.get(k, 1) <= 0.05 for k in ("upstream_packet_loss_ratio",
                                           "downstream_packet_loss_ratio"))
    and all(0 <= d.get(k, -1) < 20 for k in ("upstream_jitter", "downstream_jitter")),
    # Mbit/s: the test server grants the loopback its full rate.
    "bandwidth": lambda d: all(1 <= d.get(k, 0) <= 1000 for k in (
        "up_upstream_bandwidth_avg", "down_downstream_bandwidth_avg",
        "simultaneous_upstream_bandwidth_avg", "simultaneous_downstream_bandwidth_avg")),
    "tcp": lambda d: d.get("status") == "SUCCESS" and d.get("port") == 443,
}

SHOWN = {
    "traceroute": ["nodes_count"], "reversetraceroute": ["nodes_count"],
    "netinfo": ["local_ip", "gateway_ip", "gateway_mac"],
    "icmpping": ["received_count", "transmitted_count", "rtt_avg"],
    "udpping": ["received_count", "transmitted_count", "rtt_avg"],
    "dns": ["a_lookup_status", "srv_lookup_status", "srv_records"],
    "natbindingtimeout": ["nat_binding_timeout"],
    "natbindingstress": ["nat_bindings_confirmed", "nat_bindings_tested"],
    "sipalg": ["invite_altered", "ok_altered"],
    "udpstream": ["upstream_packet_loss_ratio", "downstream_packet_loss_ratio",
                  "upstream_jitter", "downstream_jitter"],
    "bandwidth": ["up_upstream_bandwidth_avg", "down_downstream_bandwidth_avg"],
    "tcp": ["port", "status"],
}


def main():
    folder = sys.argv[1]
    codes = set()
    failed = False
    for name, check in CHECKS.items():
        files = sorted(glob.glob(os.path.join(folder, "*-%s.json" % name)))
        if not files:
            print("%-18s missing" % name)
            failed = True
            continue
        with open(files[0], encoding="utf-8") as file:
            doc = json.load(file)
        codes.add(doc.get("system_test_code"))
        ok = bool(check(doc))
        figures = ", ".join("%s %s" % (key, json.dumps(doc.get(key))) for key in SHOWN[name])
        print("%-18s %s  %s" % (name, "ok " if ok else "BAD", figures))
        failed = failed or not ok
    if len(codes) != 1 or None in codes:
        print("the results do not name one system test code: %s" % sorted(map(str, codes)))
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
