#!/usr/bin/python3
"""Fault injection on the real program: every case runs the built executable
in a scratch folder and checks that no file is ever lost or left half
written, whatever happens to it (signals, closed or full outputs, FIFOs,
symbolic links, concurrent runs, truncated inputs).

    faults.py --exe build/tessary --fixtures tests/fixtures CASE
"""

import argparse
import hashlib
import os
import pty
import random
import resource
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import time

EXE = None
FIXTURES = None
SAMPLE = None
TIMEOUT = 60
TEMP_SUFFIX = ".tessary-tmp"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# ---------------------------------------------------------------- helpers


def run(args, cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs):
    return subprocess.run([EXE] + args, cwd=cwd, stdin=stdin, stdout=stdout, stderr=stderr,
                          timeout=TIMEOUT, **kwargs)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def digest(data):
    return hashlib.sha256(data).hexdigest()


def temp_files(folder):
    found = []
    for root, _, names in os.walk(folder):
        found += [os.path.join(root, n) for n in names if n.endswith(TEMP_SUFFIX)]
    return found


def check_no_temp_files(folder):
    left = temp_files(folder)
    check(not left, "temporary files left behind: %s" % left)


def variant(data, tag):
    """A different JPEG of the same picture: bytes after EOI are kept."""
    return data + b"tail" + str(tag).encode()


def compress_reference(folder, name, data):
    """@return the TSY bytes the program makes of `data`."""
    work = os.path.join(folder, "ref-" + name)
    os.mkdir(work)
    write(os.path.join(work, "in.jpg"), data)
    result = run(["-np", "-v0", "in.jpg"], work)
    check(result.returncode == 0, "reference compression failed: %r" % result.stdout)
    tsy = read(os.path.join(work, "in.tsy"))
    shutil.rmtree(work)
    return tsy


def make_large_jpeg(path, seed, width=2000, height=1500):
    subprocess.run(["convert", "-seed", str(seed), "-size", "%dx%d" % (width, height), "gradient:red-blue",
                    "-attenuate", "0.4", "+noise", "Gaussian", "-quality", "90", path], check=True,
                   timeout=TIMEOUT)


# ------------------------------------------------------------------ cases


def case_closed_standard_streams(d):
    """1: a closed descriptor 0, 1 or 2 never becomes an output file."""
    write(os.path.join(d, "x.jpg"), SAMPLE)
    expected = compress_reference(d, "x", SAMPLE)
    for closed in ([1], [0, 1, 2], [2]):
        def close_them(fds=closed):
            for fd in fds:
                os.close(fd)
        result = subprocess.run([EXE, "-np", "-v0", "x.jpg"], cwd=d, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=close_them,
                                timeout=TIMEOUT)
        check(result.returncode == 0, "closed %s: exit status %d" % (closed, result.returncode))
        check(read(os.path.join(d, "x.tsy")) == expected, "closed %s: x.tsy is not the compressed file" % closed)
        os.remove(os.path.join(d, "x.tsy"))
    # A result meant for a closed standard output cannot be delivered.
    with open(os.path.join(d, "x.jpg"), "rb") as source:
        result = subprocess.run([EXE, "-np", "-v0", "-"], cwd=d, stdin=source, stderr=subprocess.PIPE,
                                preexec_fn=lambda: os.close(1), timeout=TIMEOUT)
    check(result.returncode == 1, "closed stdout with -: exit status %d" % result.returncode)
    check(b"unable to write bytes to STDOUT" in result.stderr, result.stderr.decode(errors="replace"))
    check_no_temp_files(d)


def try_mount_tmpfs(folder, size):
    os.makedirs(folder)
    try:
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s" % size, "tmpfs", folder],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except FileNotFoundError:
        print("note: no mount program here (Debian: apt-get install mount)")
        return False
    return result.returncode == 0


