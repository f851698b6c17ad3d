"""Recompress a folder tree (or a list of paths) on a Dask cluster.

    python -m tessary.cluster PHOTOS/                       # local cluster, one process per core
    python -m tessary.cluster --scheduler tcp://host:8786 --out /archive/tsy /archive/jpeg
    python -m tessary.cluster --decompress --out restored/ /archive/tsy

Every JPEG file NAME becomes NAME.tsy beside it, or under --out with the same
relative path; --decompress turns NAME.tsy back into NAME, so a round trip
gives back every name as it was. Every result is checked by the reverse run
before it is written, and written atomically with the input's permissions
and times, so an output under its final name is always complete. Inputs are
never changed. Each TSY output carries a checksum block (unless
--no-checksum), so a damaged file is refused later, never restored wrong.
Files that fail are listed with their messages and the job
goes on; a failure that stops the whole job (no workers, the scheduler lost,
the output disk full, Ctrl-C) is said once, and --resume goes on from there.
A manifest (CSV) records every file.

Every worker must see the files under the same paths and be able to import
this package.
"""

import argparse
import contextlib
import csv
import dataclasses
import importlib.util
import io
import logging
import os
import signal
import stat
import sys
import tempfile
import time

from . import files
from .files import FAILED, FIELDS, OK, SKIPPED, STOPPED, STOPPING_ERRORS, Job

DEFAULT_MANIFEST = "tessary-manifest.csv"
# A task holds a few seconds of work: long enough that scheduling costs
# nothing, short enough that the cluster stays busy to the end.
MAX_BATCH_BYTES = 32 << 20
MIN_BATCH_BYTES = 64 << 10
MAX_BATCH_FILES = 1000
# Sixteen a thread keep the last tasks short: with four, the workers that
# finished first waited a tenth of a 2,000-photo job for the last ones.
TASKS_PER_THREAD = 16
# Seconds to reach the scheduler, for the workers to join, or without any
# worker left, before the job gives up.
DEFAULT_WORKER_TIMEOUT = 60.0
DEFAULT_LOG_INTERVAL = 60.0    # seconds between progress lines when not on a terminal
POLL_SECONDS = 0.05
WORKER_LOOK_SECONDS = 1.0  # while waiting for results: how often to ask whether any worker is left

# Exit statuses of main().
EXIT_OK, EXIT_FAILED_FILES, EXIT_STOPPED = 0, 1, 2


class ClusterError(RuntimeError):
    """The job cannot run on this cluster."""


class JobStopped(Exception):
    """The job cannot go on; the text names the cause."""


@dataclasses.dataclass
class Summary:
    files: int = 0
    ok: int = 0
    skipped: int = 0
    failed: int = 0
    not_done: int = 0    # left when the job stopped
    in_bytes: int = 0    # of the files coded (not the skipped ones)
    out_bytes: int = 0
    seconds: float = 0.0
    manifest: str = ""
    failures: list = dataclasses.field(default_factory=list)  # (path, message)
    stopped: str = ""    # why the job stopped before the end, else ""
    manifest_written: bool = False

    def add(self, record):
        self.files += 1
        if record["status"] == OK:
            self.ok += 1
            self.in_bytes += record["in_bytes"]
            self.out_bytes += record["out_bytes"]
        elif record["status"] == SKIPPED:
            self.skipped += 1
        elif record["status"] == STOPPED:
            self.not_done += 1
        else:
            self.failed += 1
            self.failures.append((record["path"], record["message"]))


def _failure(path, message, out=""):
    record = dict.fromkeys(FIELDS, "")
    record.update(path=path, output=out, in_bytes=0, out_bytes=0, ratio=0.0, seconds=0.0,
                  status=FAILED, message=message, errno=0)
    return record


