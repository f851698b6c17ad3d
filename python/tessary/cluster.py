"""Recompress a folder tree (or a list of paths) on a Dask cluster.

    python -m tessary.cluster PHOTOS/                       # local cluster, one process per core
    python -m tessary.cluster --scheduler tcp://host:8786 --out /archive/tsy /archive/jpeg
    python -m tessary.cluster --decompress --out restored/ /archive/tsy

JPEG files become .tsy files beside them, or under --out with the same relative
paths; --decompress goes the other way. Every result is checked by the reverse
run before it is written, and written atomically, so an output under its final
name is always complete. Inputs are never changed. Files that fail are listed
with their messages and the job goes on; --resume keeps outputs that are
already there and pass the reverse run. A manifest (CSV) records every file.

Every worker must see the files under the same paths and be able to import
this package.
"""

import argparse
import contextlib
import csv
import dataclasses
import logging
import os
import sys
import threading
import time

from . import files
from .files import FAILED, FIELDS, OK, SKIPPED, Job

DEFAULT_MANIFEST = "tessary-manifest.csv"
# A task holds a few seconds of work: long enough that scheduling costs
# nothing, short enough that the cluster stays busy to the end.
MAX_BATCH_BYTES = 32 << 20
MIN_BATCH_BYTES = 64 << 10
MAX_BATCH_FILES = 1000
TASKS_PER_THREAD = 4


class ClusterError(RuntimeError):
    """The job cannot run on this cluster."""


@dataclasses.dataclass
class Summary:
    files: int = 0
    ok: int = 0
    skipped: int = 0
    failed: int = 0
    in_bytes: int = 0    # of the files coded (not the skipped ones)
    out_bytes: int = 0
    seconds: float = 0.0
    manifest: str = ""
    failures: list = dataclasses.field(default_factory=list)  # (path, message)

    def add(self, record):
        self.files += 1
        if record["status"] == OK:
            self.ok += 1
            self.in_bytes += record["in_bytes"]
            self.out_bytes += record["out_bytes"]
        elif record["status"] == SKIPPED:
            self.skipped += 1
        else:
            self.failed += 1
            self.failures.append((record["path"], record["message"]))


def _failure(path, message, out=""):
    record = dict.fromkeys(FIELDS, "")
    record.update(path=path, output=out, in_bytes=0, out_bytes=0, ratio=0.0, seconds=0.0,
                  status=FAILED, message=message)
    return record


class Plan:
    """The files of a job: (input, output, size) and the files refused up front."""

    def __init__(self, decompress, out_dir, root):
        self.decompress = decompress
        self.out_dir = os.path.abspath(out_dir) if out_dir else None
        self.root = os.path.abspath(root or os.getcwd())
        self.entries = []
        self.refused = []
        self._inputs = set()
        self._outputs = {}

    def _target(self, path, base):
        if self.out_dir is None:
            return files.output_path(path, self.decompress)
        relative = os.path.relpath(path, base)
        if relative.startswith(os.pardir + os.sep) or relative == os.pardir:
            return None
        return files.output_path(os.path.join(self.out_dir, relative), self.decompress)

    def add_file(self, path, base, size=None):
        path = os.path.abspath(path)
        if path in self._inputs:
            return
        self._inputs.add(path)
        out = self._target(path, base)
        if out is None:
            self.refused.append(_failure(path, f"not under the root folder {base} (see --root)"))
            return
        if out in self._outputs:
            self.refused.append(_failure(path, f"output name already taken by {self._outputs[out]}", out))
            return
        if size is None:
            try:
                size = os.stat(path).st_size
            except OSError as e:
                self.refused.append(_failure(path, f"{e.strerror}: {path}", out))
                return
        self._outputs[out] = path
        self.entries.append((path, out, size))

    def add_tree(self, top):
        top = os.path.abspath(top)

        def report(error):
            self.refused.append(_failure(error.filename or top, f"{error.strerror}: {error.filename}"))

        for directory, subdirs, names in os.walk(top, onerror=report):
            subdirs.sort()
            for name in sorted(names):
                if not files.is_input_name(name, self.decompress):
                    continue
                path = os.path.join(directory, name)
                try:
                    size = os.stat(path).st_size
                except OSError as e:
                    self.refused.append(_failure(path, f"{e.strerror}: {path}"))
                    continue
                self.add_file(path, top, size)

    def add(self, path):
        if os.path.isdir(path):
            self.add_tree(path)
        elif os.path.exists(path):
            self.add_file(path, self.root)
        else:
            self.refused.append(_failure(os.path.abspath(path), f"no such file or folder: {path}"))

    def drop_outputs_that_are_inputs(self):
        # Never write over a file that is itself an input of this job.
        kept = []
        for path, out, size in self.entries:
            if out == path:
                self.refused.append(_failure(path, "the output would replace the input", out))
            elif out in self._inputs:
                self.refused.append(_failure(path, f"the output {out} is another input", out))
            else:
                kept.append((path, out, size))
        self.entries = kept

    def claims(self, path):
        """@return true when `path` is an input or an output of the job."""
        return path in self._inputs or path in self._outputs

    @property
    def total_bytes(self):
        return sum(size for _, _, size in self.entries)


