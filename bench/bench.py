#!/usr/bin/env python3
"""Compares lindquell-convert with LibreOffice's own `soffice --convert-to`.

For each data set it converts the same documents to .docx with
  - lindquell-convert --jobs 1 and --jobs 2,
  - one `soffice --headless --convert-to` invocation for all files,
  - one `soffice --headless --convert-to` invocation per file (on an evenly spread sample
    when --per-file-sample is smaller than the set; the figures are then extrapolated),
each soffice mode with a private profile, and prints converted, failed, time, documents/s
and the ratios. It then measures what Lindquell adds per document over the office's own
load and store, what a crashed office costs the next document (with and without the spare
office), and the office's memory over many documents.

With --only directions it converts the corpus both ways as a user's first batch would:
its .doc files to .docx and its .docx files to .doc, with lindquell-convert (a fresh HOME,
so nothing cached by earlier runs) against one `soffice --convert-to` invocation per
direction on one profile folder that is new for the first.

usage: bench.py --build BUILD_DIR [--corpus DIR] [--generated N] [--per-file-sample K]
                [--memory-documents M] [--only corpus|generated|directions] [--runs R]
Standard library only. Needs soffice on PATH and the office lindquell-convert uses.
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def documents_in(folder):
    found = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            if name.lower().endswith((".doc", ".docx")):
                found.append(os.path.join(root, name))
    return found


def copy_with_unique_stems(source, target):
    """A copy of a folder's documents in which no two share a stem: `a.doc` and `a.docx`
    would both become `a.docx`, which lindquell-convert refuses and soffice overwrites."""
    os.makedirs(target)
    seen = set()
    for path in documents_in(source):
        name = os.path.basename(path)
        stem, ext = os.path.splitext(name)
        while stem.lower() in seen:
            stem += "-" + ext.lstrip(".").lower()
        seen.add(stem.lower())
        shutil.copyfile(path, os.path.join(target, stem + ext))
    return target


def run_lindquell(binary, files, out, jobs, extra_env=None, stats=False, to="docx"):
    env = dict(os.environ)
    env.update(extra_env or {})
    command = [binary, "--to", to, "--out", out, "--jobs", str(jobs)]
    if stats:
        command.append("--stats")
    start = time.monotonic()
    result = subprocess.run(command + files, stdout=subprocess.PIPE, text=True, env=env)
    elapsed = time.monotonic() - start
    summary = re.search(r"(\d+) documents: (\d+) converted, (\d+) failed", result.stdout)
    return {
        "converted": int(summary.group(2)) if summary else 0,
        "failed": int(summary.group(3)) if summary else len(files),
        "seconds": elapsed,
        "output": result.stdout,
    }


def converted_outputs(out):
    return len([n for n in os.listdir(out) if os.path.getsize(os.path.join(out, n)) > 0]) if os.path.isdir(out) else 0


def soffice_command(profile, out, files, to="docx"):
    target = "docx:MS Word 2007 XML" if to == "docx" else "doc:MS Word 97"
    return ["soffice", "-env:UserInstallation=file://" + profile, "--headless",
            "--convert-to", target, "--outdir", out] + files


def run_soffice_once(files, work):
    out = os.path.join(work, "soffice-all")
    start = time.monotonic()
    subprocess.run(soffice_command(os.path.join(work, "profile-all"), out, files),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.monotonic() - start
    converted = converted_outputs(out)
    return {"converted": converted, "failed": len(files) - converted, "seconds": elapsed}


def run_soffice_per_file(files, work, sample):
    out = os.path.join(work, "soffice-each")
    chosen = files if sample >= len(files) else [files[i * len(files) // sample] for i in range(sample)]
    start = time.monotonic()
    for path in chosen:
        try:
            subprocess.run(soffice_command(os.path.join(work, "profile-each"), out, [path]),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
        except subprocess.TimeoutExpired:
            pass
    elapsed = time.monotonic() - start
    converted = converted_outputs(out)
    scale = len(files) / len(chosen)
    return {"converted": round(converted * scale), "failed": round((len(chosen) - converted) * scale),
            "seconds": elapsed * scale, "sample": len(chosen), "sample_seconds": elapsed,
            "sample_converted": converted}


def directions(binary, corpus, work, runs):
    """Both directions of the corpus, lindquell-convert against soffice, `runs` times."""
    files = documents_in(corpus)
    docs = [f for f in files if f.lower().endswith(".doc")]
    docxs = [f for f in files if f.lower().endswith(".docx")]
    jobs = min(os.cpu_count() or 1, 4)
    print("\n== both directions: %d .doc to .docx, %d .docx to .doc; lindquell-convert --jobs %d"
          % (len(docs), len(docxs), jobs))
    print("%-28s %9s %9s %9s %9s" % ("run", "to docx s", "to doc s", "total s", "converted"))
    totals = {"lindquell": [], "soffice": []}
    for run in range(runs):
        base = os.path.join(work, "directions-%d" % run)
        home = os.path.join(base, "home")
        os.makedirs(os.path.join(home, "tmp"))
        env = {"HOME": home, "TMPDIR": os.path.join(home, "tmp"), "XDG_CACHE_HOME": os.path.join(home, ".cache")}
        a = run_lindquell(binary, docs, os.path.join(base, "lq-docx"), jobs, env, to="docx")
        b = run_lindquell(binary, docxs, os.path.join(base, "lq-doc"), jobs, env, to="doc")
        lq = (a["seconds"], b["seconds"], a["converted"] + b["converted"])
        profile = os.path.join(base, "soffice-profile")
        times = []
        for to, chosen in (("docx", docs), ("doc", docxs)):
            start = time.monotonic()
            subprocess.run(soffice_command(profile, os.path.join(base, "so-" + to), chosen, to),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ, **env))
            times.append(time.monotonic() - start)
        so = (times[0], times[1], converted_outputs(os.path.join(base, "so-docx")) + converted_outputs(os.path.join(base, "so-doc")))
        for name, r in (("lindquell-convert", lq), ("soffice --convert-to, 2 calls", so)):
            print("%-28s %9.2f %9.2f %9.2f %9d" % (name, r[0], r[1], r[0] + r[1], r[2]))
        totals["lindquell"].append(lq[0] + lq[1])
        totals["soffice"].append(so[0] + so[1])
        shutil.rmtree(base, ignore_errors=True)
    lq, so = statistics.median(totals["lindquell"]), statistics.median(totals["soffice"])
    print("median of %d: lindquell-convert %.2f s, soffice %.2f s: %.1fx" % (runs, lq, so, so / lq))


def print_table(title, files, rows):
    print("\n== %s: %d documents" % (title, len(files)))
    base = rows[0][1]
    print("%-34s %9s %7s %9s %8s %12s" % ("mode", "converted", "failed", "time s", "docs/s", "vs jobs 1"))
    for name, r in rows:
        rate = (r["converted"] + r["failed"]) / r["seconds"] if r["seconds"] else 0
        base_rate = (base["converted"] + base["failed"]) / base["seconds"]
        print("%-34s %9d %7d %9.2f %8.2f %11.2fx" % (name, r["converted"], r["failed"], r["seconds"], rate,
                                                   rate / base_rate if base_rate else 0))
    lq1, lq2, once, each = (r for _, r in rows)
    def rate(r):
        return (r["converted"] + r["failed"]) / r["seconds"]
    print("ratios: jobs 1 / soffice once = %.2f, jobs 2 / soffice once = %.2f, jobs 1 / soffice per file = %.1f"
          % (rate(lq1) / rate(once), rate(lq2) / rate(once), rate(lq1) / rate(each)))
    if each.get("sample", 0) < len(files):
        print("(per file: %d files converted %d in %.1f s, extrapolated to all %d)"
              % (each["sample"], each["sample_converted"], each["sample_seconds"], len(files)))


def engine_line(output):
    lines = [l for l in output.splitlines() if l.startswith(("engine:", "offices:"))]
    return "\n".join("  " + l for l in lines)


def compare(title, binary, files, work, sample):
    os.makedirs(work)
    lq1 = run_lindquell(binary, files, os.path.join(work, "lq1"), 1, stats=True)
    lq2 = run_lindquell(binary, files, os.path.join(work, "lq2"), 2, stats=True)
    once = run_soffice_once(files, work)
    each = run_soffice_per_file(files, work, sample)
    print_table(title, files, [("lindquell-convert --jobs 1", lq1), ("lindquell-convert --jobs 2", lq2),
                               ("soffice --convert-to, once", once),
                               ("soffice --convert-to, per file", each)])
    print("lindquell --jobs 1 engine figures:\n" + engine_line(lq1["output"]))
    print("lindquell --jobs 2 engine figures:\n" + engine_line(lq2["output"]))


def office_children(pid):
    children = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        if name == "soffice.bin" and int(fields[1]) == pid and fields[0] != "Z":
            children.append((int(fields[11]) + int(fields[12]), int(entry)))
    return children


def crash_cost(binary, files, work, spare):
    """Crashes the working office (SIGSEGV) in the middle of a run and returns what the
    document after the failed one took, against the median of the others."""
    out = os.path.join(work, "crash-%s" % ("spare" if spare else "nospare"))
    env = dict(os.environ, LINDQUELL_SPARE_OFFICE="always" if spare else "never")
    process = subprocess.Popen([binary, "--to", "docx", "--out", out, "--jobs", "1"] + files,
                               stdout=subprocess.PIPE, text=True, env=env)

    def saboteur():
        time.sleep(4)
        offices = office_children(process.pid)
        if offices:
            os.kill(max(offices)[1], signal.SIGSEGV)
    thread = threading.Thread(target=saboteur)
    thread.start()
    output = process.communicate()[0]
    thread.join()
    lines = [l for l in output.splitlines() if l.startswith(("converted", "FAILED"))]
    times = [float(re.search(r"\(([\d.]+) s\)$", l).group(1)) for l in lines]
    failed = [i for i, l in enumerate(lines) if l.startswith("FAILED")]
    if not failed or failed[0] + 1 >= len(lines):
        return None
    after = times[failed[0] + 1]
    typical = statistics.median(t for i, t in enumerate(times) if i not in (failed[0], failed[0] + 1))
    return failed[0], after, typical


def memory_growth(binary, files, work, count, recycle):
    folder = os.path.join(work, "memory-in")
    if not os.path.isdir(folder):
        os.makedirs(folder)
        for i in range(count):
            source = files[i % len(files)]
            stem, ext = os.path.splitext(os.path.basename(source))
            os.link(source, os.path.join(folder, "%s-%04d%s" % (stem, i, ext)))
    out = os.path.join(work, "memory-out-%d" % recycle)
    env = dict(os.environ, LINDQUELL_MEMORY_TRACE="1")
    start = time.monotonic()
    result = subprocess.run([binary, "--to", "docx", "--out", out, "--jobs", "1", "--stats",
                             "--recycle", str(recycle), folder], stdout=subprocess.PIPE, text=True, env=env)
    elapsed = time.monotonic() - start
    samples = [int(m.group(2)) for m in re.finditer(r"^memory (\d+) (\d+)$", result.stdout, re.M)]
    summary = re.search(r"^\d+ documents: .*$", result.stdout, re.M)
    return samples, elapsed, summary.group(0) if summary else "", engine_line(result.stdout)


def main():
    parser = argparse.ArgumentParser(description="lindquell-convert against soffice --convert-to")
    parser.add_argument("--build", required=True, help="the build folder (holds bin/lindquell-convert)")
    parser.add_argument("--corpus", default=os.path.join(HERE, "..", "..", "shared", "corpus", "poi"))
    parser.add_argument("--generated", type=int, default=200, help="documents to generate")
    parser.add_argument("--per-file-sample", type=int, default=12)
    parser.add_argument("--memory-documents", type=int, default=1000)
    parser.add_argument("--recycle", type=int, default=0,
                        help="also measure memory with --recycle N (0: skip)")
    parser.add_argument("--only", choices=("corpus", "generated", "directions"))
    parser.add_argument("--runs", type=int, default=3, help="runs of --only directions")
    args = parser.parse_args()
    binary = os.path.join(args.build, "bin", "lindquell-convert")
    if not os.access(binary, os.X_OK):
        sys.exit("no lindquell-convert in %s/bin" % args.build)

    work = tempfile.mkdtemp(prefix="lindquell-bench-")
    try:
        if args.only == "directions":
            corpus = copy_with_unique_stems(args.corpus, os.path.join(work, "corpus"))
            directions(binary, corpus, work, args.runs)
            return
        if args.only in (None, "corpus"):
            corpus = copy_with_unique_stems(args.corpus, os.path.join(work, "corpus"))
            compare("corpus " + os.path.normpath(args.corpus), binary, documents_in(corpus),
                    os.path.join(work, "corpus-runs"), args.per_file_sample)
        generated_files = []
        if args.only in (None, "generated"):
            generated = os.path.join(work, "generated")
            subprocess.run([sys.executable, os.path.join(HERE, "generate_documents.py"), "--convert", binary,
                            "--out", generated, "--count", str(args.generated)],
                           check=True, stdout=subprocess.DEVNULL)
            generated_files = documents_in(generated)
            compare("generated (a few pages, a table, a picture)", binary, generated_files,
                    os.path.join(work, "generated-runs"), args.per_file_sample)

            print("\n== crash of the working office (SIGSEGV) during a run of %d documents" % len(generated_files))
            for spare in (True, False):
                result = crash_cost(binary, generated_files, work, spare)
                if result:
                    index, after, typical = result
                    print("%-18s document %d failed; the next took %.2f s against a median of %.2f s: "
                          "the replacement cost %.2f s" % ("with spare office:" if spare else "without spare:",
                                                           index + 1, after, typical, after - typical))
                else:
                    print("no crash was provoked (the run ended first)")

            if args.memory_documents:
                for recycle in ([0] + ([args.recycle] if args.recycle else [])):
                    samples, elapsed, summary, engine = memory_growth(
                        binary, generated_files, work, args.memory_documents, recycle)
                    print("\n== office memory over %d documents (--recycle %d): %s"
                          % (args.memory_documents, recycle, summary))
                    step = max(1, len(samples) // 10)
                    print("  resident MiB after document: " + ", ".join(
                        "%d: %d" % (i + 1, samples[i] // 1024) for i in list(range(0, len(samples), step)) + [len(samples) - 1]))
                    print(engine)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
