#!/usr/bin/python3
"""Runs tessary (and cjxl as the peer) over the corpus that make_corpus.py made.

Usage: /usr/bin/python3 survey.py TESSARY_BINARY [--dir /work/survey] [-j 4]
                                  [--label NAME] [--no-cjxl] [-e TEXT]

For each JPEG of DIR/corpus/manifest.csv: tessary -np -ver -o in a scratch
folder, then the TSY restored again on its own and compared byte for byte with
the JPEG; cjxl --lossless_jpeg=1 and djxl likewise. Writes DIR/results-LABEL.csv
(one line a file) and DIR/results-LABEL.md (the tables). LABEL defaults to the
short commit of the git tree that holds the binary (and -TEXT with -e, which keeps
only the encoders whose names contain TEXT). cjxl's results are cached in
DIR/cjxl-cache.csv, as they do not depend on tessary.
"""
import argparse
import collections
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

TIMEOUT = 300


def first_line(text):
    for line in text.splitlines():
        line = line.strip()
        if line:
            return line
    return ""


def sh(cmd, cwd=None):
    try:
        r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=TIMEOUT)
        return r.returncode, r.stdout.decode(errors="replace"), r.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return -1, "", "timed out after %d s" % TIMEOUT


def tessary_messages(out, err, name):
    """The per-file lines under 'files with errors/warnings:' are 'NAME (message)'."""
    found = {"errors": [], "warnings": []}
    section = None
    for line in (out + "\n" + err).splitlines():
        s = line.strip()
        m = re.match(r"files with (errors|warnings)", s)
        if m:
            section = m.group(1)
            continue
        if section and s.startswith(name + " (") and s.endswith(")"):
            found[section].append(s[len(name) + 2:-1])
    return found


def run_tessary(binary, src, work):
    """Returns (status, message, tsy_size). status: restored, refused, warning, wrong."""
    d1 = os.path.join(work, "t")
    d2 = os.path.join(work, "r")
    for d in (d1, d2):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    jpg = os.path.join(d1, "x.jpg")
    shutil.copyfile(src, jpg)
    rc, out, err = sh([binary, "-np", "-ver", "-o", "x.jpg"], cwd=d1)
    msgs = tessary_messages(out, err, "x.jpg")
    tsy = os.path.join(d1, "x.tsy")
    if rc != 0 or not os.path.exists(tsy):
        if msgs["errors"]:
            return "refused", msgs["errors"][0], 0
        if msgs["warnings"]:
            return "warning", "warning: " + msgs["warnings"][0], 0
        return "refused", "exit %d: %s" % (rc, first_line(err) or first_line(out)), 0
    size = os.path.getsize(tsy)
    # restore once more from the TSY alone, as a user would
    shutil.move(tsy, os.path.join(d2, "x.tsy"))
    rc2, out2, err2 = sh([binary, "-np", "-o", "x.tsy"], cwd=d2)
    back = os.path.join(d2, "x.jpg")
    if rc2 != 0 or not os.path.exists(back):
        m = tessary_messages(out2, err2, "x.tsy")["errors"]
        return "wrong", "restore failed: " + (m[0] if m else first_line(err2)), size
    with open(src, "rb") as a, open(back, "rb") as b:
        same = a.read() == b.read()
    if not same:
        return "wrong", "restored bytes differ", size
    if msgs["warnings"]:
        return "restored", "warning: " + msgs["warnings"][0], size
    return "restored", "", size


def run_cjxl(src, work):
    d = os.path.join(work, "x")
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    jxl = os.path.join(d, "x.jxl")
    back = os.path.join(d, "back.jpg")
    rc, out, err = sh(["cjxl", "--quiet", "--lossless_jpeg=1", src, jxl])
    if rc != 0 or not os.path.exists(jxl):
        lines = [l.strip() for l in (err + "\n" + out).splitlines() if l.strip()]
        # cjxl prints its banner first: keep the first line that says what went wrong
        msg = next((l for l in lines if re.search(r"error|fail|not|unsupported|invalid", l, re.I)),
                   lines[0] if lines else "exit %d" % rc)
        return "refused", msg, 0
    size = os.path.getsize(jxl)
    rc, out, err = sh(["djxl", "--quiet", jxl, back])
    if rc != 0 or not os.path.exists(back):
        return "wrong", "djxl failed: " + first_line(err), size
    with open(src, "rb") as a, open(back, "rb") as b:
        if a.read() != b.read():
            return "wrong", "restored bytes differ", size
    return "restored", "", size


