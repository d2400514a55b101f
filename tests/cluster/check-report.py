#!/usr/bin/python3
# Checks a lindquell-slurm run's merged report against its plan and its tasks' reports:
# every planned document has exactly one line, and the lines say what the case expects.
#   check-report.py RUN converted         every document converted
#   check-report.py RUN killed K          task K killed: exactly its unreported documents
#                                         are "lost" with shard K, every other converted
#   check-report.py RUN interrupted       cancelled: each converted or "interrupted", some interrupted
import base64
import collections
import json
import os
import sys


def records(path):
    with open(path, "rb") as f:
        lines = [json.loads(line) for line in f.read().splitlines() if line.strip()]
    return [r for r in lines if "input" in r], lines


def key(record):
    exact = record.get("input_bytes")
    return base64.b64decode(exact) if exact else record["input"].encode("utf-8", "surrogateescape")


def fail(text):
    print("check-report: " + text, file=sys.stderr)
    sys.exit(1)


run, case = sys.argv[1], sys.argv[2]
planned, _ = records(os.path.join(run, "plan.jsonl"))
merged, everything = records(os.path.join(run, "report.jsonl"))
state = json.load(open(os.path.join(run, "run.json")))
if everything[0].get("type") != "run" or everything[-1].get("type") != "summary":
    fail("the merged report does not start with its run record and end with its summary")
plan_keys = collections.Counter(key(r) for r in planned)
merged_keys = collections.Counter(key(r) for r in merged)
if not planned or plan_keys != merged_keys:
    fail("planned and merged documents differ: %d planned, %d merged, %d without a line, %d extra"
         % (len(planned), len(merged), len(plan_keys - merged_keys), len(merged_keys - plan_keys)))

statuses = collections.Counter((r["status"], r.get("reason")) for r in merged)
summary = everything[-1]
if summary["documents"] != len(merged) or summary["failed"] != sum(n for (s, _), n in statuses.items() if s == "failed"):
    fail("the summary's totals do not match the lines: %s" % summary)

if case == "converted":
    if statuses != {("converted", None): len(planned)}:
        fail("not every document was converted: %s" % dict(statuses))
elif case == "killed":
    task = int(sys.argv[3])
    reported = set()
    for k in range(state["shards"]):
        path = os.path.join(run, "shard-%d.jsonl" % k)
        if os.path.exists(path):
            reported |= {key(r) for r in records(path)[0]}
    lost = [r for r in merged if r.get("reason") == "lost"]
    expected = set(plan_keys) - reported
    if not lost or {key(r) for r in lost} != expected:
        fail("%d lost lines, %d planned documents unreported" % (len(lost), len(expected)))
    shard = "%d/%d" % (task, state["shards"])
    if any(r.get("shard") != shard or r["status"] != "failed" for r in lost):
        fail("a lost line is not a failure of shard %s: %s" % (shard, lost))
    if statuses[("converted", None)] + len(lost) != len(planned):
        fail("documents neither converted nor lost: %s" % dict(statuses))
    print("%d documents lost, all of shard %s" % (len(lost), shard))
elif case == "interrupted":
    kinds = set(statuses)
    if not kinds <= {("converted", None), ("failed", "interrupted")} or ("failed", "interrupted") not in kinds:
        fail("a cancelled run should give converted and interrupted lines only: %s" % dict(statuses))
    print("%d converted, %d interrupted" % (statuses[("converted", None)], statuses[("failed", "interrupted")]))
else:
    fail("no such case: " + case)
