import csv
import errno
import hashlib
import io
import logging
import os
import pathlib
import random
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import threading

import cloudpickle
import dask
import pytest
from distributed import Client, LocalCluster
from distributed.diagnostics.plugin import WorkerPlugin
from PIL import Image, ImageDraw

import tessary
from tessary import cluster, files

BROKEN = {"broken/not_a_jpeg.jpg": "unknown_file_type", "broken/cut.jpg": "truncated"}


def draw_jpeg(rng, path):
    width, height = rng.randrange(8, 200), rng.randrange(8, 160)
    mode = rng.choice(["RGB", "RGB", "RGB", "L", "CMYK"])
    image = Image.new(mode, (width, height), rng.randrange(256) if mode == "L" else None)
    draw = ImageDraw.Draw(image)
    for _ in range(rng.randrange(1, 12)):
        box = sorted(rng.sample(range(width + 1), 2)), sorted(rng.sample(range(height + 1), 2))
        colour = rng.randrange(256) if mode == "L" else tuple(rng.randrange(256) for _ in mode)
        draw.rectangle((box[0][0], box[1][0], box[0][1], box[1][1]), fill=colour)
    options = {"quality": rng.randrange(40, 98), "optimize": rng.random() < 0.3,
               "progressive": rng.random() < 0.3}
    if mode != "L":
        options["subsampling"] = rng.choice([0, 1, 2])
    if rng.random() < 0.2:
        options["comment"] = b"made for the cluster test"
    path.parent.mkdir(parents=True, exist_ok=True)
    image.save(path, "JPEG", **options)


