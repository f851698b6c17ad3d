"""Jobs that cannot start or cannot go on: one message, a complete manifest,
the previous manifest kept when nothing ran, --resume goes on."""

import json
import os
import pathlib
import random
import signal
import subprocess
import sys
import time

import dask
import pytest
from distributed import Client, LocalCluster
from PIL import Image

import tessary
from tessary import cluster, files
from test_cluster import client, draw_jpeg, read_manifest  # noqa: F401 - client: the fixture, for this module too

PACKAGE_PATH = str(pathlib.Path(tessary.__file__).resolve().parents[1])
ENV = dict(os.environ, PYTHONPATH=PACKAGE_PATH)
ENV.pop("DASK_SCHEDULER_ADDRESS", None)


@pytest.fixture(scope="module")
def photos(tmp_path_factory):
    root = tmp_path_factory.mktemp("photos")
    rng = random.Random(28)
    for i in range(60):
        draw_jpeg(rng, root / f"f{i % 4}" / f"p{i:02d}.jpg")
    return root


def check_rows(root, rows, out):
    """A row for every photo; every output named is complete and right."""
    assert {pathlib.Path(p) for p in rows} == set(root.rglob("*.jpg"))
    for path, row in rows.items():
        target = out / f"{pathlib.Path(path).relative_to(root)}.tsy"
        assert row["output"] == str(target)
        if row["status"] in ("ok", "skipped"):
            assert tessary.decompress(target.read_bytes()) == pathlib.Path(path).read_bytes()
            assert int(row["out_bytes"]) == target.stat().st_size
        else:
            assert row["status"] in ("failed", "stopped"), row
            assert row["out_bytes"] == "0", row


@pytest.fixture(scope="module")
def idle_scheduler():
    """A scheduler without any worker."""
    with LocalCluster(n_workers=0, processes=True, host="127.0.0.1", dashboard_address=None,
                      scheduler_kwargs={"dashboard_address": "127.0.0.1:0"}) as local:
        yield local.scheduler_address


@pytest.mark.parametrize("where, message", [
    ({"scheduler": "tcp://127.0.0.1:1"}, "cannot reach the scheduler tcp://127.0.0.1:1"),
    ({"config": "tcp://127.0.0.1:1"}, "cannot reach the scheduler tcp://127.0.0.1:1"),
    ({"scheduler_file": "missing.json"}, "no scheduler file"),
    ({"scheduler": "idle"}, "fewer than 1 worker(s) joined the scheduler"),
    ({"scheduler": "idle", "wait_for_workers": 3}, "fewer than 3 worker(s) joined"),
], ids=["unreachable", "DASK_SCHEDULER_ADDRESS", "no-scheduler-file", "no-workers", "too-few-workers"])
def test_a_job_that_cannot_start_keeps_the_old_manifest(photos, tmp_path, client, idle_scheduler, where,
                                                        message):
    manifest = tmp_path / "m.csv"
    cluster.run([str(photos)], out=str(tmp_path / "tsy"), client=client, manifest=str(manifest))
    before = manifest.read_bytes()
    options = dict(where)
    config = options.pop("config", None)
    if options.get("scheduler") == "idle":
        options["scheduler"] = idle_scheduler
    if "scheduler_file" in options:
        options["scheduler_file"] = str(tmp_path / options["scheduler_file"])
    start = time.monotonic()
    with dask.config.set({"scheduler-address": config}), pytest.raises(cluster.ClusterError) as stop:
        cluster.run([str(photos)], out=str(tmp_path / "tsy"), resume=True, manifest=str(manifest),
                    worker_timeout=1, **options)
    assert time.monotonic() - start < 15
    assert message in str(stop.value)
    assert manifest.read_bytes() == before  # neither truncated nor replaced
    assert sorted(p.name for p in tmp_path.iterdir()) == ["m.csv", "tsy"]  # no temporary file left


@pytest.fixture
def small_disk(tmp_path):
    disk = tmp_path / "disk"
    disk.mkdir()
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=96k", "tmpfs", str(disk)],
                      capture_output=True).returncode != 0:
        pytest.skip("cannot mount a small tmpfs here (needs root)")
    try:
        yield disk
    finally:
        subprocess.run(["umount", "-l", str(disk)], check=True)


