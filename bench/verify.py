#!/usr/bin/env python3
"""What --verify and --scan cost, on the corpus.

Each round runs, one after the other: a plain .doc->.docx run and one with --verify, a
plain .docx->.doc run and one with --verify, a --scan of the whole corpus and a plain
conversion of it (both directions). Alternating within a round keeps a busy machine's
load from falling on one side only. Prints medians of the wall-clock times over the
rounds, the per-document seconds summed from the reports, and the load average.

usage: verify.py --build BUILD_DIR [--corpus DIR] [--rounds N] [--jobs N]
Standard library only.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def documents(report):
    with open(report, encoding="utf-8") as f:
        return [r for r in (json.loads(line) for line in f if line.strip()) if "input" in r]


def run(binary, arguments, report):
    start = time.monotonic()
    result = subprocess.run([binary, "--report", report] + arguments, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    seconds = time.monotonic() - start
    if result.returncode not in (0, 1):
        sys.exit("%s: exit %d\n%s" % (arguments, result.returncode, result.stderr))
    lines = documents(report)
    return seconds, sum(line.get("seconds") or 0 for line in lines), lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--corpus", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                         "..", "..", "shared", "corpus", "poi"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--only", choices=("verify", "scan"), default=None)
    args = parser.parse_args()
    binary = os.path.join(args.build, "bin", "lindquell-convert")
    work = tempfile.mkdtemp(prefix="lq-bench-")
    folders = {}
    for kind in ("doc", "docx"):
        folders[kind] = os.path.join(work, kind)
        os.makedirs(folders[kind])
    for name in os.listdir(args.corpus):
        kind = os.path.splitext(name)[1].lower().lstrip(".")
        if kind in folders:
            shutil.copy(os.path.join(args.corpus, name), folders[kind])
    jobs = ["--jobs", str(args.jobs)]
    cases = []
    if args.only in (None, "verify"):
        cases += [("docx plain", ["--to", "docx"], "doc"), ("docx verify", ["--to", "docx", "--verify"], "doc"),
                  ("doc plain", ["--to", "doc"], "docx"), ("doc verify", ["--to", "doc", "--verify"], "docx")]
    if args.only in (None, "scan"):
        cases += [("scan", ["--scan"], None)]
    if args.only == "scan":
        cases += [("docx plain", ["--to", "docx"], "doc"), ("doc plain", ["--to", "doc"], "docx")]
    times = {label: [] for label, _, _ in cases}
    sums = {label: [] for label, _, _ in cases}
    loads = []
    for r in range(args.rounds):
        for label, arguments, source in cases:
            out = os.path.join(work, "out")
            shutil.rmtree(out, ignore_errors=True)
            inputs = [folders[source]] if source else [folders["doc"], folders["docx"]]
            extra = ["--out", out] if "--scan" not in arguments else []
            loads.append(os.getloadavg()[0])
            seconds, summed, lines = run(binary, arguments + extra + jobs + inputs,
                                         os.path.join(work, "report.jsonl"))
            times[label].append(seconds)
            sums[label].append(summed)
            print("round %d %-13s %6.1f s wall, %6.1f s summed, %d documents, load %.1f"
                  % (r, label, seconds, summed, len(lines), loads[-1]), flush=True)
    print("== medians over %d rounds, --jobs %d, load average %.1f (min %.1f, max %.1f)"
          % (args.rounds, args.jobs, statistics.median(loads), min(loads), max(loads)))
    for label in times:
        print("%-13s %6.1f s wall  %6.1f s summed" % (label, statistics.median(times[label]),
                                                     statistics.median(sums[label])))

    def ratio(a, b):
        return statistics.median(times[a]) / statistics.median(times[b])
    if args.only in (None, "verify"):
        for kind in ("docx", "doc"):
            print("--verify to .%s: %+.0f%%" % (kind, 100 * (ratio(kind + " verify", kind + " plain") - 1)))
        both = (statistics.median(times["docx verify"]) + statistics.median(times["doc verify"])) / (
            statistics.median(times["docx plain"]) + statistics.median(times["doc plain"]))
        print("--verify both ways: %+.0f%%" % (100 * (both - 1)))
    if args.only in (None, "scan"):
        convert = statistics.median(times["docx plain"]) + statistics.median(times["doc plain"])
        print("--scan / converting the corpus: %.2f" % (statistics.median(times["scan"]) / convert))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
