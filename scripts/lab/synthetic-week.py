#!/usr/bin/env python3
"""Fills a probe's history with a synthetic week before its first real result.

    scripts/lab/synthetic-week.py HISTORY.sqlite

Only for pictures of the History tab: a single lab run leaves one point per
chart. The made-up rows copy the real UDP ping and UDP stream documents of
the file and vary their figures: a round trip that rises in the afternoons,
now and then a burst of loss, and the nights and a weekend when the computer
was off, so that the charts show their gaps. Every row's origin is
"synthetic", so it can be told from, or deleted beside, the real ones.
"""
import json
import random
import sqlite3
import sys
import uuid

PING_EVERY_MIN = 30
STREAM_EVERY_MIN = 180
DAYS = 7


def template(db, test_type):
    row = db.execute(
        "SELECT destination, document FROM results WHERE type = ? AND success = 1 "
        "ORDER BY time DESC LIMIT 1", (test_type,)).fetchone()
    if row is None:
        sys.exit(f"{sys.argv[1]} holds no successful {test_type} result to copy")
    return row[0], json.loads(row[1])


def probe_was_on(ms):
    hour = (ms // 3_600_000) % 24
    day = (ms // 86_400_000) % 7
    return 7 <= hour < 20 and day not in (2, 3)  # day 0 of the epoch was a Thursday


def afternoon_load(ms):
    hour = (ms // 3_600_000) % 24
    return max(0.0, 1.0 - abs(hour - 15) / 4.0)


def ping_document(base, ms, rng):
    doc = dict(base)
    rtt = max(1.0, base.get("rtt_avg", 20) or 20) * (1 + 0.6 * afternoon_load(ms)) + rng.uniform(0, 3)
    loss = rng.choice([0.0] * 12 + [0.004, 0.008, 0.02, 0.05])
    sent = doc.get("transmitted_count", 250) or 250
    doc.update(rtt_avg=round(rtt, 1), rtt_min=int(rtt * 0.8), rtt_max=int(rtt * 1.6 + rng.uniform(0, 8)),
               loss_ratio=loss, received_count=round(sent * (1 - loss)))
    return doc


def stream_document(base, ms, rng):
    doc = dict(base)
    load = afternoon_load(ms)
    for way in ("upstream", "downstream"):
        doc[f"{way}_jitter"] = round(rng.uniform(0.5, 2.5) + 6 * load * rng.random(), 2)
        doc[f"{way}_packet_loss_ratio"] = rng.choice([0.0] * 8 + [0.002, 0.01, 0.03])
    return doc


def main():
    db = sqlite3.connect(sys.argv[1])
    first = db.execute("SELECT MIN(time) FROM results").fetchone()[0]
    if first is None:
        sys.exit(f"{sys.argv[1]} holds no results")
    rng = random.Random(7)
    rows = []
    for test_type, every, make in (("udpping", PING_EVERY_MIN, ping_document),
                                    ("udpstream", STREAM_EVERY_MIN, stream_document)):
        destination, base = template(db, test_type)
        steps = DAYS * 24 * 60 // every
        for step in range(steps, 0, -1):
            ms = first - step * every * 60_000 + rng.randrange(0, 60_000)
            if probe_was_on(ms):
                rows.append((ms, test_type, destination, "{" + str(uuid.UUID(int=rng.getrandbits(128))) + "}",
                             "synthetic", 1, json.dumps(make(base, ms, rng))))
    db.executemany("INSERT INTO results (time, type, destination, test_code, origin, success, document) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?)", rows)
    db.commit()
    print(f"{len(rows)} synthetic rows before the first real result")


if __name__ == "__main__":
    main()