def fill(folder):
    """Fills the file system of `folder` to the last byte."""
    with open(os.path.join(folder, "filler"), "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"\0" * 4096)
                f.flush()
        except OSError:
            pass
        try:
            while True:
                f.write(b"\0")
                f.flush()
        except OSError:
            pass


def case_standard_output_errors(d):
    """2: a failed write to standard output fails the file (exit status 1)."""
    write(os.path.join(d, "a.jpg"), SAMPLE)
    with open(os.path.join(d, "a.jpg"), "rb") as source, open("/dev/full", "wb") as full:
        result = run(["-np", "-"], d, stdin=source, stdout=full)
    check(result.returncode == 1, "/dev/full: exit status %d" % result.returncode)
    check(b"STDIN (FileWriter: unable to write bytes to STDOUT" in result.stderr, result.stderr.decode())
    # A reader that has gone: SIGPIPE ends the program, nothing is left behind.
    reader, writer = os.pipe()
    os.close(reader)
    with open(os.path.join(d, "a.jpg"), "rb") as source:
        result = run(["-np", "-v0", "-"], d, stdin=source, stdout=writer)
    os.close(writer)
    check(result.returncode == -signal.SIGPIPE, "closed pipe: exit status %d" % result.returncode)
    small = os.path.join(d, "small")
    if not try_mount_tmpfs(small, "64k"):
        print("note: cannot mount a tmpfs here; full file systems tested with /dev/full only")
        return
    try:
        write(os.path.join(small, "a.jpg"), SAMPLE)
        write(os.path.join(small, "old.tsy"), b"old")
        os.symlink("a.jpg", os.path.join(small, "old.jpg"))
        fill(small)
        # Standard output on the full file system.
        with open(os.path.join(small, "a.jpg"), "rb") as source, open(os.path.join(small, "filler"), "ab") as out:
            result = run(["-np", "-"], small, stdin=source, stdout=out)
        check(result.returncode == 1, "full tmpfs behind stdout: exit status %d" % result.returncode)
        # An output file on the full file system; -o keeps the old one.
        for args, name in ((["-np", "-v0", "a.jpg"], "a.tsy"), (["-np", "-v0", "-o", "old.jpg"], "old.tsy")):
            result = run(args, small)
            check(result.returncode == 1, "full tmpfs, %s: exit status %d" % (args, result.returncode))
            check(b"No space left on device" in result.stdout or b"Unable to open" in result.stdout,
                  result.stdout.decode())
        check(not os.path.exists(os.path.join(small, "a.tsy")), "a partial a.tsy exists")
        check(read(os.path.join(small, "old.tsy")) == b"old", "-o lost the old output")
        check_no_temp_files(small)
    finally:
        subprocess.run(["umount", small])


def no_core_dumps():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def unnamed_files_allowed(folder):
    """@return true when the file system of `folder` makes files without a name."""
    try:
        os.close(os.open(folder, os.O_TMPFILE | os.O_WRONLY, 0o600))
        return True
    except (OSError, AttributeError):
        return False


def kill_at_random_moments(d, names, extra, signals, expected, rounds, killed_leaves_nothing=False):
    """Runs the program on `names`, sends a signal after a random delay and
    checks every output name: absent, complete, or the old file. With
    killed_leaves_nothing, even SIGKILL must leave no temporary file."""
    for _, output in names_and_outputs(names):  # an earlier call's old files
        if os.path.lexists(os.path.join(d, output)):
            os.remove(os.path.join(d, output))
    start = time.time()
    result = run(["-np", "-v0"] + extra + names, d)
    check(result.returncode == 0, "undisturbed run failed: %r" % result.stdout)
    duration = time.time() - start
    for _, output in names_and_outputs(names):
        os.remove(os.path.join(d, output))
    olds = {}
    if "-o" in extra:
        for _, output in names_and_outputs(names):
            olds[output] = b"old " + output.encode()
    rng = random.Random(sum(map(ord, "".join(names))) + len(extra))
    for r in range(rounds):
        for output, data in olds.items():
            write(os.path.join(d, output), data)
        sig = signals[r % len(signals)]
        process = subprocess.Popen([EXE, "-np", "-v0"] + extra + names, cwd=d, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=no_core_dumps)
        time.sleep(rng.uniform(0.0, duration * 1.1))
        process.send_signal(sig)
        status = process.wait(timeout=TIMEOUT)
        check(status in (0, -sig), "signal %d: exit status %d" % (sig, status))
        for name, output in names_and_outputs(names):
            path = os.path.join(d, output)
            if not os.path.lexists(path):
                check(output not in olds, "signal %d: -o lost the old %s" % (sig, output))
                continue
            data = read(path)
            check(data == expected[name] or data == olds.get(output),
                  "signal %d after %s: %s is neither complete nor the old file" % (sig, name, output))
            if output not in olds:
                os.remove(path)
        if sig != signal.SIGKILL or killed_leaves_nothing:
            check_no_temp_files(d)
        for left in temp_files(d):
            os.remove(left)


def names_and_outputs(names):
    return [(n, n[:-4] + ".tsy") for n in names]


def case_signals(d):
    """3: a terminating signal at any moment leaves no partial file under a
    final name, removes the temporary file and keeps the old output."""
    names = []
    expected = {}
    for i in range(2):
        name = "big%d.jpg" % i
        make_large_jpeg(os.path.join(d, name), i + 1)
        names.append(name)
    for i in range(6):
        name = "small%d.jpg" % i
        write(os.path.join(d, name), variant(SAMPLE, i))
        names.append(name)
    for name in names:
        expected[name] = compress_reference(d, name, read(os.path.join(d, name)))
    catchable = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE, signal.SIGQUIT]
    kill_at_random_moments(d, names, [], catchable, expected, 8)
    kill_at_random_moments(d, names, ["-o"], catchable, expected, 8)
    kill_at_random_moments(d, names, ["-o", "-j3"], catchable, expected, 8)
    kill_at_random_moments(d, names, ["-j3"], catchable, expected, 8)  # temporary files made by the workers
    kill_at_random_moments(d, names, ["-o", "-j2"], [signal.SIGKILL], expected, 3)
    # Temporary files without a name vanish with the process, however it ends.
    if unnamed_files_allowed(d):
        kill_at_random_moments(d, names, ["-j2"], [signal.SIGKILL], expected, 6, killed_leaves_nothing=True)
    else:
        print("note: no unnamed files on this file system; SIGKILL may leave temporary files here")
    # Beyond the file size limit the write fails with a message (no SIGXFSZ).
    limited = os.path.join(d, "limited")
    os.mkdir(limited)
    write(os.path.join(limited, "new.jpg"), SAMPLE)
    write(os.path.join(limited, "old.jpg"), SAMPLE)
    write(os.path.join(limited, "old.tsy"), b"old")

    def small_files():
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
    for extra, stem in (([], "new"), (["-o"], "old")):
        result = run(["-np", "-v0"] + extra + [stem + ".jpg"], limited, preexec_fn=small_files)
        check(result.returncode == 1, "file size limit, %s: exit status %d" % (extra, result.returncode))
        check(b"unable to write bytes to %s.tsy (File too large)" % stem.encode() in result.stdout,
              result.stdout.decode())
    check(not os.path.exists(os.path.join(limited, "new.tsy")), "a partial new.tsy exists")
    check(read(os.path.join(limited, "old.tsy")) == b"old", "-o lost the old output")
    check_no_temp_files(d)


