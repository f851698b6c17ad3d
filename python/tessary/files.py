"""Recompressing files on disk, one at a time: verified before anything is
written, written atomically, inputs never touched.

These are the tasks of `python -m tessary.cluster`; they work without Dask too:

    from tessary.files import Job, process_file
    record = process_file("photo.jpg", "photo.tsy", Job())
"""

import dataclasses
import errno
import os
import re
import secrets
import stat
import time

from . import Error, compress, decompress

JPEG_SUFFIXES = (".jpg", ".jpeg", ".jpe", ".jfif")
TSY_SUFFIX = ".tsy"
TEMP_SUFFIX = ".tessary-tmp"

# The columns of a record, in manifest order. ratio: TSY size in percent of
# the JPEG size, in both directions (as the command line prints it).
FIELDS = ("path", "output", "in_bytes", "out_bytes", "ratio", "seconds", "status", "message")
# A record also holds `errno`: the OS error number of a failure, else 0 (not
# a manifest column).
RECORD_FIELDS = FIELDS + ("errno",)

OK = "ok"            # written (or an identical output was already there)
SKIPPED = "skipped"  # --resume: the existing output was checked and kept
FAILED = "failed"
STOPPED = "stopped"  # the job stopped before this file was done

# Failures of the output's file system that every further file would meet
# too: the job stops at the first one.
STOPPING_ERRORS = frozenset({errno.ENOSPC, errno.EDQUOT, errno.EROFS})


@dataclasses.dataclass(frozen=True)
class Job:
    """What every file of a job shares."""

    decompress: bool = False  # TSY in, JPEG out
    resume: bool = False      # keep an existing output that passes the reverse run
    overwrite: bool = False   # replace an existing output that differs
    fsync: bool = True        # data on disk before the output gets its name
    max_input_bytes: int = 1 << 30  # larger inputs are refused before being read
    checksum: bool = True     # TSY outputs carry a checksum block, so damage is found later


class VerificationError(Exception):
    pass


def output_path(path, decompress=False):
    """photo.JPG -> photo.JPG.tsy and back: the TSY name keeps the whole
    original name, so every name comes back as it was and two inputs never
    share an output. A TSY file named otherwise (photo.bin) gets photo.jpg."""
    if not decompress:
        return path + TSY_SUFFIX
    if path.lower().endswith(TSY_SUFFIX) and os.path.basename(path).lower() != TSY_SUFFIX:
        return path[:-len(TSY_SUFFIX)]
    return os.path.splitext(path)[0] + ".jpg"


def escape_name(text):
    """A path (or a message holding one) as UTF-8 text without loss: bytes
    that are not UTF-8 become \\xHH and a backslash becomes two."""
    raw = os.fsencode(text).replace(b"\\", b"\\\\")
    return raw.decode("utf-8", "backslashreplace")


_ESCAPE = re.compile(r"\\(\\|x[0-9a-fA-F]{2})")


def unescape_name(text):
    """The reverse of escape_name: the path as the OS gives it."""
    last, raw = 0, bytearray()
    for match in _ESCAPE.finditer(text):
        raw += text[last:match.start()].encode("utf-8")
        code = match.group(1)
        raw += b"\\" if code == "\\" else bytes([int(code[1:], 16)])
        last = match.end()
    raw += text[last:].encode("utf-8")
    return os.fsdecode(bytes(raw))


def is_input_name(name, decompress=False):
    lower = name.lower()
    return lower.endswith(TSY_SUFFIX) if decompress else lower.endswith(JPEG_SUFFIXES)


def compress_options(job):
    """The keywords of every compress() call of a job, in one place."""
    return {"checksum": job.checksum}


def forward(data, job):
    """Codes one file and proves the result by the reverse run.
    @return the output bytes."""
    if job.decompress:
        # Compressing the JPEG again must give this very TSY file (with its
        # settings, if it stores any): the library's own reverse run.
        return decompress(data, verify=True)
    tsy = compress(data, **compress_options(job))
    if decompress(tsy) != data:
        raise VerificationError("verification failed: the result does not decompress to the input")
    return tsy


def matches(data, existing, job):
    """@return true when `existing` is a complete, correct output for `data`."""
    if job.decompress:
        return decompress(data) == existing
    return decompress(existing) == data


class NotRegularError(OSError):
    pass


