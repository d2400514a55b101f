#!/usr/bin/python3
# Stand-in for a lindquell-convert without --dry-run (until that option is merged):
# plans plain trees as lindquell-convert does (folders and documents, --keep-tree,
# --skip-existing) and hands every other command line to the real program, named by
# LINDQUELL_REAL_CONVERT. The cluster tests use it only when the real one lacks --dry-run.
import json
import os
import sys

real = os.environ["LINDQUELL_REAL_CONVERT"]
argv = sys.argv[1:]
if "--dry-run" not in argv:
    os.execv(real, [real] + argv)

options = {"--to": "docx", "--out": None, "--report": None}
flags = set()
paths = []
i = 0
while i < len(argv):
    arg = argv[i]
    name = {"-t": "--to", "-o": "--out"}.get(arg, arg)
    if name in options or name in ("--jobs", "-j", "--timeout", "--recycle"):
        options[name] = argv[i + 1]
        i += 2
        continue
    if arg.startswith("-"):
        flags.add(arg)
    else:
        paths.append(arg)
    i += 1

out = os.path.normpath(os.path.abspath(options["--out"]))


def document(path, relative):
    below = os.path.dirname(relative) if "--keep-tree" in flags else ""
    stem = os.path.basename(path).rsplit(".", 1)[0]
    output = os.path.join(out, below, stem + "." + options["--to"])
    skipped = "--skip-existing" in flags and os.path.isfile(output)
    return {"input": path, "output": output, "relative": relative, "status": "skipped" if skipped else "planned",
            "reason": None, "message": None, "seconds": 0.0, "size": os.path.getsize(path), "attempts": 0}


records = []
for given in paths:
    given = os.path.normpath(os.path.abspath(given))
    if not os.path.isdir(given):
        records.append(document(given, os.path.basename(given)))
        continue
    for folder, subfolders, files in os.walk(given):
        subfolders[:] = sorted(s for s in subfolders if not s.startswith(".")
                               and os.path.join(folder, s) != out)
        for name in sorted(files):
            if name.lower().endswith((".doc", ".docx")) and not name.startswith("~"):
                path = os.path.join(folder, name)
                records.append(document(path, os.path.relpath(path, given)))

with open(options["--report"], "w", encoding="utf-8", errors="surrogateescape") as report:
    report.write(json.dumps({"type": "run", "dry_run": True}) + "\n")
    for record in records:
        report.write(json.dumps(record, ensure_ascii=False) + "\n")
    report.write(json.dumps({"type": "summary", "documents": len(records)}) + "\n")
print("%d documents planned" % len(records))