def make_batches(entries, batch_bytes, max_files=MAX_BATCH_FILES):
    """Large files alone (first, so they do not finish last), small files
    together in order, each batch up to about `batch_bytes`."""
    large = [[(path, out)] for path, out, size in entries if size >= batch_bytes]
    batches, current, current_bytes = [], [], 0
    for path, out, size in entries:
        if size >= batch_bytes:
            continue
        current.append((path, out))
        current_bytes += size
        if current_bytes >= batch_bytes or len(current) >= max_files:
            batches.append(current)
            current, current_bytes = [], 0
    if current:
        batches.append(current)
    return large + batches


def batch_size_for(total_bytes, threads):
    target = total_bytes // max(1, threads * TASKS_PER_THREAD)
    return max(MIN_BATCH_BYTES, min(MAX_BATCH_BYTES, target))


def _worker_version():
    import tessary

    return tessary.__version__


def _check_workers(client):
    from . import __version__

    try:
        versions = client.run(_worker_version)
    except Exception as e:  # noqa: BLE001 - whatever a worker raised
        raise ClusterError(f"the workers cannot import tessary: {type(e).__name__}: {e}") from None
    odd = {w: v for w, v in versions.items() if v != __version__}
    if odd:
        print(f"tessary.cluster: workers run other versions than {__version__}: {odd}", file=sys.stderr)
    return len(versions)


def _start_progress(futures, client):
    from distributed.diagnostics.progressbar import TextProgressBar

    def show():
        try:
            TextProgressBar(futures, scheduler=client.scheduler.address, loop=client.loop, complete=True)
        except Exception:  # noqa: BLE001 - the bar is only a display
            pass

    thread = threading.Thread(target=show, name="tessary-progress", daemon=True)
    thread.start()
    return thread


def _task_problem(future):
    if future.status != "error":
        return f"task {future.status}"
    error = future.exception()
    if type(error).__name__ == "KilledWorker":
        # The scheduler gave up after several workers died on it.
        return "worker processes died while coding this file"
    return f"task failed: {type(error).__name__}: {error}"


def _run_batches(client, batches, job, on_records, show_progress):
    from distributed import as_completed

    futures = client.map(files.process_batch, batches, job=job, pure=False)
    pending = {f.key: batch for f, batch in zip(futures, batches)}
    progress = _start_progress(futures, client) if show_progress and futures else None
    completed = as_completed(futures)
    del futures
    for future in completed:
        batch = pending.pop(future.key)
        if future.status == "finished":
            on_records(future.result())
        elif len(batch) > 1:
            # A worker died on this batch (or a task failed): try its files one by
            # one, so one bad file costs only itself.
            for pair in batch:
                single = client.submit(files.process_batch, [pair], job=job, pure=False)
                pending[single.key] = [pair]
                completed.add(single)
        else:
            path, out = batch[0]
            on_records([_failure(path, _task_problem(future), out)])
        future.release()
    if progress is not None:
        progress.join(timeout=5)


# Connections on one machine never need long: when a worker dies just as its
# results are fetched, the scheduler waits this long before giving up on it.
LOCAL_CONNECT_TIMEOUT = "5s"


def _local_client(workers, memory_limit):
    """A cluster of this machine; use under dask.config.set(local_settings())."""
    from distributed import Client, LocalCluster

    n = workers or len(os.sched_getaffinity(0))
    # The job reports every file itself; Dask's own log lines (a worker's
    # heartbeat failing while the cluster shuts down) would only be noise.
    cluster = LocalCluster(n_workers=n, threads_per_worker=1, processes=True, host="127.0.0.1",
                           dashboard_address=None, memory_limit=memory_limit,
                           silence_logs=logging.CRITICAL)
    return Client(cluster), cluster


def local_settings():
    return {"distributed.comm.timeouts.connect": LOCAL_CONNECT_TIMEOUT}