def case_overwrite_and_links(d):
    """4: with -o a failing input never destroys the old output, and a
    symbolic link at the output name is replaced, never written through."""
    good_tsy = compress_reference(d, "x", SAMPLE)
    damaged = SAMPLE[:len(SAMPLE) // 2]

    def fresh(entries):
        for name in os.listdir(d):
            path = os.path.join(d, name)
            if os.path.islink(path) or os.path.isfile(path):
                os.remove(path)
        for name, value in entries.items():
            if isinstance(value, str):
                os.symlink(value, os.path.join(d, name))
            else:
                write(os.path.join(d, name), value)

    # A truncated x.tsy with -o fails and keeps the good x.jpg.
    fresh({"x.tsy": good_tsy[:len(good_tsy) // 2], "x.jpg": SAMPLE})
    result = run(["-np", "-v0", "-o", "x.tsy"], d)
    check(result.returncode == 1, "truncated tsy: exit status %d" % result.returncode)
    check(read(os.path.join(d, "x.jpg")) == SAMPLE, "the good x.jpg was lost")
    # A damaged x.jpg with -o and a link x.tsy -> victim.
    fresh({"x.jpg": damaged, "victim": b"victim", "x.tsy": "victim"})
    result = run(["-np", "-v0", "-o", "x.jpg"], d)
    check(result.returncode == 1, "damaged jpg: exit status %d" % result.returncode)
    check(read(os.path.join(d, "victim")) == b"victim", "the link's target was written")
    check(os.path.islink(os.path.join(d, "x.tsy")), "the link was removed")
    # A good x.jpg with -o replaces the link, not its target.
    fresh({"x.jpg": SAMPLE, "victim": b"victim", "x.tsy": "victim"})
    result = run(["-np", "-v0", "-o", "x.jpg"], d)
    check(result.returncode == 0, "good jpg: exit status %d" % result.returncode)
    check(read(os.path.join(d, "victim")) == b"victim", "written through the link")
    check(not os.path.islink(os.path.join(d, "x.tsy")), "the link is still there")
    check(read(os.path.join(d, "x.tsy")) == good_tsy, "x.tsy is not the compressed file")
    # A dangling link is replaced; its target is not created.
    fresh({"x.jpg": SAMPLE, "x.tsy": "nowhere"})
    result = run(["-np", "-v0", "-o", "x.jpg"], d)
    check(result.returncode == 0, "dangling link: exit status %d" % result.returncode)
    check(not os.path.lexists(os.path.join(d, "nowhere")), "the dangling link's target was created")
    check(read(os.path.join(d, "x.tsy")) == good_tsy, "x.tsy is not the compressed file")
    # Without -o a link at the output name is left alone.
    fresh({"x.jpg": SAMPLE, "x.tsy": "nowhere"})
    result = run(["-np", "-v0", "x.jpg"], d)
    check(result.returncode == 0 and os.path.islink(os.path.join(d, "x.tsy")), "the link was replaced")
    check(read(os.path.join(d, "x_.tsy")) == good_tsy, "x_.tsy is not the compressed file")
    check_no_temp_files(d)


def case_fifos_and_devices(d):
    """5: a FIFO or device as input, or a FIFO at an output name, is reported
    at once and the batch goes on; a folder named is walked (an empty one
    adds no file)."""
    os.mkfifo(os.path.join(d, "fifo.jpg"))
    write(os.path.join(d, "good.jpg"), SAMPLE)
    os.mkfifo(os.path.join(d, "good.tsy"))
    os.mkdir(os.path.join(d, "folder.jpg"))
    result = run(["-np", "-v0", "fifo.jpg", "/dev/zero", "folder.jpg", "good.jpg"], d)
    out = result.stdout.decode()
    for name in ("fifo.jpg", "/dev/zero"):
        check(" FileReader: unable to read bytes from %s\n" % name in out, out)
    check('"folder.jpg"' not in out and "-> 3 file(s) processed, 2 error(s)" in out, out)
    check(result.returncode == 1, "exit status %d" % result.returncode)
    check(stat.S_ISFIFO(os.lstat(os.path.join(d, "good.tsy")).st_mode), "the FIFO at the output name was replaced")
    check(os.path.isfile(os.path.join(d, "good_.tsy")), "good.jpg was not compressed beside the FIFO")
    # With -o the FIFO at the output name cannot be overwritten.
    result = run(["-np", "-v0", "-o", "good.jpg"], d)
    check(" Unable to open good.tsy for writing.\n" in result.stdout.decode(), result.stdout.decode())
    check(stat.S_ISFIFO(os.lstat(os.path.join(d, "good.tsy")).st_mode), "the FIFO was replaced")
    check_no_temp_files(d)


def case_concurrent_runs(d):
    """6: concurrent runs on shared stems never clobber each other: every
    input can be recovered from the outputs."""
    inputs = {}
    for i in range(1, 9):
        name = "p.ext%d" % i
        inputs[name] = variant(SAMPLE, i)
        write(os.path.join(d, name), inputs[name])
    reference = {name: compress_reference(d, name.replace(".", "_"), data) for name, data in inputs.items()}
    names = sorted(inputs)
    processes = []
    expected = []
    for k in range(8):
        mine = [names[(k + j) % 8] for j in range(6)]
        expected += [digest(reference[n]) for n in mine]
        extra = ["-j3"] if k % 2 else []
        processes.append(subprocess.Popen([EXE, "-np", "-v0"] + extra + mine, cwd=d, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    for process in processes:
        check(process.wait(timeout=TIMEOUT) == 0, "a run failed")
    outputs = [n for n in os.listdir(d) if n.endswith(".tsy")]
    found = sorted(digest(read(os.path.join(d, n))) for n in outputs)
    check(len(outputs) == 48, "%d outputs for 48 inputs" % len(outputs))
    check(found == sorted(expected), "some inputs cannot be recovered from the outputs")
    check_no_temp_files(d)


def read_until(fd, needle, seconds):
    seen = b""
    deadline = time.time() + seconds
    while needle not in seen and time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
    return seen


def case_pause_and_terminals(d):
    """9: the pause happens only when standard input and the messages are
    both terminals; the progress bar is drawn in place only on a terminal."""
    for i in range(3):
        write(os.path.join(d, "f%d.jpg" % i), variant(SAMPLE, i))
    write(os.path.join(d, "list.txt"), b"f0.jpg\nf1.jpg\nf2.jpg\n")
    # A loop reading names from standard input: no line is eaten.
    script = 'while read -r f; do "$0" -v0 "$f" > /dev/null; done < list.txt'
    subprocess.run(["bash", "-c", script, EXE], cwd=d, check=True, timeout=TIMEOUT)
    for i in range(3):
        check(os.path.isfile(os.path.join(d, "f%d.tsy" % i)), "f%d.jpg was skipped" % i)
        os.remove(os.path.join(d, "f%d.tsy" % i))
    # Input on a terminal, messages to a file: no prompt, no wait.
    master, slave = pty.openpty()
    with open(os.path.join(d, "log"), "wb") as log:
        result = run(["-v0", "f0.jpg"], d, stdin=slave, stdout=log)
    check(result.returncode == 0, "exit status %d" % result.returncode)
    check(b"press ENTER" not in read(os.path.join(d, "log")), "prompt written to the log")
    os.remove(os.path.join(d, "f0.tsy"))
    # Both on the terminal: the prompt appears and the program waits for ENTER.
    process = subprocess.Popen([EXE, "f0.jpg", "f1.jpg"], cwd=d, stdin=slave, stdout=slave, stderr=slave)
    seen = read_until(master, b"< press ENTER >", 30)
    check(b"< press ENTER >" in seen, "no prompt on the terminal: %r" % seen)
    check(b"Processing file  2 of  2 [" in seen and b"\r" in seen, "the bar is not drawn in place: %r" % seen)
    time.sleep(0.3)
    check(process.poll() is None, "did not wait for ENTER")
    os.write(master, b"\n")
    check(process.wait(timeout=TIMEOUT) == 0, "bad exit status after ENTER")
    os.close(master)
    os.close(slave)


# Runs the program in a session whose controlling terminal is the pty named
# by argv[2]: in the foreground process group ("fg") or in a group of its own
# in the background ("bg"). Prints how it ended.
IN_SESSION = r"""
import os, signal, sys
exe, terminal, where = sys.argv[1:4]
os.setsid()
fd = os.open(terminal, os.O_RDWR)  # becomes the controlling terminal
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    if where == "fg":
        signal.signal(signal.SIGTTOU, signal.SIG_IGN)
        os.tcsetpgrp(fd, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    for std in (0, 1, 2):
        os.dup2(fd, std)
    os.execv(exe, [exe, "-v0", "f0.jpg"])
_, status = os.waitpid(pid, os.WUNTRACED)
if os.WIFSTOPPED(status):
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    print("stopped by signal %d" % os.WSTOPSIG(status))
else:
    print("exit status %d" % os.waitstatus_to_exitcode(status))
"""


def case_background_pause(d):
    """A job started in the background of its terminal never pauses (which
    would stop it); in the foreground it still waits for ENTER."""
    write(os.path.join(d, "f0.jpg"), SAMPLE)
    master, slave = pty.openpty()
    name = os.ttyname(slave)  # kept open: the pty lives on after each session
    try:
        helper = subprocess.run([sys.executable, "-c", IN_SESSION, EXE, name, "bg"], cwd=d,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=TIMEOUT)
        seen = read_until(master, b"-> 1 file(s) processed", 5)
        check(helper.stdout == b"exit status 0\n", "in the background: %s" % helper.stdout.decode())
        check(b"press ENTER" not in seen + read_until(master, b"press ENTER", 0.3), "prompt in the background")
        os.remove(os.path.join(d, "f0.tsy"))
        helper = subprocess.Popen([sys.executable, "-c", IN_SESSION, EXE, name, "fg"], cwd=d,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        seen = read_until(master, b"< press ENTER >", 30)
        check(b"< press ENTER >" in seen, "no prompt in the foreground: %r" % seen)
        time.sleep(0.3)
        check(helper.poll() is None, "did not wait for ENTER")
        os.write(master, b"\n")
        out, _ = helper.communicate(timeout=TIMEOUT)
        check(out == b"exit status 0\n", "in the foreground: %s" % out.decode())
    finally:
        os.close(master)
        os.close(slave)


def case_lost_output(d):
    """--help, --version and --list exit 1 when their output cannot be
    written: a full device, a closed standard output."""
    write(os.path.join(d, "x.jpg"), SAMPLE)
    for args in (["--help"], ["--version"], ["--list", "x.jpg"]):
        result = run(args, d)
        check(result.returncode == 0 and result.stdout, "%s: exit status %d" % (args, result.returncode))
        with open("/dev/full", "wb") as full:
            result = run(args, d, stdout=full)
        check(result.returncode == 1, "%s > /dev/full: exit status %d" % (args, result.returncode))
        result = run(args, d, stdout=None, preexec_fn=lambda: os.close(1))
        check(result.returncode == 1, "%s >&-: exit status %d" % (args, result.returncode))


def limited_memory():
    resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))


def case_input_sizes(d):
    """An input is judged by its first bytes and its size before it is read:
    a huge file of no known type, a JPEG above the input limit and an endless
    standard input are refused at once, in far less memory than they hold."""
    huge = 4 << 30
    with open(os.path.join(d, "x.jpg"), "wb") as f:
        f.truncate(huge)  # sparse: costs nothing on disk
    with open(os.path.join(d, "big.jpg"), "wb") as f:
        f.write(b"\xff\xd8")
        f.truncate(3 << 30)
    write(os.path.join(d, "good.jpg"), SAMPLE)
    # One thread: the memory bound is on the address space, which threads take a lot of.
    result = run(["-np", "-v0", "-j1", "x.jpg", "big.jpg", "good.jpg"], d, preexec_fn=limited_memory)
    out = result.stdout.decode()
    check(result.returncode == 1, "exit status %d: %s" % (result.returncode, out))
    check('"x.jpg" -> unknown filetype -> ERROR\n' in out and 'filetype of file "x.jpg" is unknown' in out, out)
    check('"big.jpg" -> Compressing -> ERROR\n' in out, out)
    check("input of 3221225472 bytes exceeds the limit of 2147483648 bytes" in out, out)
    check(os.path.isfile(os.path.join(d, "good.tsy")), "the batch did not go on: %s" % out)
    check(not os.path.exists(os.path.join(d, "big.tsy")), "big.tsy was written")
    result = run(["--list", "x.jpg", "big.jpg"], d, preexec_fn=limited_memory)
    err = result.stderr.decode()
    check(result.returncode == 1, "--list: exit status %d" % result.returncode)
    check('x.jpg: filetype of file "x.jpg" is unknown\n' in err, err)
    check("big.jpg: input of 3221225472 bytes exceeds the limit of 2147483648 bytes\n" in err, err)
    with open("/dev/zero", "rb") as zeros:
        for args in (["-np", "-v0", "-"], ["--list", "-"]):
            result = run(args, d, stdin=zeros, preexec_fn=limited_memory)
            check(result.returncode == 1, "%s < /dev/zero: exit status %d" % (args, result.returncode))
            check(b'filetype of file \"STDIN\" is unknown' in result.stderr, result.stderr.decode())
    check_no_temp_files(d)


def case_dotted_folders(d):
    """10: the extension is looked for in the file name only."""
    os.mkdir(os.path.join(d, "photos.2024"))
    write(os.path.join(d, "photos.2024", "IMG0001"), SAMPLE)
    os.mkdir(os.path.join(d, "sub"))
    write(os.path.join(d, "img"), SAMPLE)
    result = run(["-np", "-v0", "photos.2024/IMG0001"], d)
    check(result.returncode == 0, result.stdout.decode())
    check(os.path.isfile(os.path.join(d, "photos.2024", "IMG0001.tsy")), "output not beside its input")
    check(not os.path.exists(os.path.join(d, "photos.tsy")), "output written outside the folder")
    result = run(["-np", "-v0", "../img"], os.path.join(d, "sub"))
    check(result.returncode == 0, result.stdout.decode())
    check(os.path.isfile(os.path.join(d, "img.tsy")), "../img did not give ../img.tsy")
    check(os.listdir(os.path.join(d, "sub")) == [], "something was written in the current folder")


def case_permissions_and_times(d):
    """11: the output keeps the input's permission bits and modification time."""
    for mode, name in ((0o600, "private.jpg"), (0o644, "shared.jpg"), (0o400, "readonly.jpg")):
        path = os.path.join(d, name)
        write(path, SAMPLE)
        os.chmod(path, mode)
        os.utime(path, ns=(1500000000123456789, 1400000000987654321))
    os.umask(0o022)
    result = run(["-np", "-v0", "-j2", "private.jpg", "shared.jpg", "readonly.jpg"], d)
    check(result.returncode == 0, result.stdout.decode())
    for mode, name in ((0o600, "private.tsy"), (0o644, "shared.tsy"), (0o400, "readonly.tsy")):
        status = os.stat(os.path.join(d, name))
        check(stat.S_IMODE(status.st_mode) == mode, "%s has mode %o" % (name, stat.S_IMODE(status.st_mode)))
        check(status.st_mtime_ns == 1400000000987654321, "%s lost its modification time" % name)
    # And back again.
    os.remove(os.path.join(d, "private.jpg"))
    result = run(["-np", "-v0", "private.tsy"], d)
    status = os.stat(os.path.join(d, "private.jpg"))
    check(stat.S_IMODE(status.st_mode) == 0o600 and status.st_mtime_ns == 1400000000987654321,
          "the restored JPEG lost the mode or time")
    check(read(os.path.join(d, "private.jpg")) == SAMPLE, "the restored JPEG differs")


# A cut within the last bytes can leave exactly what the encoder writes for
# another ending; without a checksum nothing tells such a file from a whole one.
UNDETECTABLE_TAIL = 8


def case_truncated_tsy(d):
    """Every truncation of a few TSY files fails cleanly (or restores the very
    JPEG), never crashes or hangs, and -o keeps the existing good JPEG (except
    for the few cuts in the last bytes that no decoder can tell apart)."""
    small = ("odd_13x7.jpg", "prog_odd_13x7.jpg", "restart_gray_5.jpg", "trailing_ff.jpg")
    sources = [(read(os.path.join(FIXTURES, "jpeg", n)), None) for n in small]
    sources.append((SAMPLE, 13))  # a photo: every 13th length and the last 64
    for s, (jpeg, stride) in enumerate(sources):
        tsy = compress_reference(d, "t%d" % s, jpeg)
        lengths = range(len(tsy))
        if stride:
            lengths = sorted(set(range(0, len(tsy), stride)) | set(range(len(tsy) - 64, len(tsy))))
        work = os.path.join(d, "cut%d" % s)
        os.mkdir(work)
        names = []
        for length in lengths:
            name = "c%05d" % length
            write(os.path.join(work, name + ".tsy"), tsy[:length])
            write(os.path.join(work, name + ".jpg"), jpeg)
            names.append(name + ".tsy")
        result = run(["-np", "-v0", "-o", "-j4"] + names, work)
        check(result.returncode in (0, 1), "source %d: exit status %d" % (s, result.returncode))
        for name, length in zip(names, lengths):
            if length >= len(tsy) - UNDETECTABLE_TAIL:
                continue
            check(read(os.path.join(work, name[:-4] + ".jpg")) == jpeg,
                  "source %d, %s: the JPEG was lost or replaced by another" % (s, name))
        check_no_temp_files(work)
        shutil.rmtree(work)


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    global EXE, FIXTURES, SAMPLE
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    EXE = os.path.abspath(args.exe)
    FIXTURES = os.path.abspath(args.fixtures)
    SAMPLE = read(os.path.join(FIXTURES, "..", "..", "samples", "sample_320x240.jpg"))
    folder = tempfile.mkdtemp(prefix="tessary-faults-")
    try:
        CASES[args.case](folder)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    except (OSError, subprocess.SubprocessError) as error:
        print("FAILED: %s: %s" % (type(error).__name__, error))
        return 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