def run_djpeg(src):
    """What a common decoder says: ok, warning (exit 2) or error, with its first line."""
    rc, out, err = sh(["djpeg", "-outfile", os.devnull, src])
    if rc == 0:
        return "ok"
    return "%s: %s" % ("warning" if rc == 2 else "error", first_line(err))


def label_of(binary):
    d = os.path.dirname(os.path.abspath(binary))
    try:
        c = subprocess.run(["git", "-C", d, "rev-parse", "--short", "HEAD"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, check=True).stdout.decode().strip()
        dirty = subprocess.run(["git", "-C", d, "status", "--porcelain", "--untracked-files=no"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.strip()
        return c + ("-dirty" if dirty else "")
    except (subprocess.CalledProcessError, FileNotFoundError):
        return "custom"


def table(title, rows, key, size_name):
    enc_rows = collections.OrderedDict()
    for r in sorted(rows, key=lambda r: r["encoder"]):
        enc_rows.setdefault(r["encoder"], []).append(r)
    out = ["### " + title, "",
           "| encoder | files | restored | refused | wrong | refusal messages (count) | %s / JPEG of restored |" % size_name,
           "| --- | ---: | ---: | ---: | ---: | --- | ---: |"]
    tot = collections.Counter()
    tot_in = tot_out = 0
    allmsg = collections.Counter()
    for enc, rs in list(enc_rows.items()) + [("**all**", rows)]:
        c = collections.Counter(r[key + "_status"] for r in rs)
        msgs = collections.Counter(r[key + "_message"] for r in rs
                                   if r[key + "_status"] in ("refused", "warning", "wrong"))
        refused = c["refused"] + c["warning"]
        insz = sum(int(r["jpeg_size"]) for r in rs if r[key + "_status"] == "restored")
        outsz = sum(int(r[key + "_size"]) for r in rs if r[key + "_status"] == "restored")
        ratio = "%.2f %%" % (100.0 * outsz / insz) if insz else "-"
        if enc == "**all**":
            msgtxt = "see below"
        else:
            msgtxt = "; ".join("%s (%d)" % (m, n) for m, n in msgs.most_common()) or "-"
            allmsg.update(msgs)
        out.append("| %s | %d | %d | %d | %d | %s | %s |" % (
            enc, len(rs), c["restored"], refused, c["wrong"], msgtxt.replace("|", "\\|"), ratio))
    out += ["", "Refusal messages over all files:", ""]
    for m, n in allmsg.most_common():
        out.append("- %d x `%s`" % (n, m))
    if not allmsg:
        out.append("- none")
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tessary")
    ap.add_argument("--dir", default="/work/survey")
    ap.add_argument("-j", type=int, default=4)
    ap.add_argument("--label")
    ap.add_argument("--no-cjxl", action="store_true")
    ap.add_argument("-e", "--encoders", help="only the encoders whose names contain this text")
    a = ap.parse_args()
    binary = os.path.abspath(a.tessary)
    label = a.label or label_of(binary) + ("-" + a.encoders if a.encoders else "")
    corpus = os.path.join(a.dir, "corpus")
    with open(os.path.join(corpus, "manifest.csv")) as f:
        items = [r for r in csv.DictReader(f) if not a.encoders or a.encoders in r["encoder"]]
    if not items:
        sys.exit("no files in %s/manifest.csv%s" % (corpus, " for " + a.encoders if a.encoders else ""))
    do_cjxl = not a.no_cjxl and shutil.which("cjxl") and shutil.which("djxl")
    cache_path = os.path.join(a.dir, "cjxl-cache.csv")
    cache = {}
    if do_cjxl and os.path.exists(cache_path):
        with open(cache_path) as f:
            for r in csv.DictReader(f):
                cache[(r["file"], r["jpeg_size"])] = r

    have_djpeg = shutil.which("djpeg") is not None
    local = threading.local()
    scratch = tempfile.mkdtemp(prefix="tsy-survey-")
    done = [0]
    lock = threading.Lock()
    t0 = time.time()

    def one(item):
        if not hasattr(local, "work"):
            local.work = tempfile.mkdtemp(dir=scratch)
        path = os.path.join(corpus, item["file"])
        r = dict(item)
        r["jpeg_size"] = str(os.path.getsize(path))
        st, msg, size = run_tessary(binary, path, local.work)
        r.update(tessary_status=st, tessary_message=msg, tessary_size=size)
        if have_djpeg and st != "restored":
            r["djpeg"] = run_djpeg(path)
        if do_cjxl:
            c = cache.get((item["file"], r["jpeg_size"]))
            if c is None:
                st, msg, size = run_cjxl(path, local.work)
                c = {"file": item["file"], "jpeg_size": r["jpeg_size"],
                     "cjxl_status": st, "cjxl_message": msg, "cjxl_size": size}
                with lock:
                    cache[(item["file"], r["jpeg_size"])] = c
            r.update(cjxl_status=c["cjxl_status"], cjxl_message=c["cjxl_message"],
                     cjxl_size=c["cjxl_size"])
        with lock:
            done[0] += 1
            if done[0] % 100 == 0:
                print("%d of %d (%.0f s)" % (done[0], len(items), time.time() - t0), flush=True)
        return r

    try:
        with ThreadPoolExecutor(a.j) as ex:
            rows = list(ex.map(one, items))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    secs = time.time() - t0

    fields = ["file", "encoder", "settings", "source", "jpeg_size",
              "tessary_status", "tessary_message", "tessary_size", "djpeg"]
    if do_cjxl:
        fields += ["cjxl_status", "cjxl_message", "cjxl_size"]
        with open(cache_path, "w", newline="") as f:
            w = csv.DictWriter(f, ["file", "jpeg_size", "cjxl_status", "cjxl_message", "cjxl_size"])
            w.writeheader()
            for c in cache.values():
                w.writerow(c)
    with open(os.path.join(a.dir, "results-%s.csv" % label), "w", newline="") as f:
        w = csv.DictWriter(f, fields, extrasaction="ignore")
        w.writeheader()
        w.writerows(rows)

    ver = first_line(sh([binary, "--version"])[1]) or "?"
    md = ["# Encoder survey: tessary %s" % label, "",
          "%d JPEGs from %d encoders, made by make_corpus.py from Debian's wallpaper photographs; "
          "binary `%s` (%s); %.0f s with %d jobs." % (
              len(rows), len(set(r["encoder"] for r in rows)), binary, ver, secs, a.j),
          "", "Restored means restored byte for byte by a separate run from the TSY alone; "
          "refused counts refusals and warnings that stop the file (the message is the tool's own; "
          "a warning is marked so); wrong counts files written but not restored byte for byte.", ""]
    md += table("tessary (-np -ver)", rows, "tessary", "TSY")
    if do_cjxl:
        cv = first_line(sh(["cjxl", "--version"])[1])
        md += ["", ""] + table("cjxl --lossless_jpeg=1, then djxl (%s)" % cv, rows, "cjxl", "JXL")
    refused = [r for r in rows if r["tessary_status"] != "restored"]
    per = collections.Counter(r["encoder"] for r in refused)
    files = collections.Counter(r["encoder"] for r in rows)
    if per:
        md += ["", "tessary refuses most: " + ", ".join(
            "%s %d of %d" % (e, n, files[e]) for e, n in sorted(per.items(), key=lambda x: (-x[1], x[0])))
            + "."]
    if do_cjxl and refused:
        both = sum(1 for r in refused if r["cjxl_status"] != "restored")
        md += ["", "Of the %d files tessary does not restore, cjxl restores %d and refuses %d."
               % (len(refused), len(refused) - both, both)]
    wrong = [r for r in rows if r["tessary_status"] == "wrong"]
    if wrong:
        md += ["", "Files tessary restored wrong:", ""] + ["- `%s` (%s)" % (r["file"], r["tessary_message"]) for r in wrong]
    if refused:
        md += ["", "Files tessary does not restore:", ""]
        md += ["- `%s`: %s (djpeg: %s%s)" % (
            r["file"], r["tessary_message"], r.get("djpeg", "?"),
            "" if not do_cjxl else "; cjxl: %s" % r["cjxl_status"]) for r in refused]
    text = "\n".join(md) + "\n"
    with open(os.path.join(a.dir, "results-%s.md" % label), "w") as f:
        f.write(text)
    print(text)
    print("wrote", os.path.join(a.dir, "results-%s.md" % label), "in %.0f s" % secs)


if __name__ == "__main__":
    main()