@pytest.mark.parametrize("manifest_on_disk", [False, True], ids=["manifest-elsewhere", "manifest-on-full-disk"])
def test_full_output_disk_stops_the_job(photos, tmp_path, client, small_disk, manifest_on_disk):
    out = small_disk / "tsy"
    manifest = (small_disk if manifest_on_disk else tmp_path) / "m.csv"
    if manifest_on_disk:
        manifest.write_text("the previous manifest\n")
    summary = cluster.run([str(photos)], out=str(out), client=client, manifest=str(manifest),
                          batch_bytes=8 << 10)
    assert "No space left on device" in summary.stopped
    written = sorted(out.rglob("*.tsy"))
    assert written and len(written) < 60
    assert not [p for p in small_disk.rglob("*") if p.name.endswith(files.TEMP_SUFFIX)]
    if manifest_on_disk:
        assert "the manifest cannot be written" in summary.stopped
        assert manifest.read_text() == "the previous manifest\n"
        return
    assert str(out) in summary.stopped  # the message names the file that did not fit
    rows = read_manifest(manifest)
    check_rows(photos, rows, out)
    stopped = [r for r in rows.values() if r["status"] == "stopped"]
    assert stopped and all(r["message"].startswith("not done: the output file system") for r in stopped)
    assert [r for r in rows.values() if r["status"] == "failed"]  # the file that met the full disk
    # Only whole outputs are there; once there is room, --resume does the rest.
    subprocess.run(["mount", "-o", "remount,size=8m", str(small_disk)], check=True)
    summary = cluster.run([str(photos)], out=str(out), client=client, manifest=str(manifest), resume=True)
    assert (summary.stopped, summary.failed, summary.ok + summary.skipped) == ("", 0, 60)
    assert summary.skipped == len(written)
    check_rows(photos, read_manifest(manifest), out)


class Stopper:
    """A progress stream that runs `action` on its first line: the job is then
    surely under way."""

    def __init__(self, action):
        self.action, self.lines = action, []

    def isatty(self):
        return False

    def write(self, text):
        if not self.lines:
            self.action()
        self.lines.append(text)

    def flush(self):
        pass