@pytest.fixture(scope="module")
def source_tree(tmp_path_factory):
    """120 JPEGs in nested folders, two broken ones and a file to ignore."""
    root = tmp_path_factory.mktemp("source")
    rng = random.Random(2024)
    folders = ["", "a", "a/b", "a/b/c", "d", "d/e f", "g/h/i/j"]
    for i in range(120):
        suffix = ".JPEG" if i % 17 == 0 else ".jpg"
        draw_jpeg(rng, root / rng.choice(folders) / f"photo_{i:03d}{suffix}")
    (root / "broken").mkdir()
    (root / "broken" / "not_a_jpeg.jpg").write_bytes(b"just some text\n")
    good = next(root.rglob("*.jpg")).read_bytes()
    (root / "broken" / "cut.jpg").write_bytes(good[: len(good) // 2])
    (root / "d" / "notes.txt").write_text("not an image\n")
    return root


@pytest.fixture
def tree(source_tree, tmp_path):
    copy = tmp_path / "photos"
    shutil.copytree(source_tree, copy)
    return copy


@pytest.fixture(scope="module")
def client():
    with dask.config.set(cluster.local_settings()), \
            LocalCluster(n_workers=3, threads_per_worker=1, processes=True, host="127.0.0.1",
                         dashboard_address=None, scheduler_kwargs={"dashboard_address": "127.0.0.1:0"},
                         silence_logs=logging.ERROR) as local, Client(local) as c:
        yield c


def jpegs_in(root):
    return sorted(p for p in root.rglob("*") if p.suffix.lower() in (".jpg", ".jpeg"))


def snapshot(root):
    """Every file with its content hash and inode data."""
    result = {}
    for p in sorted(root.rglob("*")):
        if p.is_file():
            st = p.stat()
            result[p.relative_to(root).as_posix()] = (hashlib.sha256(p.read_bytes()).hexdigest(),
                                                      st.st_ino, st.st_mtime_ns)
    return result


def read_manifest(path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    assert rows and list(rows[0]) == list(files.FIELDS)
    return {row["path"]: row for row in rows}


def run(root, tmp_path, client, **options):
    manifest = tmp_path / "manifest.csv"
    summary = cluster.run([str(root)], client=client, manifest=str(manifest), **options)
    return summary, read_manifest(manifest)


def check_job(root, rows, out_root=None):
    """Every JPEG in the manifest, every good one with a verified output."""
    inputs = jpegs_in(root)
    assert set(rows) == {str(p) for p in inputs}
    for path in inputs:
        row = rows[str(path)]
        relative = path.relative_to(root).as_posix()
        expected = (out_root or root) / f"{path.relative_to(root)}.tsy"
        assert row["output"] == str(expected)
        if relative in BROKEN:
            assert row["status"] == "failed" and BROKEN[relative] in row["message"]
            assert not expected.exists()
            continue
        assert row["status"] in ("ok", "skipped"), row
        tsy = expected.read_bytes()
        assert tessary.decompress(tsy) == path.read_bytes()
        assert (int(row["in_bytes"]), int(row["out_bytes"])) == (path.stat().st_size, len(tsy))
        assert float(row["ratio"]) == pytest.approx(len(tsy) * 100 / path.stat().st_size, abs=0.01)
        assert float(row["seconds"]) >= 0


def test_tree_in_place_then_resume(tree, tmp_path, client):
    before = snapshot(tree)
    log = io.StringIO()
    summary, rows = run(tree, tmp_path, client, progress=True, progress_stream=log, log_interval=0,
                        batch_bytes=64 << 10)
    check_job(tree, rows)
    assert (summary.files, summary.failed) == (122, 2)
    assert sorted(p for p, _ in summary.failures) == sorted(str(tree / b) for b in BROKEN)
    # Not a terminal: whole log lines that count files and bytes, up to the last file.
    lines = log.getvalue().splitlines()
    assert len(lines) > 2 and all(re.fullmatch(
        r"tessary\.cluster: \d+/122 files, [\d.]+/[\d.]+ MB, [\d.]+ MB/s, \d+ errors(, \w+ left)?", line)
        for line in lines), lines
    assert lines[-1].startswith("tessary.cluster: 122/122 files") and "2 errors" in lines[-1]

    after = snapshot(tree)
    outputs = {k + ".tsy" for k in before if k.lower().endswith((".jpg", ".jpeg")) and k not in BROKEN}
    assert {k: v for k, v in after.items() if k in before} == before  # inputs untouched
    assert set(after) - set(before) == outputs  # nothing else, no temporary files

    summary, rows = run(tree, tmp_path, client, resume=True)
    assert snapshot(tree) == after  # nothing written, nothing touched
    assert {r["status"] for p, r in rows.items() if not p.endswith(tuple(BROKEN))} == {"skipped"}
    assert (summary.skipped, summary.failed, summary.ok) == (120, 2, 0)
    check_job(tree, rows)


def test_out_folder_and_back(tree, tmp_path, client):
    out, back = tmp_path / "tsy", tmp_path / "restored"
    before = snapshot(tree)
    scheduler = client.scheduler.address
    summary, rows = run(tree, tmp_path, None, out=str(out), scheduler=scheduler)
    check_job(tree, rows, out_root=out)
    assert snapshot(tree) == before

    summary = cluster.run([str(out)], scheduler=scheduler, decompress=True, out=str(back),
                          manifest=str(tmp_path / "back.csv"))
    assert (summary.ok, summary.failed) == (120, 0)
    for path in jpegs_in(tree):
        relative = path.relative_to(tree)
        if relative.as_posix() not in BROKEN:
            assert (back / relative).read_bytes() == path.read_bytes()


def test_outputs_match_the_command_line(tree, tmp_path, client, tessary_exe):
    run(tree, tmp_path, client, out=str(tmp_path / "tsy"))
    copies = tmp_path / "copies"
    good = [p for p in jpegs_in(tree) if p.relative_to(tree).as_posix() not in BROKEN]
    names = []
    for i, path in enumerate(good):
        names.append(copies / f"{i:03d}.jpg")
        names[-1].parent.mkdir(exist_ok=True)
        shutil.copyfile(path, names[-1])
    subprocess.run([tessary_exe, "-np", "-v0", "--checksum"] + [str(n) for n in names], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    for path, copy in zip(good, names):
        ours = tmp_path / "tsy" / f"{path.relative_to(tree)}.tsy"
        assert ours.read_bytes() == copy.with_suffix(".tsy").read_bytes(), path


class KillOnce(WorkerPlugin):
    """Kills the worker process (SIGKILL) shortly after its second task starts;
    only the first worker to get there, once for the whole cluster."""

    name = "tessary-test-kill-once"

    def __init__(self, marker):
        self.marker = marker

    def setup(self, worker):
        self.started = 0

    def transition(self, key, start, finish, **kwargs):
        if finish != "executing":
            return
        self.started += 1
        if self.started != 2:
            return
        try:
            os.close(os.open(self.marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
        except FileExistsError:
            return
        threading.Timer(0.005, os.kill, (os.getpid(), signal.SIGKILL)).start()


def test_worker_killed_mid_job(tree, tmp_path, client):
    marker = tmp_path / "killed"
    cloudpickle.register_pickle_by_value(sys.modules[__name__])
    try:
        client.register_worker_plugin(KillOnce(str(marker)))
    finally:
        cloudpickle.unregister_pickle_by_value(sys.modules[__name__])
    try:
        before = set(snapshot(tree))
        summary, rows = run(tree, tmp_path, client, batch_bytes=16 << 10)
    finally:
        client.unregister_worker_plugin(KillOnce.name)
    assert marker.exists(), "no worker was killed"
    check_job(tree, rows)
    assert (summary.ok, summary.failed) == (120, 2)
    # Only complete outputs, and no temporary files left behind.
    new = set(snapshot(tree)) - before
    assert all(name.endswith(".tsy") for name in new) and len(new) == 120


def test_command_line_with_its_own_local_cluster(source_tree, tmp_path):
    small = tmp_path / "small"
    for path in jpegs_in(source_tree)[:8] + [source_tree / "broken" / "not_a_jpeg.jpg"]:
        target = small / path.relative_to(source_tree)
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(path, target)
    listed = tmp_path / "list.txt"
    listed.write_text(f"{small / 'broken' / 'not_a_jpeg.jpg'}\n")
    command = [sys.executable, "-m", "tessary.cluster", "--workers", "2", "--out", str(tmp_path / "out"),
               "--manifest", str(tmp_path / "m.csv"), str(small / "a"), "--root", str(small),
               "--from-list", str(listed)]
    # The same package in the child, wherever it was started from.
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(tessary.__file__).resolve().parents[1]))
    done = subprocess.run(command, capture_output=True, text=True, timeout=120, cwd=tmp_path, env=env)
    assert done.returncode == 1, done.stderr
    assert "not_a_jpeg.jpg: not a jpeg file" in done.stderr
    assert "files: " in done.stdout and "MB/s" in done.stdout
    rows = read_manifest(tmp_path / "m.csv")
    inside_a = [p for p in jpegs_in(small) if (small / "a") in p.parents]
    assert inside_a and len(rows) == len(inside_a) + 1
    for path in inside_a:
        out = tmp_path / "out" / f"{path.relative_to(small / 'a')}.tsy"
        assert rows[str(path)]["status"] == "ok"
        assert tessary.decompress(out.read_bytes()) == path.read_bytes()
    # Listed files keep their path under --root.
    assert rows[str(small / "broken" / "not_a_jpeg.jpg")]["output"] == \
        str(tmp_path / "out" / "broken" / "not_a_jpeg.jpg.tsy")

    usage = subprocess.run([sys.executable, "-m", "tessary.cluster"], capture_output=True, text=True, env=env)
    assert usage.returncode == 2 and "name at least one" in usage.stderr


# The file-level rules, without a cluster.

@pytest.fixture
def photo(tmp_path, source_tree):
    path = tmp_path / "photo.jpg"
    shutil.copyfile(jpegs_in(source_tree)[0], path)
    return path


def test_existing_outputs(photo):
    out = photo.with_name("photo.jpg.tsy")
    right = tessary.compress(photo.read_bytes(), checksum=True)
    plain = tessary.compress(photo.read_bytes())
    cases = [
        # existing content, job, status, content afterwards
        (None, files.Job(), "ok", right),
        (None, files.Job(checksum=False), "ok", plain),
        (right, files.Job(), "ok", right),
        (b"someone else's file", files.Job(), "failed", b"someone else's file"),
        (b"someone else's file", files.Job(resume=True), "failed", b"someone else's file"),
        (b"someone else's file", files.Job(overwrite=True), "ok", right),
        (right, files.Job(resume=True), "skipped", right),
        # an output of an earlier job without the block still restores the input
        (plain, files.Job(resume=True), "skipped", plain),
    ]
    for existing, job, status, content in cases:
        if existing is None:
            out.unlink(missing_ok=True)
        else:
            out.write_bytes(existing)
        record = files.process_file(str(photo), str(out), job)
        assert record["status"] == status, (existing, job, record)
        assert out.read_bytes() == content
        assert sorted(p.name for p in photo.parent.iterdir()) == ["photo.jpg", "photo.jpg.tsy"]


def test_refused_files(photo, tmp_path):
    (tmp_path / "photo.jpeg").write_bytes(photo.read_bytes())
    (tmp_path / "big.jpg").write_bytes(photo.read_bytes() * 3)
    record = files.process_file(str(photo), str(photo))
    assert record["status"] == "failed" and "replace the input" in record["message"]
    record = files.process_file(str(tmp_path / "big.jpg"), str(tmp_path / "big.tsy"),
                                files.Job(max_input_bytes=photo.stat().st_size))
    assert record["status"] == "failed" and "larger than the limit" in record["message"]
    record = files.process_file(str(tmp_path / "missing.jpg"), str(tmp_path / "missing.tsy"))
    assert record["status"] == "failed" and "No such file" in record["message"]

    # Same stems have outputs of their own; two trees into one --out can still meet.
    plan = cluster.Plan(decompress=False, out_dir=str(tmp_path / "out"), root=None)
    plan.add(str(tmp_path))
    (tmp_path / "other").mkdir()
    (tmp_path / "other" / "photo.jpg").write_bytes(photo.read_bytes())
    plan.add(str(tmp_path / "other"))
    plan.drop_outputs_that_are_inputs()
    assert [(os.path.basename(p), os.path.basename(o)) for p, o, _ in plan.entries] == \
        [("big.jpg", "big.jpg.tsy"), ("photo.jpeg", "photo.jpeg.tsy"), ("photo.jpg", "photo.jpg.tsy")]
    assert [r["message"] for r in plan.refused] == [f"output name already taken by {photo}"]


def test_batches():
    entries = [(f"f{i}", f"o{i}", size) for i, size in enumerate([10, 500, 20, 30, 40, 1000, 5, 5, 5])]
    batches = cluster.make_batches(entries, batch_bytes=50, max_files=2)
    assert [[p for p, _ in b] for b in batches] == \
        [["f1"], ["f5"], ["f0", "f2"], ["f3", "f4"], ["f6", "f7"], ["f8"]]
    assert cluster.batch_size_for(0, 4) == cluster.MIN_BATCH_BYTES
    assert cluster.batch_size_for(10 << 30, 4) == cluster.MAX_BATCH_BYTES
    assert cluster.batch_size_for(64 << 20, 4) == (64 << 20) // (4 * cluster.TASKS_PER_THREAD)


@pytest.mark.parametrize("unnamed", [True, False], ids=["unnamed", "named"])
def test_atomic_write(tmp_path, monkeypatch, unnamed):
    if not unnamed:
        monkeypatch.delattr(os, "O_TMPFILE")
    target = tmp_path / "sub" / "out.tsy"
    files.write_atomic(str(target), b"first")
    assert target.read_bytes() == b"first"
    with pytest.raises(FileExistsError):
        files.write_atomic(str(target), b"second")
    files.write_atomic(str(target), b"third", replace=True)
    assert target.read_bytes() == b"third"

    # A write that dies half-way leaves the old file and nothing else.
    real_write = os.write

    def failing_write(fd, data):
        real_write(fd, bytes(data[:2]))
        raise OSError(errno.ENOSPC, "No space left on device")

    monkeypatch.setattr(os, "write", failing_write)
    for name, replace in (("out.tsy", True), ("new.tsy", False)):
        with pytest.raises(OSError):
            files.write_atomic(str(tmp_path / "sub" / name), b"fourth, never complete", replace=replace)
    assert [p.name for p in (tmp_path / "sub").iterdir()] == ["out.tsy"]
    assert target.read_bytes() == b"third"


# Round trips of odd trees.

ODD_NAMES = ["a.jpeg", "b.JPG", "c.jfif", "d.jpe", "same.jpg", "same.jpeg", "with space.jpg",
             "new\nline.jpg", os.fsdecode(b"caf\xe9 \xff.jpg"), ".hidden.jpg", "deep/er/x.Jpeg",
             "deep/same.jpg", "deep/same.JPG"]
# name: permissions, modification time in ns
ODD_MODES = {"a.jpeg": 0o600, "b.JPG": 0o444, "same.jpeg": 0o755, "deep/er/x.Jpeg": 0o640}


def whole_tree(root):
    """Every regular file under `root`: relative path (bytes), content, permissions, mtime."""
    result = {}
    for directory, _, names in os.walk(os.fsencode(root)):
        for name in names:
            path = os.path.join(directory, name)
            st = os.lstat(path)
            with open(path, "rb") as f:
                result[os.path.relpath(path, os.fsencode(root))] = \
                    (f.read(), stat.S_IMODE(st.st_mode), st.st_mtime_ns)
    return result


@pytest.fixture
def odd_tree(source_tree, tmp_path):
    root = tmp_path / "odd"
    jpegs = [p for p in jpegs_in(source_tree) if "broken" not in p.parts]
    for i, name in enumerate(ODD_NAMES + ["no extension"]):
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(jpegs[i], path)
        os.chmod(path, ODD_MODES.get(name, 0o644))
        os.utime(path, ns=(1_000_000_123 + i, 1_234_567_890_123_456_789 - i * 1_000_000_007))
    return root


def test_round_trip_gives_back_the_tree(odd_tree, tmp_path, client):
    tsy, back = tmp_path / "tsy", tmp_path / "back"
    before = whole_tree(odd_tree)
    # A file without a JPEG extension is taken when listed; a list holds any name but a newline.
    listed = tmp_path / "list.txt"
    listed.write_bytes(b"".join(os.fsencode(odd_tree / name) + b"\n"
                                for name in ("no extension", ODD_NAMES[8], "a.jpeg")))
    summary = cluster.run([str(odd_tree)], list_file=str(listed), root=str(odd_tree), out=str(tsy),
                          client=client, manifest=str(tmp_path / "there.csv"))
    assert (summary.ok, summary.failed, summary.files) == (len(before), 0, len(before))
    assert whole_tree(odd_tree) == before
    compressed = whole_tree(tsy)
    assert set(compressed) == {name + b".tsy" for name in before}
    for name, (data, mode, mtime) in compressed.items():
        assert (mode, mtime) == before[name[:-4]][1:]
        assert tessary.decompress(data) == before[name[:-4]][0]
        assert tessary.info(data)["checksum"]  # integrity by default

    summary = cluster.run([str(tsy)], decompress=True, out=str(back), client=client,
                          manifest=str(tmp_path / "back.csv"))
    assert (summary.ok, summary.failed) == (len(before), 0)
    assert whole_tree(back) == before

    # The manifest names every file without loss, LF only.
    raw = (tmp_path / "back.csv").read_bytes()
    assert raw.startswith(b"path,output,") and b"\r" not in raw
    raw.decode("utf-8")
    rows = read_manifest(tmp_path / "back.csv")
    outputs = {os.fsencode(files.unescape_name(row["output"])) for row in rows.values()}
    assert outputs == {os.path.join(os.fsencode(back), name) for name in before}


@pytest.mark.parametrize("name", ["plain", "a\\b", "\\x41", os.fsdecode(b"\xff\xfe\\\n"), "é\t,\"x\""])
def test_names_escaped_without_loss(name):
    escaped = files.escape_name(name)
    escaped.encode("utf-8")
    assert files.unescape_name(escaped) == name


def test_odd_entries_of_a_tree(tmp_path, photo, client):
    """Nothing blocks, everything that looks like a photo gets a row, links
    to folders are followed once."""
    root = tmp_path / "tree"
    (root / "real").mkdir(parents=True)
    shutil.copyfile(photo, root / "real" / "p.jpg")
    os.mkfifo(root / "fifo.jpg")
    listening = socket.socket(socket.AF_UNIX)
    listening.bind(str(root / "socket.jpg"))
    (root / "dangling.jpg").symlink_to(root / "missing.jpg")
    (root / "file-link.jpg").symlink_to(root / "real" / "p.jpg")
    (root / "a-link").symlink_to(root / "real")          # walked first: the files come through it
    (root / "real" / "loop").symlink_to(root)
    expected = {  # path: status, part of the message
        "fifo.jpg": ("failed", "not a regular file (a FIFO)"),
        "socket.jpg": ("failed", "not a regular file (a socket)"),
        "dangling.jpg": ("failed", "No such file or directory"),
        "file-link.jpg": ("ok", ""),
        "a-link/p.jpg": ("ok", ""),
        "real": ("failed", f"folder already walked as {root / 'a-link'}"),
        "a-link/loop": ("failed", f"folder already walked as {root} (a symbolic link loop"),
    }
    try:
        os.mknod(root / "device.jpg", stat.S_IFCHR | 0o600, os.makedev(1, 3))
        expected["device.jpg"] = ("failed", "not a regular file (a character device)")
    except PermissionError:
        pass  # no devices here: the rest still counts
    try:
        summary, rows = run(root, tmp_path, client, out=str(tmp_path / "out"))
    finally:
        listening.close()
    got = {os.path.relpath(p, root): (r["status"], r["message"]) for p, r in rows.items()}
    assert set(got) == set(expected), got
    for path, (status, message) in expected.items():
        assert got[path][0] == status and message in got[path][1], (path, got[path])
    assert (tmp_path / "out" / "a-link" / "p.jpg.tsy").is_file()
    assert "loop" not in {p.name for p in (tmp_path / "out").rglob("*")}


def test_files_that_would_block(photo, tmp_path):
    fifo = tmp_path / "fifo.jpg"
    os.mkfifo(fifo)
    record = files.process_file(str(fifo), str(tmp_path / "fifo.jpg.tsy"))
    assert record["status"] == "failed" and "not a regular file (a FIFO)" in record["message"]
    out_fifo = tmp_path / "photo.jpg.tsy"
    os.mkfifo(out_fifo)
    for job in (files.Job(), files.Job(resume=True), files.Job(overwrite=True)):
        record = files.process_file(str(photo), str(out_fifo), job)
        assert record["status"] == "failed" and "not a regular file (a FIFO)" in record["message"], job
        assert stat.S_ISFIFO(os.lstat(out_fifo).st_mode)
    os.chmod(photo, 0)
    if os.geteuid() != 0:  # root reads it all the same
        record = files.process_file(str(photo), str(tmp_path / "other.tsy"))
        assert record["status"] == "failed" and "Permission denied" in record["message"]


def test_local_cluster_serves_no_dashboard_unasked():
    # Several jobs at once must not fight over Dask's dashboard port.
    with dask.config.set(cluster.local_settings()):
        client, local = cluster._local_client(1, "auto")
        with local, client:
            info = client.scheduler_info()
            assert info["address"].startswith("tcp://127.0.0.1:")
            assert info["services"].get("dashboard") != 8787
            assert client.dashboard_link == "" or ":8787/" not in client.dashboard_link
