#!/usr/bin/env python3
"""No existing file lost and nothing left behind, end to end with the real binaries: a run that
stops inside a replacement (a full disk on a small tmpfs, a file-size limit, a CRC error)
leaves the existing file exactly as it was (contents, mode, time) and nothing beside it; SIGTERM,
SIGHUP and SIGINT in the middle of a replacement, or in the middle of sfxpack's output, leave no
temporary file, and the program ends with the signal's status.

    leftovers_test.py CASE --stub sfxstub --pack sfxpack

Status 77 (skipped) for the disk-full case when this user may not mount a tmpfs."""
import os
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from harness import expect, wait_until  # noqa: E402
import harness  # noqa: E402

OLD = b"the existing file, which must stay as it is\n" * 13636  # 600,000 bytes and some
OLD_TIME = 1000000000


def pack(args, workdir, files, *options):
    source = os.path.join(workdir, "payload")
    shutil.rmtree(source, ignore_errors=True)
    os.makedirs(source)
    harness.write_files(source, files)
    out = os.path.join(workdir, "setup")
    r = subprocess.run([args.pack, "-q", "-o", out, "--stub", args.stub] + list(options) + [source + "/"],
                       capture_output=True)
    expect(r.returncode == 0, "sfxpack: " + r.stderr.decode(errors="replace"))
    return out


def plant_old(folder, name="big.bin"):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(OLD)
    os.chmod(path, 0o640)
    os.utime(path, (OLD_TIME, OLD_TIME))
    return path


def expect_old_kept(folder, what, name="big.bin"):
    path = os.path.join(folder, name)
    with open(path, "rb") as f:
        expect(f.read() == OLD, "%s: the existing file changed" % what)
    st = os.stat(path)
    expect(st.st_mode & 0o777 == 0o640, "%s: its mode changed to %o" % (what, st.st_mode & 0o777))
    expect(int(st.st_mtime) == OLD_TIME, "%s: its time changed" % what)
    expect(sorted(os.listdir(folder)) == [name], "%s: left beside it: %s" % (what, sorted(os.listdir(folder))))


def run_stub(sfx, target, prefix=""):
    env = dict(os.environ, WIN16_DRIVER="headless")
    command = [sfx, "--target", target, "--overwrite", "--no-run"]
    if prefix:
        command = ["/bin/sh", "-c", prefix + ' exec "$@"', "sh"] + command
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=120)


def expect_stopped(sfx, target, message, what, prefix=""):
    """Runs sfx over the existing file planted in target: status 2 with message on standard
    error, and the existing file exactly as it was."""
    plant_old(target)
    r = run_stub(sfx, target, prefix)
    err = r.stderr.decode(errors="replace")
    expect(r.returncode == 2 and message in err, "status %d: %s" % (r.returncode, err[-300:]))
    expect_old_kept(target, what)


def noise(size):
    return os.urandom(size)


def case_disk_full(args, workdir):
    """A full disk: a tmpfs of 1 MiB that holds the existing 600 KB file, and a new one of 2 MB."""
    with harness.small_tmpfs(os.path.join(workdir, "small")) as small:
        sfx = pack(args, workdir, {"big.bin": noise(2 << 20)})
        expect_stopped(sfx, os.path.join(small, "out"), "disk full", "disk full")


def case_size_limit(args, workdir):
    """A file-size limit (ulimit -f) below the new file's size."""
    sfx = pack(args, workdir, {"big.bin": noise(2 << 20)})
    expect_stopped(sfx, os.path.join(workdir, "out"), "disk full", "size limit",
                   "ulimit -f 1000;")  # 512,000 bytes


def case_crc_error(args, workdir):
    """A stored entry whose bytes were changed after packing: a CRC error at its end."""
    data = b"archive data " * 50000
    sfx = pack(args, workdir, {"big.bin": data}, "--level", "0")
    with open(sfx, "r+b") as f:
        image = f.read()
        at = image.find(data[:1000])
        expect(at > 0, "the stored data is not in the file")
        f.seek(at + 100000)
        f.write(b"X")
    expect_stopped(sfx, os.path.join(workdir, "out"), "Bad CRC", "CRC error")
    # At a new name the damaged file stays, complete, as it always did.
    fresh = os.path.join(workdir, "fresh")
    r = run_stub(sfx, fresh)
    expect(r.returncode == 2 and os.path.getsize(os.path.join(fresh, "big.bin")) == len(data),
           "a new name keeps the damaged file: status %d" % r.returncode)


def temporaries(folder):
    """The temporary files in folder (not the staging folders of a run on several cores)."""
    return [f for f in os.listdir(folder)
            if f.startswith(".sf") and f.endswith(".tmp") and os.path.isfile(os.path.join(folder, f))]


def signal_midway(argv, ready, sig, env=None):
    """Starts argv (SIGINT at its default action, as from a shell), sends sig once ready() is
    true while it still runs, and returns its status (-sig when the signal ended it)."""
    p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         env=env, preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        wait_until("the temporary file", lambda: ready() or p.poll() is not None, 30)
        expect(p.poll() is None, "%s: the program ended before the signal" % sig.name)
        p.send_signal(sig)
        p.wait(30)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    return p.returncode


def case_signals(args, workdir):
    """TERM, HUP and INT while the replacement is being written."""
    sfx = pack(args, workdir, {"big.bin": bytes(1 << 30)}, "--level", "1")
    env = dict(os.environ, WIN16_DRIVER="headless")
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        target = os.path.join(workdir, "out-%d" % sig)
        plant_old(target)
        status = signal_midway([sfx, "--target", target, "--overwrite", "--no-run"],
                               lambda: temporaries(target), sig, env)
        expect(status == -sig, "%s: ended with %s" % (sig.name, status))
        expect_old_kept(target, sig.name)
    # The moment the first staging folder of a run on several cores is there: it goes too.
    target = os.path.join(workdir, "out-staging")
    plant_old(target)
    status = signal_midway([sfx, "--target", target, "--overwrite", "--no-run", "--jobs", "8"],
                           lambda: any(f.startswith(".sf") for f in os.listdir(target)), signal.SIGTERM, env)
    expect(status == -signal.SIGTERM, "SIGTERM at the first staging folder: ended with %s" % status)
    expect_old_kept(target, "SIGTERM at the first staging folder")


def case_pack_signals(args, workdir):
    """TERM, HUP and INT while sfxpack writes its output."""
    source = os.path.join(workdir, "payload")
    os.makedirs(source)
    with open(os.path.join(source, "big.bin"), "wb") as f:
        for _ in range(64):
            f.write(os.urandom(1 << 20))
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        out_dir = os.path.join(workdir, "out-%d" % sig)
        os.makedirs(out_dir)
        status = signal_midway([args.pack, "-q", "-o", os.path.join(out_dir, "setup"), "--stub", args.stub,
                                "--level", "9", source + "/"], lambda: os.listdir(out_dir), sig)
        expect(status == -sig, "%s: sfxpack ended with %s" % (sig.name, status))
        expect(os.listdir(out_dir) == [], "%s: sfxpack left %s" % (sig.name, os.listdir(out_dir)))


CASES = {"disk_full": case_disk_full, "size_limit": case_size_limit, "crc_error": case_crc_error,
         "signals": case_signals, "pack_signals": case_pack_signals}


if __name__ == "__main__":
    sys.exit(harness.main(CASES, "leftovers-"))