def _os_failure(path, error, out=""):
    return _failure(path, f"{error.strerror}: {error.filename or path}", out)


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
        self._folders = {}  # (st_dev, st_ino) of every folder walked: its path

    def _target(self, path, base):
        if self.out_dir is None:
            return files.output_path(path, self.decompress)
        relative = os.path.relpath(path, base)
        if relative.startswith(os.pardir + os.sep) or relative == os.pardir:
            return None
        return files.output_path(os.path.join(self.out_dir, relative), self.decompress)

    def add_file(self, path, base, status=None):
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
        if status is None:
            try:
                status = os.stat(path)
            except OSError as e:
                self.refused.append(_os_failure(path, e, out))
                return
        if not stat.S_ISREG(status.st_mode):
            # Never opened: a FIFO or a device could block or change state.
            self.refused.append(_failure(path, f"not a regular file ({files.kind_of(status.st_mode)})", out))
            return
        self._outputs[out] = path
        self.entries.append((path, out, status.st_size))

    def add_tree(self, top):
        """Walks `top` in name order. Symbolic links to folders are followed;
        a folder reached a second time (a link loop, or two links to it) is
        reported and not walked again."""
        top = os.path.abspath(top)
        stack = [top]
        while stack:
            folder = stack.pop()
            try:
                status = os.stat(folder)
                with os.scandir(folder) as listing:
                    entries = sorted(listing, key=lambda entry: entry.name)
            except OSError as e:
                self.refused.append(_os_failure(folder, e))
                continue
            key = (status.st_dev, status.st_ino)
            if key in self._folders:
                self.refused.append(_failure(folder, f"folder already walked as {self._folders[key]} "
                                                     "(a symbolic link loop or a second link): not walked again"))
                continue
            self._folders[key] = folder
            subfolders = []
            for entry in entries:
                try:
                    is_folder = entry.is_dir()
                except OSError:
                    is_folder = False
                if is_folder:
                    subfolders.append(entry.path)
                    continue
                if not files.is_input_name(entry.name, self.decompress):
                    continue
                try:
                    entry_status = entry.stat()
                except OSError as e:  # a dangling link, a file gone meanwhile
                    self.refused.append(_os_failure(entry.path, e))
                    continue
                self.add_file(entry.path, top, entry_status)
            stack.extend(reversed(subfolders))

    def add(self, path):
        try:
            is_folder = stat.S_ISDIR(os.stat(path).st_mode)
        except OSError as e:
            self.refused.append(_os_failure(os.path.abspath(path), e))
            return
        if is_folder:
            self.add_tree(path)
        else:
            self.add_file(path, self.root)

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


