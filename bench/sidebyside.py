#!/usr/bin/env python3
"""Two or more ways of running lindquell-convert, side by side in one run.

Converts the corpus both ways (its .doc files to .docx, its .docx files to .doc) with
each configuration in turn, round after round (the order alternating), so that the load
of the machine falls on all alike. A configuration is a name, a lindquell-convert binary
and environment settings; each keeps its own HOME, warmed by one run that is not
counted. Prints each run's time per direction, the processor time of the program and its
offices together (which a busy machine disturbs far less than the time) and their minor
page faults, the offices' start times (from --verbose) and their resident memory (from
--stats), then the medians.

    bench/sidebyside.py --corpus /work/shared/corpus/poi --rounds 4 \\
        --config before /old/build/bin/lindquell-convert \\
        --config after build/bin/lindquell-convert \\
        --config after-without-tunables build/bin/lindquell-convert GLIBC_TUNABLES=

Standard library only.
"""
import argparse
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def documents(folder, extension):
    return sorted(os.path.join(folder, name) for name in os.listdir(folder)
                  if name.lower().endswith(extension))


def run(config, files, to, scratch):
    out = tempfile.mkdtemp(dir=scratch)
    command = [config["binary"], "--to", to, "--out", out, "--jobs", str(config["jobs"]), "--stats", "--verbose"]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    result = subprocess.run(command + files, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=config["env"])
    seconds = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    shutil.rmtree(out)
    summary = re.search(r"(\d+) converted, (\d+) failed", result.stdout)
    memory = re.search(r"after the first document (\d+) MiB, peak (\d+) MiB, last (\d+) MiB", result.stdout)
    starts = [int(ms) for ms in re.findall(r"started in (\d+) ms", result.stderr)]
    return {
        "seconds": seconds,
        "cpu": after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime,
        "faults": after.ru_minflt - before.ru_minflt,
        "converted": int(summary.group(1)) if summary else -1,
        "failed": int(summary.group(2)) if summary else -1,
        "memory": [int(m) for m in memory.groups()] if memory else [0, 0, 0],
        "starts": starts,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--config", nargs="+", action="append", required=True,
                        metavar=("NAME BINARY", "VAR=VALUE"))
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="sidebyside-")
    configs = []
    for name, binary, *settings in args.config:
        env = dict(os.environ)
        env["HOME"] = tempfile.mkdtemp(dir=scratch)
        env.pop("XDG_CACHE_HOME", None)
        for setting in settings:
            key, _, value = setting.partition("=")
            env[key] = value
        configs.append({"name": name, "binary": binary, "env": env, "jobs": args.jobs})
    directions = [("docx", documents(args.corpus, ".doc")), ("doc", documents(args.corpus, ".docx"))]
    results = {c["name"]: {to: [] for to, _ in directions} for c in configs}
    for config in configs:
        for to, files in directions:
            run(config, files, to, scratch)
    for round_ in range(args.rounds):
        order = configs if round_ % 2 == 0 else list(reversed(configs))
        for config in order:
            for to, files in directions:
                r = run(config, files, to, scratch)
                results[config["name"]][to].append(r)
                print(f"round {round_ + 1} {config['name']:>24} to {to:<4} {r['seconds']:6.2f} s "
                      f"(processor {r['cpu']:6.2f} s, {r['faults']} faults) "
                      f"{r['converted']} converted {r['failed']} failed; office starts {r['starts']} ms; "
                      f"memory first/peak/last {r['memory']} MiB", flush=True)
    print()
    for config in configs:
        for to, _ in directions:
            runs = results[config["name"]][to]
            starts = [s for r in runs for s in r["starts"]]
            print(f"{config['name']:>24} to {to:<4} median {statistics.median(r['seconds'] for r in runs):6.2f} s "
                  f"(min {min(r['seconds'] for r in runs):.2f}, max {max(r['seconds'] for r in runs):.2f}); "
                  f"processor median {statistics.median(r['cpu'] for r in runs):.2f} s "
                  f"(min {min(r['cpu'] for r in runs):.2f}), faults {statistics.median(r['faults'] for r in runs):.0f}; "
                  f"office start median {statistics.median(starts) if starts else 0:.0f} ms; "
                  f"peak memory median {statistics.median(r['memory'][1] for r in runs):.0f} MiB, "
                  f"last {statistics.median(r['memory'][2] for r in runs):.0f} MiB")
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