_KINDS = ((stat.S_ISDIR, "a folder"), (stat.S_ISFIFO, "a FIFO"), (stat.S_ISSOCK, "a socket"),
          (stat.S_ISCHR, "a character device"), (stat.S_ISBLK, "a block device"))


def kind_of(mode):
    """@return what a file of this st_mode is, for messages ("a FIFO")."""
    for test, name in _KINDS:
        if test(mode):
            return name
    return "not a regular file"


def not_regular(path, mode):
    return NotRegularError(errno.EINVAL, f"not a regular file ({kind_of(mode)})", path)


def read_regular(path, limit=None):
    """Reads a whole regular file without ever blocking on a FIFO or a
    device: those are refused before they are opened, and the open itself
    does not wait (O_NONBLOCK) should one take the name meanwhile.
    @return (data, os.stat_result); raises FileNotFoundError if there is none."""
    mode = os.stat(path).st_mode
    if not stat.S_ISREG(mode):
        raise not_regular(path, mode)
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    try:
        status = os.fstat(fd)
        if not stat.S_ISREG(status.st_mode):
            raise not_regular(path, status.st_mode)
        if limit is not None and status.st_size > limit:
            raise ValueError(f"{status.st_size} bytes: larger than the limit of {limit} bytes")
        chunks, left = [], status.st_size
        while left > 0:
            chunk = os.read(fd, left)
            if not chunk:
                raise OSError(errno.EIO, "the file got shorter while it was read", path)
            chunks.append(chunk)
            left -= len(chunk)
        data = chunks[0] if len(chunks) == 1 else b"".join(chunks)
        return data, status
    finally:
        os.close(fd)


def _read_existing(path):
    try:
        return read_regular(path)[0]
    except FileNotFoundError:
        return None


def _write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def _link_unnamed(directory_fd, fd, name):
    # An unnamed file gets its name only once complete: linkat through /proc.
    os.link(f"/proc/self/fd/{fd}", name, src_dir_fd=directory_fd, dst_dir_fd=directory_fd,
            follow_symlinks=True)


def _temp_name(name):
    return f".{name}.{secrets.token_hex(6)}{TEMP_SUFFIX}"


def _take_on(fd, like):
    # Best effort, as the command line does: a file system without modes or
    # times loses nothing else.
    if like is None:
        return
    try:
        os.fchmod(fd, stat.S_IMODE(like.st_mode) & 0o777)
    except OSError:
        pass
    try:
        os.utime(fd, ns=(like.st_atime_ns, like.st_mtime_ns))
    except OSError:
        pass


def write_atomic(path, data, replace=False, sync=True, like=None):
    """Writes `data` so that `path` either does not change or holds all of it.

    The data goes into an unnamed file (O_TMPFILE) that is linked under its
    name when complete, so a process killed on the way leaves nothing behind.
    Where the file system cannot do that, a hidden temporary name is used and
    renamed. Without `replace`, an existing `path` raises FileExistsError and
    stays as it is, even if it appears while we write. `like`: an
    os.stat_result whose permissions and times the file takes.
    """
    directory, name = os.path.split(os.path.abspath(path))
    os.makedirs(directory, exist_ok=True)
    dfd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        try:
            fd = os.open(".", os.O_TMPFILE | os.O_WRONLY | os.O_CLOEXEC, 0o666, dir_fd=dfd)
        except (AttributeError, OSError):
            fd = None
        if fd is not None:
            try:
                _write_all(fd, data)
                _take_on(fd, like)
                if sync:
                    os.fsync(fd)
                if not replace:
                    try:
                        _link_unnamed(dfd, fd, name)
                        return
                    except FileExistsError:
                        raise
                    except OSError:
                        pass  # no /proc, or links refused: the named way below
                else:
                    temp = _temp_name(name)
                    try:
                        _link_unnamed(dfd, fd, temp)
                    except OSError:
                        pass
                    else:
                        _rename(dfd, temp, name)
                        return
            finally:
                os.close(fd)
        _write_named(dfd, name, data, replace, sync, like)
    finally:
        os.close(dfd)


def _rename(dfd, temp, name):
    try:
        os.replace(temp, name, src_dir_fd=dfd, dst_dir_fd=dfd)
    except BaseException:
        _unlink_quietly(dfd, temp)
        raise


def _unlink_quietly(dfd, name):
    try:
        os.unlink(name, dir_fd=dfd)
    except OSError:
        pass


