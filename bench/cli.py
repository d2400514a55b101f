#!/usr/bin/env python3
"""Batch figures of lindquell-convert for large migrations.

  skip    a run with --skip-existing over N small inputs whose outputs all exist
          (target: 10,000 in under 2 s); median of --runs runs, with and without
          --keep-tree, each with --report.
  shards  the corpus laid out as a tree, converted by one run (--jobs 2) and by two
          shards side by side (--shard 0/2 and 1/2, --jobs 1 each): the counts, that no
          output is written twice, that the merged report has one line per input, and
          the times. With --slurm, also through scripts/slurm-demo.sh.

usage: cli.py --build BUILD_DIR skip [--count N] [--runs R]
       cli.py --build BUILD_DIR shards [--corpus DIR] [--slurm]
Standard library only.
"""
import argparse
import collections
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run(command, **kwargs):
    start = time.monotonic()
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)
    return result, time.monotonic() - start


def read_report(path):
    with open(path, encoding="utf-8") as f:
        # Document lines are the ones with "input"; the run and summary records are not.
        return [r for r in (json.loads(line) for line in f if line.strip()) if "input" in r]


def counts(lines):
    return collections.Counter(line["status"] for line in lines)


def bench_skip(binary, work, count, runs):
    inputs = os.path.join(work, "in")
    outputs = os.path.join(work, "out")
    per_folder = 100
    for i in range(count):
        folder = "f%03d" % (i // per_folder)
        for root, name in ((inputs, "doc-%05d.doc" % i), (outputs, "doc-%05d.docx" % i)):
            os.makedirs(os.path.join(root, folder), exist_ok=True)
            with open(os.path.join(root, folder, name), "wb") as f:
                f.write(b"x")
    flat_out = os.path.join(work, "flat")
    os.makedirs(flat_out)
    for i in range(count):
        with open(os.path.join(flat_out, "doc-%05d.docx" % i), "wb") as f:
            f.write(b"x")
    print("== --skip-existing over %d inputs in %d folders, every output there; %d runs each"
          % (count, count // per_folder, runs))
    for label, out, extra in (("--keep-tree", outputs, ["--keep-tree"]), ("flat", flat_out, [])):
        times = []
        for r in range(runs):
            report = os.path.join(work, "report-%s-%d.jsonl" % (label.strip("-"), r))
            result, seconds = run([binary, "--to", "docx", "--out", out, "--skip-existing", "--report", report]
                                  + extra + [inputs])
            lines = read_report(report)
            if result.returncode != 0 or counts(lines)["skipped"] != count:
                sys.exit("unexpected result: exit %d, %s\n%s" % (result.returncode, counts(lines), result.stderr))
            times.append(seconds)
        print("%-12s median %.3f s (min %.3f, max %.3f); last line: %s"
              % (label, statistics.median(times), min(times), max(times), result.stdout.splitlines()[-1]))


def corpus_tree(corpus, target):
    """The corpus spread over a few folders, as an archive would be."""
    names = sorted(n for n in os.listdir(corpus) if n.lower().endswith((".doc", ".docx")))
    for i, name in enumerate(names):
        folder = os.path.join(target, "d%d" % (i % 4), "s%d" % (i % 3))
        os.makedirs(folder, exist_ok=True)
        shutil.copyfile(os.path.join(corpus, name), os.path.join(folder, name))
    return len(names)


def check_shards(label, whole, shard_reports, out):
    merged = [line for report in shard_reports for line in read_report(report)]
    inputs = [line["input"] for line in merged]
    written = [line["output"] for line in merged if line["status"] == "converted"]
    files = sum(len([n for n in names if n.lower().endswith((".doc", ".docx"))]) for _, _, names in os.walk(out))
    print("%-28s %s" % (label, dict(counts(merged))))
    print("  same counts as one run: %s; one line per input: %s (%d lines, %d inputs); "
          "no output written twice: %s (%d converted, %d distinct, %d files)"
          % (counts(merged) == counts(whole), sorted(inputs) == sorted(l["input"] for l in whole)
             and len(set(inputs)) == len(inputs), len(merged), len(set(inputs)),
             len(written) == len(set(written)) == files, len(written), len(set(written)), files))


def bench_shards(binary, work, corpus, slurm):
    tree = os.path.join(work, "tree")
    total = corpus_tree(corpus, tree)
    print("== the corpus (%d documents) as a tree of 12 folders, to docx with --keep-tree" % total)
    one_report = os.path.join(work, "one.jsonl")
    result, one_seconds = run([binary, "--to", "docx", "--out", os.path.join(work, "one"), "--keep-tree",
                               "--jobs", "2", "--report", one_report, tree])
    whole = read_report(one_report)
    print("%-28s %s in %.1f s: %.0f documents/hour"
          % ("one run, --jobs 2", dict(counts(whole)), one_seconds, len(whole) / one_seconds * 3600))

    out = os.path.join(work, "sharded")
    reports = [os.path.join(work, "shard-%d.jsonl" % k) for k in range(2)]
    start = time.monotonic()
    processes = [subprocess.Popen([binary, "--to", "docx", "--out", out, "--keep-tree", "--skip-existing",
                                   "--jobs", "1", "--shard", "%d/2" % k, "--report", reports[k], tree],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for k in range(2)]
    for p in processes:
        p.wait()
    shard_seconds = time.monotonic() - start
    print("%-28s in %.1f s: %.0f documents/hour; shard sizes %s"
          % ("two shards, --jobs 1 each", shard_seconds, total / shard_seconds * 3600,
             [len(read_report(r)) for r in reports]))
    check_shards("two shards, merged", whole, reports, out)

    if slurm:
        slurm_out = os.path.join(work, "slurm")
        result, seconds = run([os.path.join(HERE, "..", "scripts", "slurm-demo.sh"), tree, slurm_out, "2"])
        print("%-28s in %.1f s (with the private cluster's start and stop): %s"
              % ("slurm-demo.sh, 2 tasks", seconds, result.stdout.splitlines()[-1] if result.stdout else result.stderr))
        check_shards("slurm-demo.sh, merged", whole,
                     [os.path.join(slurm_out, ".lindquell", "shard-%d.jsonl" % k) for k in range(2)], slurm_out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the build folder (holds bin/lindquell-convert)")
    commands = parser.add_subparsers(dest="command", required=True)
    skip = commands.add_parser("skip")
    skip.add_argument("--count", type=int, default=10000)
    skip.add_argument("--runs", type=int, default=5)
    shards = commands.add_parser("shards")
    shards.add_argument("--corpus", default=os.path.join(HERE, "..", "..", "shared", "corpus", "poi"))
    shards.add_argument("--slurm", action="store_true")
    args = parser.parse_args()
    binary = os.path.join(args.build, "bin", "lindquell-convert")
    if not os.access(binary, os.X_OK):
        sys.exit("no lindquell-convert in %s/bin" % args.build)
    work = tempfile.mkdtemp(prefix="lindquell-cli-bench-")
    try:
        if args.command == "skip":
            bench_skip(binary, work, args.count, args.runs)
        else:
            bench_shards(binary, work, os.path.abspath(args.corpus), args.slurm)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
