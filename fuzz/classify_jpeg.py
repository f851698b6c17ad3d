#!/usr/bin/env python3
"""classify_jpeg.py FILE...: for JPEGs that compress without a warning but do
not restore (fuzz_compress findings), names the coding the re-encoder cannot
rebuild, using the independent scan decoder of tests/fixtures/check_coding.py.
Files that are raw fuzz inputs (no SOI) get one prepended."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures"))
import check_coding as cc  # noqa: E402

plain_interval = cc.Jpeg.interval
plain_scan = cc.Jpeg.scan


def scan(self, seg, intervals):
    self.interval_count, self.interval_index = len(intervals), 0
    plain_scan(self, seg, intervals)


def interval(self, group, bits, *rest):
    self.interval_index += 1
    plain_interval(self, group, bits, *rest)
    if bits.left != 8:
        pad = bits.data[bits.pos] & ((1 << bits.left) - 1)
        if pad not in (0, (1 << bits.left) - 1):
            self.notes.append("padding bits mixed in one byte [scan %d: %s]" %
                              (self.scan_no, format(pad, "0%db" % bits.left)))
        else:
            self.pads.add(1 if pad else 0)


cc.Jpeg.interval = interval
cc.Jpeg.scan = scan


def classify(data):
    if data[:2] != b"\xff\xd8":
        data = b"\xff\xd8" + data
    j = cc.Jpeg(data)
    j.notes, j.pads = [], set()
    j.interval_count = j.interval_index = 0
    try:
        j.parse()
    except (ValueError, IndexError, KeyError, StopIteration) as e:
        text = str(e)
        last = j.interval_index == j.interval_count
        where = "scan %d, interval %d of %d" % (len(j.scans) - 1, j.interval_index, j.interval_count)
        if "groups" in text:
            return "restart markers not where the intervals end [%s]" % text
        if ("left after an interval" in text or text == "data ended") and not last:
            return "restart markers not where the intervals end [%s: %s]" % (where, text)
        if text == "data ended":
            return "scan data ends before the scan's last block [%s]" % where
        if "left after an interval" in text:
            return "scan data goes on after the scan's last block [%s: %s]" % (where, text)
        return "independent decoder fails [%s]" % text
    if j.notes:
        return j.notes[0]
    if len(j.pads) > 1:
        return "padding bits 0 in one interval, 1 in another"
    if j.warnings:
        return "inefficient coding [%s]" % j.warnings[0]
    return "no cause found"


if __name__ == "__main__":
    for path in sys.argv[1:]:
        print("%s: %s" % (os.path.basename(path), classify(open(path, "rb").read())))