def test_scheduler_lost(photos, tmp_path, client):
    scheduler_file = tmp_path / "scheduler.json"
    scheduler = subprocess.Popen(
        [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
         "--dashboard-address", "127.0.0.1:0", "--no-dashboard", "--scheduler-file", str(scheduler_file),
         "--idle-timeout", "60"], env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    worker = subprocess.Popen(
        [sys.executable, "-m", "distributed.cli.dask_worker", "--scheduler-file", str(scheduler_file),
         "--host", "127.0.0.1", "--nworkers", "2", "--nthreads", "1", "--no-dashboard",
         "--death-timeout", "5"], env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    killed = []

    def kill_scheduler():
        scheduler.kill()
        killed.append(time.monotonic())

    try:
        out, manifest = tmp_path / "tsy", tmp_path / "m.csv"
        summary = cluster.run([str(photos)], out=str(out), scheduler_file=str(scheduler_file),
                              manifest=str(manifest), wait_for_workers=2, worker_timeout=30,
                              batch_bytes=1, progress=True, progress_stream=Stopper(kill_scheduler),
                              log_interval=0)
        assert killed and time.monotonic() - killed[0] < 20
    finally:
        scheduler.kill()
        worker.terminate()
        worker.wait(30)
        scheduler.wait(30)
    assert summary.stopped.startswith("lost the connection to the scheduler tcp://127.0.0.1:")
    rows = read_manifest(manifest)
    check_rows(photos, rows, out)
    assert summary.not_done and summary.not_done == sum(r["status"] == "stopped" for r in rows.values())
    # Outputs on disk count as done, whether their report came or not.
    for row in rows.values():
        if row["status"] == "stopped":
            assert row["message"].startswith("not done: lost the connection")
    summary = cluster.run([str(photos)], out=str(out), client=client, manifest=str(manifest), resume=True)
    assert (summary.failed, summary.ok + summary.skipped) == (0, 60)
    check_rows(photos, read_manifest(manifest), out)


def test_every_worker_lost(photos, tmp_path, idle_scheduler):
    worker = subprocess.Popen(
        [sys.executable, "-m", "distributed.cli.dask_worker", idle_scheduler, "--host", "127.0.0.1",
         "--nthreads", "1", "--no-nanny", "--no-dashboard", "--death-timeout", "5"],
        env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        with Client(idle_scheduler) as watcher:  # a slow start is not what this is about
            watcher.wait_for_workers(1, timeout=60)
        out, manifest = tmp_path / "tsy", tmp_path / "m.csv"
        summary = cluster.run([str(photos)], out=str(out), scheduler=idle_scheduler, manifest=str(manifest),
                              worker_timeout=2, batch_bytes=1, progress=True, log_interval=0,
                              progress_stream=Stopper(worker.kill))
    finally:
        worker.kill()
        worker.wait(30)
    assert summary.stopped == "no worker left on the cluster for 2 s (see --worker-timeout)"
    check_rows(photos, read_manifest(manifest), out)


@pytest.mark.parametrize("how, cause", [(signal.SIGINT, "interrupted (Ctrl-C)"),
                                        (signal.SIGTERM, "terminated (SIGTERM)")],
                         ids=["ctrl-c", "sigterm"])
def test_interrupted_command_line(photos, tmp_path, how, cause):
    manifest = tmp_path / "m.csv"
    command = [sys.executable, "-m", "tessary.cluster", "--workers", "2", "--batch-bytes", "1",
               "--log-interval", "0", "--out", str(tmp_path / "tsy"), "--manifest", str(manifest), str(photos)]
    job = subprocess.Popen(command, env=ENV, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           cwd=tmp_path)
    try:
        first = job.stderr.readline()
        assert first.startswith("tessary.cluster: "), first
        job.send_signal(how)
        sent = time.monotonic()
        stdout, stderr = job.communicate(timeout=60)
    finally:
        job.kill()
    assert time.monotonic() - sent < 30
    assert job.returncode == 2, stderr
    assert "Traceback" not in stderr and "KeyboardInterrupt" not in stderr
    assert stderr.count(f"stopped: {cause}") == 1 and "--resume" in stderr
    assert "files: 60 (" in stdout and f"manifest: {manifest}" in stdout
    rows = read_manifest(manifest)
    check_rows(photos, rows, tmp_path / "tsy")


def test_command_line_conventions(tmp_path, client):
    def tool(*arguments, **env):
        return subprocess.run([sys.executable, "-m", "tessary.cluster", *arguments], capture_output=True,
                              text=True, timeout=60, cwd=tmp_path, env=dict(ENV, **env))

    done = tool("--version")
    assert done.returncode == 0 and done.stdout.strip() == f"tessary {tessary.__version__}"
    done = tool("--help")
    assert done.returncode == 0
    for text in ("examples:", "--scheduler-file", "--wait-for-workers", "--threads-per-worker", "--dashboard",
                 "path, output", "in_bytes, out_bytes, ratio", "status", "exit status:", "\\xHH"):
        assert text in done.stdout, text
    photo = tmp_path / "p.jpg"
    draw_jpeg(random.Random(1), photo)
    # DASK_SCHEDULER_ADDRESS is honoured: no local cluster is started instead.
    done = tool(str(photo), "--worker-timeout", "1", DASK_SCHEDULER_ADDRESS="tcp://127.0.0.1:1")
    assert done.returncode == 2 and "cannot reach the scheduler tcp://127.0.0.1:1" in done.stderr
    assert done.stderr.count("\n") == 1 and not (tmp_path / cluster.DEFAULT_MANIFEST).exists()
    # A scheduler file names a running scheduler.
    client.write_scheduler_file(str(tmp_path / "s.json"))
    assert json.loads((tmp_path / "s.json").read_text())["address"] == client.scheduler.address
    done = tool(str(photo), "--scheduler-file", str(tmp_path / "s.json"), "--no-progress")
    assert done.returncode == 0, done.stderr
    assert tessary.decompress((tmp_path / "p.jpg.tsy").read_bytes()) == photo.read_bytes()
    assert done.stderr == ""


def test_worker_killed_for_memory(tmp_path):
    root = tmp_path / "in"
    root.mkdir()
    side = 6000
    noise = random.Random(5).randbytes(side * side)
    Image.frombytes("L", (side, side), noise).convert("RGB").save(root / "big.jpg", quality=95, subsampling=0)
    draw_jpeg(random.Random(6), root / "small.jpg")
    # One death is enough for the scheduler to give up on the task (two workers:
    # the small file is not queued behind it on the worker that dies).
    env = dict(ENV, DASK_DISTRIBUTED__SCHEDULER__ALLOWED_FAILURES="0")
    done = subprocess.run([sys.executable, "-m", "tessary.cluster", "--workers", "2", "--memory-limit", "250MB",
                           "--batch-bytes", "1", "--no-progress", "--out", str(tmp_path / "tsy"), str(root)],
                          env=env, cwd=tmp_path, capture_output=True, text=True, timeout=120)
    message = ("the worker coding this file was killed for going over its memory limit of 250 MB, "
               "on every attempt (see --memory-limit)")
    assert done.returncode == 1
    # Said once, without Dask's tracebacks of the worker's end.
    assert done.stderr == f"1 file(s) failed:\n  {root / 'big.jpg'}: {message}\n"
    rows = read_manifest(tmp_path / cluster.DEFAULT_MANIFEST)
    assert rows[str(root / "big.jpg")]["message"] == message
    assert rows[str(root / "small.jpg")]["status"] == "ok"