class Manifest:
    """The CSV of a job. Rows go to a temporary file beside it as files
    complete; it replaces the manifest only once the job has run (to the end
    or to a stop it reports), so a rerun that cannot start, or a killed
    client, leaves the previous manifest as it was."""

    def __init__(self, path):
        self.path = path
        directory, name = os.path.split(path)
        os.makedirs(directory, exist_ok=True)
        self.temp = os.path.join(directory, files._temp_name(name))
        fd = os.open(self.temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
        self._sheet = open(fd, "w", encoding="utf-8", newline="")
        self._writer = csv.writer(self._sheet, lineterminator="\n")
        self._writer.writerow(FIELDS)

    def write(self, records):
        for record in records:
            self._writer.writerow([files.escape_name(record[field]) if isinstance(record[field], str)
                                   else record[field] for field in FIELDS])
        self._sheet.flush()

    def commit(self):
        self._sheet.flush()
        os.fsync(self._sheet.fileno())
        self._sheet.close()
        os.replace(self.temp, self.path)

    def discard(self):
        with contextlib.suppress(OSError):
            self._sheet.close()
        with contextlib.suppress(OSError):
            os.unlink(self.temp)


def _check_manifest(path, plan):
    if plan.claims(path):
        raise ClusterError(f"the manifest {path} would replace a file of the job")
    try:
        mode = os.stat(path).st_mode
    except FileNotFoundError:
        return
    if not stat.S_ISREG(mode):
        raise ClusterError(f"the manifest {path} is not a regular file ({files.kind_of(mode)})")


def _duration(seconds):
    seconds = int(seconds)
    if seconds >= 3600:
        return f"{seconds // 3600}h{seconds % 3600 // 60:02d}m"
    return f"{seconds // 60}m{seconds % 60:02d}s"


class Progress:
    """Files, bytes, rate, errors and time left: one line kept up to date on
    a terminal, else a log line every `interval` seconds (and at the end)."""

    def __init__(self, stream, total_files, total_bytes, interval=DEFAULT_LOG_INTERVAL):
        self.stream = stream
        self.total_files, self.total_bytes = total_files, total_bytes
        self.tty = stream.isatty()
        self.interval = 0.2 if self.tty else interval
        self.files = self.bytes = self.errors = 0
        self.started = self.last = time.monotonic()

    def add(self, records, sizes):
        for record in records:
            self.files += 1
            self.bytes += sizes.get(record["path"], 0)
            self.errors += record["status"] == FAILED

    def line(self):
        elapsed = max(time.monotonic() - self.started, 1e-6)
        rate = self.bytes / elapsed
        text = (f"{self.files}/{self.total_files} files, {self.bytes / 1e6:.1f}/{self.total_bytes / 1e6:.1f} MB, "
                f"{rate / 1e6:.1f} MB/s, {self.errors} errors")
        if rate > 0 and self.files < self.total_files:
            text += f", {_duration(max(self.total_bytes - self.bytes, 0) / rate)} left"
        return text

    def tick(self, force=False):
        now = time.monotonic()
        if not force and now - self.last < self.interval:
            return
        self.last = now
        if self.tty:
            self.stream.write(f"\r{self.line()}\x1b[K")
        else:
            self.stream.write(f"tessary.cluster: {self.line()}\n")
        self.stream.flush()

    def close(self):
        self.tick(force=True)
        if self.tty:
            self.stream.write("\n")
            self.stream.flush()


class _Quiet:
    def add(self, records, sizes):
        pass

    def tick(self, force=False):
        pass

    def close(self):
        pass


# How long to wait for a nanny to bring its worker back after a death, to
# read in its log whether it ended the worker for memory.
NANNY_LOG_WAIT = 10.0


def _killed_for_memory(client, worker):
    # The nanny that ends a worker over its memory limit says so in its log.
    deadline = time.monotonic() + NANNY_LOG_WAIT
    while True:
        try:
            logs = client.get_worker_logs(nanny=True)
        except Exception:  # noqa: BLE001 - a cluster without nannies, or gone
            return False
        if any("memory budget" in text and worker in text
               for lines in logs.values() if isinstance(lines, (list, tuple)) for _, text in lines):
            return True
        if logs or time.monotonic() > deadline or client.status != "running":
            return False
        time.sleep(0.1)  # no worker is back yet


def _task_problem(client, future, result):
    """@return the message for a task that failed; `result`: what
    as_completed gave for it (an error's (type, value, traceback))."""
    if future.status != "error":
        return f"task {future.status}"
    error = result[1] if isinstance(result, tuple) else result
    if type(error).__name__ == "KilledWorker":
        # The scheduler gave up after several workers died on it.
        last = getattr(error, "last_worker", None)
        limit = getattr(last, "memory_limit", None)
        worker = getattr(last, "address", None)
        if worker and _killed_for_memory(client, worker):
            shown = f" of {limit / 1e6:.0f} MB" if limit else ""
            return (f"the worker coding this file was killed for going over its memory limit{shown}, "
                    "on every attempt (see --memory-limit)")
        shown = f" (memory limit per worker: {limit / 1e6:.0f} MB)" if limit else ""
        return f"worker processes died while coding this file, on every attempt{shown}"
    return f"task failed: {type(error).__name__}: {error}"


def _unfinished(path, out, size, cause, since, decompress):
    """The row of a file the job did not get to report. An output that got
    its name during this job is complete and verified (it is named only
    then): the file is done."""
    record = _failure(path, f"not done: {cause}", out)
    record.update(status=STOPPED, in_bytes=size)
    try:
        status = os.stat(out)
    except OSError:
        return record
    if stat.S_ISREG(status.st_mode) and status.st_ctime >= since:
        record.update(status=OK, out_bytes=status.st_size,
                      message="output written; its worker's report was lost when the job stopped")
        tsy, jpeg = (size, status.st_size) if decompress else (status.st_size, size)
        record["ratio"] = round(tsy * 100.0 / jpeg, 2) if jpeg else 0.0
    else:
        record["message"] += " (an output is already there; --resume checks it)"
    return record


class _Run:
    """The coding part of a job: tasks out, records in, stops noticed."""

    def __init__(self, client, job, entries, record, progress, worker_timeout):
        self.client = client
        self.job = job
        self.entries = entries
        self.sizes = {path: size for path, _, size in entries}
        self.record = record
        self.progress = progress
        self.worker_timeout = worker_timeout
        self.pending = {}
        self.reported = set()  # the inputs that have their row

    def _record(self, records):
        self.progress.add(records, self.sizes)
        self.record(records)
        self.reported.update(r["path"] for r in records)

    def go(self, batches):
        from distributed import as_completed

        _defer_signals.append(True)
        futures = self.client.map(files.process_batch, batches, job=self.job, pure=False)
        self.pending = {f.key: (f, batch) for f, batch in zip(futures, batches)}
        # Results are fetched in the background: a fetch that never ends (the
        # scheduler lost meanwhile) does not hold up this loop.
        self.completed = as_completed(futures, with_results=True, raise_errors=False)
        del futures
        no_workers_since, next_look = None, 0.0
        while not self.completed.is_empty():
            if _signalled:
                raise JobStopped(_signalled[0])
            ready = self.completed.next_batch(block=False)
            if not ready:
                time.sleep(POLL_SECONDS)
                self.progress.tick()
                if self.client.status != "running":
                    raise self._lost()
                if time.monotonic() >= next_look:  # (a question to the scheduler)
                    no_workers_since = self._check_workers(no_workers_since)
                    next_look = time.monotonic() + WORKER_LOOK_SECONDS
                continue
            for future, result in ready:
                self._done(future, result)
            self.progress.tick()

    def _lost(self):
        return JobStopped(f"lost the connection to the scheduler {self.client.scheduler.address}")

    def _check_workers(self, since):
        if self.client.scheduler_info().get("workers"):
            return None
        now = time.monotonic()
        if since is None:
            return now
        if now - since > self.worker_timeout:
            raise JobStopped(f"no worker left on the cluster for {self.worker_timeout:g} s "
                             "(see --worker-timeout)")
        return since

    def _done(self, future, result):
        _, batch = self.pending.pop(future.key)
        if future.status == "finished":
            records = result
            future.release()
            self._record(records)
            stop = next((r for r in records if r["errno"] in STOPPING_ERRORS), None)
            if stop is not None:
                raise JobStopped(f"the output file system refuses writes: {stop['message']}")
        elif future.status == "cancelled" and self.client.status != "running":
            raise self._lost()
        elif len(batch) > 1:
            # A worker died on this batch (or a task failed): try its files one by
            # one, so one bad file costs only itself.
            future.release()
            for pair in batch:
                single = self.client.submit(files.process_batch, [pair], job=self.job, pure=False)
                self.pending[single.key] = (single, [pair])
                self.completed.add(single)
        else:
            path, out = batch[0]
            records = [_failure(path, _task_problem(self.client, future, result), out)]
            future.release()
            self._record(records)

    def stop(self, cause, since):
        """Cancels what is left and records every file not reported yet."""
        futures = [f for f, _ in self.pending.values()]
        if futures and self.client.status == "running":
            with contextlib.suppress(Exception):
                self.client.cancel(futures)
        self.pending = {}
        self.record([_unfinished(path, out, size, cause, since, self.job.decompress)
                     for path, out, size in self.entries if path not in self.reported])


def _worker_versions(client):
    try:
        client.get_versions(check=True, packages=["tessary"])
    except ValueError as e:
        raise ClusterError(f"the workers do not run the same software as this machine:\n{e}") from None


def _wait_for_scheduler_file(path, timeout):
    # The scheduler may still be starting; Dask's client would wait for its
    # file forever.
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise ClusterError(f"no scheduler file {path} after {timeout:g} s")
        time.sleep(0.1)


# Connections on one machine never need long: when a worker dies just as its
# results are fetched, the scheduler waits this long before giving up on it.
LOCAL_CONNECT_TIMEOUT = "5s"


def _local_client(workers, memory_limit, threads_per_worker=1, dashboard=None, local_directory=None):
    """A cluster of this machine; use under dask.config.set(local_settings())."""
    from distributed import Client, LocalCluster

    n = workers or len(os.sched_getaffinity(0))
    # The job reports every file itself; Dask's own log lines (a worker's
    # heartbeat failing while the cluster shuts down) would only be noise.
    # Without a dashboard the scheduler still serves a few HTTP routes (health,
    # metrics), by default on port 8787: a free port then.
    quiet_http = {} if dashboard else {"dashboard_address": "127.0.0.1:0"}
    cluster = LocalCluster(n_workers=n, threads_per_worker=threads_per_worker, processes=True,
                           host="127.0.0.1", dashboard_address=dashboard, memory_limit=memory_limit,
                           silence_logs=logging.CRITICAL, scheduler_kwargs=quiet_http,
                           local_directory=local_directory)
    return Client(cluster), cluster


def _quiet_stderr(dask_worker=None):
    # In the local cluster's worker processes only: when the nanny ends a
    # worker (over its memory limit), Dask prints its own tracebacks, which
    # would bury the job's report; the job reports every file itself. Output
    # of the C level (fd 2) still shows.
    sys.stderr = open(os.devnull, "w")


def local_settings():
    return {"distributed.comm.timeouts.connect": LOCAL_CONNECT_TIMEOUT}


def _connect(stack, scheduler, scheduler_file, timeout):
    """A client of a running scheduler (--scheduler, --scheduler-file or
    DASK_SCHEDULER_ADDRESS), else None."""
    import dask
    from distributed import Client

    try:
        if scheduler:
            return stack.enter_context(Client(scheduler, timeout=timeout))
        if scheduler_file:
            _wait_for_scheduler_file(scheduler_file, timeout)
            return stack.enter_context(Client(scheduler_file=scheduler_file, timeout=timeout))
        address = dask.config.get("scheduler-address", None)
        if address:
            return stack.enter_context(Client(address, timeout=timeout))
    except (OSError, TimeoutError) as e:
        where = scheduler or scheduler_file or dask.config.get("scheduler-address", None)
        raise ClusterError(f"cannot reach the scheduler {where}: {e}") from None
    return None


def _listed(list_file):
    """The paths of a list, one a line: UTF-8, and any other bytes of a name
    kept as they are (the OS's own escaping)."""
    if list_file == "-":
        lines = io.TextIOWrapper(sys.stdin.buffer, encoding="utf-8", errors="surrogateescape")
    else:
        lines = open(list_file, encoding="utf-8", errors="surrogateescape")
    try:
        for line in lines:
            line = line.rstrip("\r\n")
            if line:
                yield line
    finally:
        if list_file == "-":
            lines.detach()  # standard input stays open
        else:
            lines.close()


@contextlib.contextmanager
def _dask_logs_quieted_on_demand():
    """Yields a function that quiets the client's own error logs until the
    end of the block: once the job has said why it stops, the tracebacks of a
    client reconnecting to a lost scheduler would only bury the message."""
    # (Errors inside Dask's coroutines are logged under the name of the
    # module that runs them: asyncio's.)
    names = ("distributed.client", "distributed.utils", "asyncio", "asyncio.events")
    loggers = [logging.getLogger(name) for name in names]
    levels = [logger.level for logger in loggers]
    try:
        yield lambda: [logger.setLevel(logging.CRITICAL) for logger in loggers]
    finally:
        for logger, level in zip(loggers, levels):
            logger.setLevel(level)


def run(paths=(), *, out=None, decompress=False, scheduler=None, client=None, workers=None,
        resume=False, overwrite=False, manifest=DEFAULT_MANIFEST, list_file=None, root=None,
        batch_bytes=None, max_input_bytes=Job.max_input_bytes, progress=False, fsync=True,
        memory_limit="auto", scheduler_file=None, wait_for_workers=1,
        worker_timeout=DEFAULT_WORKER_TIMEOUT, threads_per_worker=1, dashboard=None,
        log_interval=DEFAULT_LOG_INTERVAL, progress_stream=None, checksum=True):
    """Runs a job; see the module's help. `client`: a distributed.Client to use
    (else one for `scheduler`, `scheduler_file` or DASK_SCHEDULER_ADDRESS,
    else a new local cluster). Raises ClusterError when the job cannot start
    (the previous manifest is then kept as it was).
    @return the Summary; `stopped` names the cause of a job stopped early
    (the scheduler lost, the output disk full, an interrupt)."""
    started = time.perf_counter()
    since = time.time() - 1.0  # outputs named after this are this job's (see _unfinished)
    job = Job(decompress=decompress, resume=resume, overwrite=overwrite, fsync=fsync,
              max_input_bytes=max_input_bytes, checksum=checksum)
    summary = Summary(manifest=os.path.abspath(manifest))

    try:
        plan = Plan(decompress, out, root)
        for path in paths:
            plan.add(path)
        if list_file is not None:
            for line in _listed(list_file):
                plan.add(line)
        plan.drop_outputs_that_are_inputs()
        _check_manifest(summary.manifest, plan)
    except KeyboardInterrupt:
        raise ClusterError("interrupted before any file was coded") from None

    sheet = Manifest(summary.manifest)
    committed = False
    display = _Quiet()

    def record(records):
        try:
            sheet.write(records)
        except OSError as e:
            raise JobStopped(f"the manifest cannot be written: {e.strerror}: {sheet.temp}") from None
        for r in records:
            summary.add(r)

    try:
        with contextlib.ExitStack() as stack:
            quiet_dask = stack.enter_context(_dask_logs_quieted_on_demand())
            coding = None
            try:
                record(plan.refused)
                if plan.entries:
                    if client is None:
                        client = _connect(stack, scheduler, scheduler_file, worker_timeout)
                    if client is None:
                        import dask

                        stack.enter_context(dask.config.set(local_settings()))
                        count = min(workers or len(os.sched_getaffinity(0)), len(plan.entries))
                        # The workers' scratch space is the job's own: no other job's
                        # leftovers to clear (and talk about), nothing left behind.
                        scratch = stack.enter_context(
                            tempfile.TemporaryDirectory(prefix="tessary-cluster-", ignore_cleanup_errors=True))
                        client, local = _local_client(count, memory_limit, threads_per_worker, dashboard,
                                                      scratch)
                        stack.enter_context(local)
                        stack.enter_context(client)
                        client.register_worker_callbacks(_quiet_stderr)
                        wait_for_workers = count
                        if dashboard is not None and importlib.util.find_spec("bokeh") is None:
                            print("tessary.cluster: no dashboard: Dask's needs bokeh (Debian: python3-bokeh)",
                                  file=sys.stderr)
                        elif dashboard is not None:
                            print(f"tessary.cluster: dashboard at {client.dashboard_link}", file=sys.stderr)
                    try:
                        client.wait_for_workers(wait_for_workers, timeout=worker_timeout)
                    except TimeoutError:
                        raise ClusterError(
                            f"fewer than {wait_for_workers} worker(s) joined the scheduler "
                            f"{client.scheduler.address} within {worker_timeout:g} s "
                            "(see --wait-for-workers and --worker-timeout)") from None
                    _worker_versions(client)
                    threads = sum(client.nthreads().values()) or 1
                    size = batch_bytes or batch_size_for(plan.total_bytes, threads)
                    if progress:
                        display = Progress(progress_stream or sys.stderr, len(plan.entries),
                                           plan.total_bytes, log_interval)
                    coding = _Run(client, job, plan.entries, record, display, worker_timeout)
                    coding.go(make_batches(plan.entries, size))
            except (JobStopped, KeyboardInterrupt) as e:
                if coding is None:
                    if isinstance(e, KeyboardInterrupt):
                        raise ClusterError("interrupted before any file was coded") from None
                    raise ClusterError(str(e)) from None
                summary.stopped = str(e) if isinstance(e, JobStopped) else "interrupted"
                quiet_dask()
                try:
                    coding.stop(summary.stopped, since)
                except JobStopped as again:  # the manifest itself cannot be written
                    summary.stopped = f"{summary.stopped}; {again}"
            finally:
                _defer_signals.clear()
                display.close()
        if "the manifest cannot be written" not in summary.stopped:
            sheet.commit()
            committed = True
            summary.manifest_written = True
    finally:
        if not committed:
            sheet.discard()
    summary.seconds = time.perf_counter() - started
    return summary


def report(summary, stream=None, errors=None):
    stream = stream or sys.stdout
    errors = errors or sys.stderr
    show = files.escape_name
    if summary.failures:
        print(f"{len(summary.failures)} file(s) failed:", file=errors)
        for path, message in summary.failures:
            print(f"  {show(path)}: {show(message)}", file=errors)
    ratio = summary.out_bytes * 100.0 / summary.in_bytes if summary.in_bytes else 0.0
    speed = summary.in_bytes / 1e6 / summary.seconds if summary.seconds > 0 else 0.0
    not_done = f", {summary.not_done} not done" if summary.not_done else ""
    print(f"files: {summary.files} ({summary.ok} done, {summary.skipped} skipped, "
          f"{summary.failed} failed{not_done})", file=stream)
    print(f"bytes: {summary.in_bytes} in, {summary.out_bytes} out, ratio {ratio:.2f} %", file=stream)
    print(f"time: {summary.seconds:.2f} s, {speed:.2f} MB/s", file=stream)
    if summary.manifest_written:
        print(f"manifest: {show(summary.manifest)}", file=stream)
    else:
        print(f"manifest: not written, {show(summary.manifest)} is as it was", file=stream)
    if summary.stopped:
        print(f"tessary.cluster: stopped: {show(summary.stopped)}; run again with --resume to go on",
              file=errors)


EPILOG = f"""\
examples:
  python3 -m tessary.cluster photos/                   compress in place on a local cluster
  python3 -m tessary.cluster --out /srv/tsy /srv/jpeg  outputs under /srv/tsy, same relative paths
  python3 -m tessary.cluster --decompress --out back/ /srv/tsy
  python3 -m tessary.cluster --resume --out /srv/tsy /srv/jpeg   go on after a stop
  dask-scheduler --scheduler-file s.json & dask-worker --scheduler-file s.json --nthreads 1 &
  python3 -m tessary.cluster --scheduler-file s.json --wait-for-workers 4 --out /srv/tsy /srv/jpeg

names:
  Folders are searched for files named *.jpg, *.jpeg, *.jpe, *.jfif (any case;
  *.tsy with --decompress). NAME becomes NAME.tsy (photo.JPG -> photo.JPG.tsy)
  and NAME.tsy comes back as NAME, with the input's permissions and times.
  Files without those extensions can be named or listed. Symbolic links to
  folders are followed; a folder reached twice is reported and walked once.
  FIFOs, devices and sockets are reported, never opened.

manifest (CSV, UTF-8, LF line ends), one row per file:
  path, output   the input and the output
  in_bytes, out_bytes, ratio   sizes; ratio: TSY size in percent of the JPEG size
  seconds        time spent on the file
  status         ok, skipped (--resume: existing output verified and kept),
                 failed, stopped (not done: the job stopped before it)
  message        what happened
  In path, output and message, bytes of a name that are not UTF-8 are
  written as \\xHH and a backslash as \\\\. The manifest replaces the
  previous one only once the job has run.

exit status:
  {EXIT_OK}  every file done (or skipped)
  {EXIT_FAILED_FILES}  some files failed (listed on standard error and in the manifest)
  {EXIT_STOPPED}  the job stopped (no workers, the scheduler lost, the output disk full,
     Ctrl-C or SIGTERM) or could not start, or the arguments are wrong; the cause
     is printed once, and --resume goes on from there
"""


def parse_arguments(argv):
    from . import __version__

    p = argparse.ArgumentParser(
        prog="python -m tessary.cluster", formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Recompress JPEG files to TSY (or back) on a Dask cluster, every result verified "
                    "and written atomically.", epilog=EPILOG)
    p.add_argument("paths", nargs="*", help="folders (searched recursively) and files")
    p.add_argument("--version", action="version", version=f"tessary {__version__}")
    where = p.add_argument_group("the cluster")
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="address of a running Dask scheduler (default: DASK_SCHEDULER_ADDRESS, "
                            "else a local cluster)")
    where.add_argument("--scheduler-file", metavar="FILE",
                       help="the scheduler file of a running Dask scheduler")
    where.add_argument("--wait-for-workers", type=int, default=1, metavar="N",
                       help="start once N workers have joined (default: %(default)s)")
    where.add_argument("--worker-timeout", type=float, default=DEFAULT_WORKER_TIMEOUT, metavar="SECONDS",
                       help="give up when the scheduler cannot be reached, the workers have not joined "
                            "or no worker is left for this long (default: %(default)g)")
    where.add_argument("--workers", type=int, metavar="N",
                       help="local cluster only: worker processes (default: one per core)")
    where.add_argument("--threads-per-worker", type=int, default=1, metavar="N",
                       help="local cluster only: threads per worker process (default: %(default)s)")
    where.add_argument("--memory-limit", default="auto", metavar="BYTES",
                       help="local cluster only: memory limit per worker (default: auto)")
    where.add_argument("--dashboard", nargs="?", const="127.0.0.1:8787", metavar="ADDRESS",
                       help="local cluster only: serve Dask's dashboard (default address: %(const)s)")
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
    p.add_argument("--no-progress", action="store_true",
                   help="no progress line (on a terminal) or progress log lines (otherwise)")
    p.add_argument("--log-interval", type=float, default=DEFAULT_LOG_INTERVAL, metavar="SECONDS",
                   help="when not on a terminal: a progress line this often (default: %(default)g)")
    p.add_argument("--no-checksum", action="store_true",
                   help="TSY outputs without the checksum block (by default each carries one, so that "
                        "a damaged file is refused when it is decompressed, never restored wrong)")
    p.add_argument("--no-fsync", action="store_true",
                   help="do not wait for each output to reach the disk before naming it")
    args = p.parse_args(argv)
    if not args.paths and args.list_file is None:
        p.error("name at least one folder or file (or --from-list)")
    for name in ("workers", "wait_for_workers", "threads_per_worker"):
        value = getattr(args, name)
        if value is not None and value < 1:
            p.error(f"--{name.replace('_', '-')} must be at least 1")
    if args.worker_timeout <= 0:
        p.error("--worker-timeout must be above 0")
    if args.scheduler and args.scheduler_file:
        p.error("give --scheduler or --scheduler-file, not both")
    return args


