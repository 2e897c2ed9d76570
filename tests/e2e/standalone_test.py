#!/usr/bin/env python3
"""The stub as a file that runs on any Linux system: it needs nothing but the C library and the
loader, so a self-extractor unpacks unattended in a root folder that holds nothing else.

    standalone_test.py CASE --stub PATH --pack PATH

Exit status 0 pass, 1 fail, 77 skipped (the bare root needs root, unshare and chroot)."""

import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from harness import Failure, Skip  # noqa: E402
import harness  # noqa: E402

# What every dynamically linked program has: the C library, the loader, the kernel's vDSO.
ALLOWED = re.compile(r"^(linux-vdso\.so\.\d+|linux-gate\.so\.\d+|libc\.so\.\d+|"
                     r"/?\S*ld-linux[^ ]*\.so\.\d+)$")


def shared_libraries(path):
    result = subprocess.run(["ldd", path], capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure("ldd %s: %s" % (path, result.stderr.strip()))
    libraries = []
    for line in result.stdout.splitlines():
        line = line.strip()
        if line:
            libraries.append((line, line.split()[0]))
    return libraries


def case_libraries(args, workdir):
    """ldd lists the C library, the loader and the vDSO, nothing else."""
    libraries = shared_libraries(args.stub)
    others = [line for line, name in libraries if not ALLOWED.match(name)]
    if others:
        raise Failure("the stub needs more than the C library:\n  " + "\n  ".join(others))
    if not any(name.startswith("libc.so") for _, name in libraries):
        raise Failure("ldd does not list the C library: %r" % libraries)


def case_bare_root(args, workdir):
    """In a root folder with only the loader, the C library and /proc (no ncurses, no C++
    runtime, no terminfo), -AUTO unpacks every file."""
    if os.geteuid() != 0 or shutil.which("unshare") is None or shutil.which("chroot") is None:
        raise Skip("needs root, unshare and chroot")
    source = os.path.join(workdir, "files")
    files = {"readme.txt": b"Read me.\n" * 100, "sub/data.bin": bytes(range(256)) * 40}
    harness.write_files(source, files)
    root = os.path.join(workdir, "root")
    sfx = os.path.join(root, "setup")
    os.makedirs(root)
    packed = subprocess.run([args.pack, "-o", sfx, "--stub", args.stub, source],
                            capture_output=True, text=True)
    if packed.returncode != 0:
        raise Failure("sfxpack: %s" % packed.stderr)
    for line, name in shared_libraries(args.stub):
        if not ALLOWED.match(name):
            continue  # the stub must do without it
        host = name if name.startswith("/") else (line.split("=>")[1].split()[0]
                                                   if "=>" in line else None)
        if host is None or not os.path.exists(host):
            continue  # the vDSO
        inside = os.path.join(root, host.lstrip("/"))
        os.makedirs(os.path.dirname(inside), exist_ok=True)
        shutil.copy(host, inside)
    os.makedirs(os.path.join(root, "proc"))
    os.makedirs(os.path.join(root, "out"))
    probe = subprocess.run(["unshare", "-m", "true"], capture_output=True)
    if probe.returncode != 0:
        raise Skip("unshare -m is not allowed here")
    command = ("mount --bind /proc %s/proc && exec chroot %s /setup -AUTO 'C:\\out'" %
               (root, root))
    result = subprocess.run(["unshare", "-m", "sh", "-c", command], capture_output=True,
                            text=True, stdin=subprocess.DEVNULL, timeout=120,
                            env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"})
    if result.returncode != 0:
        raise Failure("the run in the bare root ended with %d: %s" %
                      (result.returncode, result.stderr.strip()))
    for name, data in files.items():
        path = os.path.join(root, "out", name)
        if not os.path.isfile(path):
            raise Failure("%s was not unpacked; stderr: %s" % (name, result.stderr.strip()))
        with open(path, "rb") as f:
            if f.read() != data:
                raise Failure("%s does not hold what was packed" % name)


CASES = {"libraries": case_libraries, "bare_root": case_bare_root}


if __name__ == "__main__":
    sys.exit(harness.main(CASES, "standalone-"))