def _exists(dfd, name):
    try:
        os.stat(name, dir_fd=dfd, follow_symlinks=False)
        return True
    except FileNotFoundError:
        return False


def _write_named(dfd, name, data, replace, sync, like):
    temp = _temp_name(name)
    fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666, dir_fd=dfd)
    try:
        try:
            _write_all(fd, data)
            _take_on(fd, like)
            if sync:
                os.fsync(fd)
        finally:
            os.close(fd)
        if replace:
            _rename(dfd, temp, name)
            return
        try:
            os.link(temp, name, src_dir_fd=dfd, dst_dir_fd=dfd, follow_symlinks=False)
        except FileExistsError:
            raise
        except OSError as e:
            if e.errno not in (errno.EPERM, errno.EOPNOTSUPP, errno.EMLINK, errno.ENOSYS):
                raise
            # No hard links here: a rename, after a last look for the name.
            if _exists(dfd, name):
                raise FileExistsError(errno.EEXIST, os.strerror(errno.EEXIST), name) from None
            _rename(dfd, temp, name)
            return
        _unlink_quietly(dfd, temp)
    except BaseException:
        _unlink_quietly(dfd, temp)
        raise


def _ratio(tsy_bytes, jpeg_bytes):
    return round(tsy_bytes * 100.0 / jpeg_bytes, 2) if jpeg_bytes else 0.0


def _message(error):
    if isinstance(error, OSError):
        text = error.strerror or str(error)
        return f"{text}: {error.filename}" if error.filename else text
    if isinstance(error, MemoryError):
        return "out of memory error"
    return str(error)


def _same_file(a, b):
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def process_file(path, out, job=Job()):
    """Codes the file `path` into `out`, unless `out` already holds the result.
    The output takes the input's permissions and times.

    @return the file's record: a dict with the keys of RECORD_FIELDS. Never
    raises for a problem of the file; the record says what happened.
    """
    start = time.perf_counter()
    record = dict.fromkeys(FIELDS, "")
    record.update(path=path, output=out, in_bytes=0, out_bytes=0, ratio=0.0, status=FAILED, errno=0)
    try:
        if os.path.abspath(path) == os.path.abspath(out) or _same_file(path, out):
            raise ValueError("the output would replace the input")
        data, status = read_regular(path, job.max_input_bytes)
        record["in_bytes"] = len(data)
        existing = _read_existing(out)

        if job.resume and existing is not None:
            try:
                kept = matches(data, existing, job)
            except Error:
                kept = False
            if kept:
                record.update(status=SKIPPED, out_bytes=len(existing),
                              message="existing output verified")
                return record

        result = forward(data, job)
        record["out_bytes"] = len(result)
        if existing is not None and existing == result:
            record.update(status=OK, message="identical output already present")
            return record
        if existing is not None and not job.overwrite:
            raise FileExistsError(errno.EEXIST, "output exists and differs; not replaced", out)
        try:
            write_atomic(out, result, replace=job.overwrite, sync=job.fsync, like=status)
        except FileExistsError:
            # Someone (an earlier attempt of this very task?) got there first.
            if _read_existing(out) != result:
                raise FileExistsError(errno.EEXIST, "output exists and differs; not replaced",
                                      out) from None
            record["message"] = "identical output already present"
        record["status"] = OK
        return record
    except (Error, VerificationError, OSError, ValueError, MemoryError) as e:
        code = (e.errno or 0) if isinstance(e, OSError) else 0
        record.update(status=FAILED, message=_message(e), out_bytes=0, errno=code)
        if code in STOPPING_ERRORS and not e.filename:
            record["message"] = f"{record['message']}: {out}"
        return record
    finally:
        tsy, jpeg = record["in_bytes"], record["out_bytes"]
        if not job.decompress:
            tsy, jpeg = jpeg, tsy
        record["ratio"] = _ratio(tsy, jpeg) if record["status"] != FAILED else 0.0
        record["seconds"] = round(time.perf_counter() - start, 4)


def process_batch(pairs, job=Job()):
    """Codes (input, output) pairs one after another, so a task never holds
    more than one file's data. A failure that every further file would meet
    too (the output disk full) ends the batch there.
    @return the records of the files done, in order."""
    records = []
    for path, out in pairs:
        records.append(process_file(path, out, job))
        if records[-1]["errno"] in STOPPING_ERRORS:
            break
    return records