def run(paths=(), *, out=None, decompress=False, scheduler=None, client=None, workers=None,
        resume=False, overwrite=False, manifest=DEFAULT_MANIFEST, list_file=None, root=None,
        batch_bytes=None, max_input_bytes=Job.max_input_bytes, progress=False, fsync=True,
        memory_limit="auto"):
    """Runs a job; see the module's help. `client`: a distributed.Client to use
    (else one for `scheduler`, else a new local cluster).
    @return the Summary."""
    started = time.perf_counter()
    job = Job(decompress=decompress, resume=resume, overwrite=overwrite, fsync=fsync,
              max_input_bytes=max_input_bytes)

    plan = Plan(decompress, out, root)
    for path in paths:
        plan.add(path)
    if list_file is not None:
        lines = sys.stdin if list_file == "-" else open(list_file, encoding="utf-8")
        with lines:
            for line in lines:
                line = line.rstrip("\r\n")
                if line:
                    plan.add(line)
    plan.drop_outputs_that_are_inputs()

    summary = Summary(manifest=os.path.abspath(manifest))
    if plan.claims(summary.manifest):
        raise ClusterError(f"the manifest {summary.manifest} would replace a file of the job")
    os.makedirs(os.path.dirname(summary.manifest), exist_ok=True)
    with open(summary.manifest, "w", newline="", encoding="utf-8") as sheet:
        writer = csv.DictWriter(sheet, fieldnames=FIELDS)
        writer.writeheader()

        def on_records(records):
            for record in records:
                writer.writerow(record)
                summary.add(record)
            sheet.flush()

        on_records(plan.refused)
        with contextlib.ExitStack() as stack:
            if plan.entries and client is None:
                if scheduler:
                    from distributed import Client

                    client = stack.enter_context(Client(scheduler))
                else:
                    import dask

                    stack.enter_context(dask.config.set(local_settings()))
                    count = min(workers or len(os.sched_getaffinity(0)), len(plan.entries))
                    client, local = _local_client(count, memory_limit)
                    stack.enter_context(local)
                    stack.enter_context(client)
            if plan.entries:
                _check_workers(client)
                threads = sum(client.nthreads().values()) or 1
                size = batch_bytes or batch_size_for(plan.total_bytes, threads)
                _run_batches(client, make_batches(plan.entries, size), job, on_records, progress)
    summary.seconds = time.perf_counter() - started
    return summary


def report(summary, stream=None, errors=None):
    stream = stream or sys.stdout
    errors = errors or sys.stderr
    if summary.failures:
        print(f"{len(summary.failures)} file(s) failed:", file=errors)
        for path, message in summary.failures:
            print(f"  {path}: {message}", file=errors)
    ratio = summary.out_bytes * 100.0 / summary.in_bytes if summary.in_bytes else 0.0
    speed = summary.in_bytes / 1e6 / summary.seconds if summary.seconds > 0 else 0.0
    print(f"files: {summary.files} ({summary.ok} done, {summary.skipped} skipped, "
          f"{summary.failed} failed)", file=stream)
    print(f"bytes: {summary.in_bytes} in, {summary.out_bytes} out, ratio {ratio:.2f} %", file=stream)
    print(f"time: {summary.seconds:.2f} s, {speed:.2f} MB/s", file=stream)
    print(f"manifest: {summary.manifest}", file=stream)


def parse_arguments(argv):
    p = argparse.ArgumentParser(
        prog="python -m tessary.cluster",
        description="Recompress JPEG files to TSY (or back) on a Dask cluster, every result verified "
                    "and written atomically.")
    p.add_argument("paths", nargs="*", help="folders (searched recursively) and files")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="address of a running Dask scheduler (default: a local cluster)")
    p.add_argument("--workers", type=int, metavar="N",
                   help="local cluster only: worker processes (default: one per core)")
    p.add_argument("--memory-limit", default="auto", metavar="BYTES",
                   help="local cluster only: memory limit per worker (default: auto)")
    p.add_argument("--out", metavar="DIR", help="write outputs under DIR with the same relative paths")
    p.add_argument("--root", metavar="DIR",
                   help="with --out: the folder that the paths of files named directly or listed are "
                        "relative to (default: the current folder)")
    p.add_argument("--from-list", metavar="FILE", dest="list_file",
                   help="read more paths from FILE, one a line ('-': standard input)")
    p.add_argument("--decompress", action="store_true", help="TSY files in, JPEG files out")
    p.add_argument("--resume", action="store_true",
                   help="keep outputs already there that pass the reverse run")
    p.add_argument("--overwrite", action="store_true", help="replace existing outputs that differ")
    p.add_argument("--manifest", default=DEFAULT_MANIFEST, metavar="FILE",
                   help=f"CSV of every file (default: {DEFAULT_MANIFEST})")
    p.add_argument("--batch-bytes", type=int, metavar="N",
                   help="input bytes per task (default: chosen from the job and the cluster)")
    p.add_argument("--max-file-bytes", type=int, default=Job.max_input_bytes, metavar="N",
                   help="refuse larger inputs (default: %(default)s)")
    p.add_argument("--no-progress", action="store_true", help="no progress bar")
    p.add_argument("--no-fsync", action="store_true",
                   help="do not wait for each output to reach the disk before naming it")
    args = p.parse_args(argv)
    if not args.paths and args.list_file is None:
        p.error("name at least one folder or file (or --from-list)")
    if args.workers is not None and args.workers < 1:
        p.error("--workers must be at least 1")
    return args


def main(argv=None):
    args = parse_arguments(argv)
    try:
        summary = run(args.paths, out=args.out, decompress=args.decompress, scheduler=args.scheduler,
                      workers=args.workers, resume=args.resume, overwrite=args.overwrite,
                      manifest=args.manifest, list_file=args.list_file, root=args.root,
                      batch_bytes=args.batch_bytes, max_input_bytes=args.max_file_bytes,
                      progress=not args.no_progress and sys.stdout.isatty(), fsync=not args.no_fsync,
                      memory_limit=args.memory_limit)
    except (ClusterError, OSError) as e:
        print(f"tessary.cluster: {e}", file=sys.stderr)
        return 2
    report(summary)
    return 1 if summary.failed else 0


if __name__ == "__main__":
    sys.exit(main())
