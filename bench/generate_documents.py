#!/usr/bin/env python3
"""Writes COUNT documents of a few pages each (headings, paragraphs, a table and a
picture) as RTF, then has lindquell-convert turn half of them into .doc and half into
.docx. Standard library only.

usage: generate_documents.py --convert BIN --out DIR [--count 200]
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

WORDS = ("invoice delivery contract quarter revenue figure supplier customer schedule "
         "meeting report budget account summary office project review market forecast "
         "agreement payment service product region team result growth policy").split()


def png(width, height, seed):
    """A small RGB picture: a gradient with a few bands, so every file differs."""
    rows = []
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            band = ((x // 25) + (y // 25) + seed) % 3
            row += bytes(((x * 255 // width + seed * 7) % 256,
                          (y * 255 // height) % 256,
                          (128 + band * 60) % 256))
        rows.append(bytes(row))
    raw = zlib.compress(b"".join(rows), 9)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", raw) + chunk(b"IEND", b""))


def sentence(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(8, 18))]
    return words[0].capitalize() + " " + " ".join(words[1:]) + "."


def rtf_document(index, rng):
    parts = [r"{\rtf1\ansi\deff0{\fonttbl{\f0\froman Times New Roman;}{\f1\fswiss Arial;}}",
             r"\paperw11906\paperh16838\margl1134\margr1134\margt1134\margb1134",
             r"{\pard\f1\fs36\b Report %d\par}" % index]
    for section in range(1, 6):
        parts.append(r"{\pard\sb240\f1\fs28\b %d. %s\par}" % (section, rng.choice(WORDS).capitalize()))
        for _ in range(rng.randint(3, 5)):
            parts.append(r"{\pard\sa120\f0\fs22 %s\par}" % " ".join(sentence(rng) for _ in range(6)))
        if section == 2:
            widths = [2200, 4400, 6600, 8800]
            for row in range(12):
                parts.append(r"\trowd\trgaph108" + "".join(
                    r"\clbrdrt\brdrs\clbrdrl\brdrs\clbrdrb\brdrs\clbrdrr\brdrs\cellx%d" % w for w in widths))
                cells = (["Item", "Quantity", "Price", "Total"] if row == 0 else
                         [rng.choice(WORDS), str(rng.randint(1, 90)), "%d.%02d" % (rng.randint(1, 500), rng.randint(0, 99)),
                          "%d.%02d" % (rng.randint(1, 9000), rng.randint(0, 99))])
                parts.append(r"\pard\intbl\f0\fs20 " + "".join(c + r"\cell " for c in cells) + r"\row")
            parts.append(r"\pard\par")
        if section == 3:
            picture = png(240, 160, index).hex()
            lines = "\n".join(picture[i:i + 128] for i in range(0, len(picture), 128))
            parts.append(r"{\pard\qc{\pict\pngblip\picw240\pich160\picwgoal3600\pichgoal2400" + "\n" + lines + r"}\par}")
    parts.append("}")
    return "\n".join(parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--convert", required=True, help="the lindquell-convert binary")
    parser.add_argument("--out", required=True)
    parser.add_argument("--count", type=int, default=200)
    args = parser.parse_args()
    rng = random.Random(1234)
    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        sources = []
        for i in range(1, args.count + 1):
            path = os.path.join(work, "report-%03d.rtf" % i)
            with open(path, "w", encoding="ascii") as f:
                f.write(rtf_document(i, rng))
            sources.append(path)
        half = len(sources) // 2
        for fmt, files in (("doc", sources[:half]), ("docx", sources[half:])):
            result = subprocess.run([args.convert, "--to", fmt, "--out", args.out] + files,
                                    stdout=subprocess.PIPE, text=True)
            print(result.stdout.splitlines()[-1] if result.stdout else "", file=sys.stderr)
            if result.returncode != 0:
                sys.exit("generating the %s documents failed" % fmt)
    print(args.out)


if __name__ == "__main__":
    main()