# While files are coded, Ctrl-C and SIGTERM only ask the job to stop (the
# loop notices within POLL_SECONDS), so no row is cut in half; before that,
# or a second time, they interrupt at once.
_signalled = []
_defer_signals = []
_SIGNAL_CAUSES = {signal.SIGINT: "interrupted (Ctrl-C)", signal.SIGTERM: "terminated (SIGTERM)"}


def _on_signal(signum, frame):
    if _defer_signals and not _signalled:
        _signalled.append(_SIGNAL_CAUSES[signum])
        return
    raise KeyboardInterrupt


def main(argv=None):
    args = parse_arguments(argv)
    # The job reports every failure itself; what asyncio logs of Dask's
    # futures (a nanny's timeout while a killed worker is replaced, found
    # when the future is collected, even at exit) would only bury it.
    logging.getLogger("asyncio").setLevel(logging.CRITICAL)
    previous = {number: signal.signal(number, _on_signal) for number in _SIGNAL_CAUSES}
    try:
        summary = run(args.paths, out=args.out, decompress=args.decompress, scheduler=args.scheduler,
                      workers=args.workers, resume=args.resume, overwrite=args.overwrite,
                      manifest=args.manifest, list_file=args.list_file, root=args.root,
                      batch_bytes=args.batch_bytes, max_input_bytes=args.max_file_bytes,
                      progress=not args.no_progress, fsync=not args.no_fsync,
                      memory_limit=args.memory_limit, scheduler_file=args.scheduler_file,
                      wait_for_workers=args.wait_for_workers, worker_timeout=args.worker_timeout,
                      threads_per_worker=args.threads_per_worker, dashboard=args.dashboard,
                      log_interval=args.log_interval, checksum=not args.no_checksum)
    except (ClusterError, OSError) as e:
        print(f"tessary.cluster: {files.escape_name(str(e))}", file=sys.stderr)
        return EXIT_STOPPED
    finally:
        _defer_signals.clear()
        _signalled.clear()
        for number, handler in previous.items():
            signal.signal(number, handler)
    report(summary)
    if summary.stopped:
        return EXIT_STOPPED
    return EXIT_FAILED_FILES if summary.failed else EXIT_OK


if __name__ == "__main__":
    sys.exit(main())
