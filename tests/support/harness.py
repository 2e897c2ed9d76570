"""What the Python test scripts share: the verdicts CTest reads (status 0 pass, 1 fail, 77
skipped), waiting for a condition, writing a folder of files, a small tmpfs of the test's own,
running one named case in a scratch folder (and the command line of a script of such cases),
a virtual X server of the test's own, and damage done to one entry of a packed file. The scripts put this folder on sys.path and import
it."""
import argparse
import contextlib
import os
import select
import shutil
import subprocess
import tempfile
import time

SKIP = 77


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(what, check, timeout):
    """The first true value of check(), asked every tenth of a second; Failure after timeout
    seconds."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    raise Failure("timed out waiting for %s" % what)


def write_files(folder, files):
    """Writes files ({relative name: bytes}) under folder, making the folders they need."""
    for name, data in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


@contextlib.contextmanager
def small_tmpfs(folder, size="1m"):
    """A tmpfs of size mounted at folder (made here) for the with block, unmounted after it;
    Skip when this user may not mount one."""
    os.makedirs(folder)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", folder],
                             capture_output=True)
    if mounted.returncode != 0:
        raise Skip("cannot mount a tmpfs here: " + mounted.stderr.decode(errors="replace").strip())
    try:
        yield folder
    finally:
        subprocess.run(["umount", folder])


def run_case(name, prefix, case):
    """Runs case(workdir) in a scratch folder of its own, removed afterwards; prints the verdict
    and returns the exit status for CTest."""
    workdir = tempfile.mkdtemp(prefix=prefix)
    try:
        case(workdir)
        print("PASS %s" % name)
        return 0
    except Skip as reason:
        print("SKIP %s: %s" % (name, reason))
        return SKIP
    except Failure as failure:
        print("FAIL %s: %s" % (name, failure))
        return 1
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def main(cases, prefix, before=None):
    """The command line of a script of named cases, "CASE --stub PATH --pack PATH": runs
    cases[CASE](args, workdir) through run_case, after before(args) in the same scratch folder
    when given (it may raise Skip), and returns the exit status for CTest."""
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(cases))
    parser.add_argument("--stub", required=True)
    parser.add_argument("--pack", required=True)
    args = parser.parse_args()

    def run(workdir):
        if before:
            before(args)
        cases[args.case](args, workdir)
    return run_case(args.case, prefix, run)


class XServer:
    """An Xvfb server (1024x768 in true colour, no TCP) on a display number it picks itself, so
    that tests started at once never meet. Skip when it does not come up: "Xvfb cannot start
    here" when it ends at once, "Xvfb did not start" when it says nothing within timeout
    seconds (None: however long it takes)."""

    def __init__(self, timeout=None):
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                        "1024x768x24", "-nolisten", "tcp"], pass_fds=[write],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        # Xvfb writes the number and a line feed once it accepts connections; the pipe ends
        # without them when it exits.
        deadline = None if timeout is None else time.time() + timeout
        said = b""
        with os.fdopen(read, "rb", buffering=0) as f:
            while not said.endswith(b"\n"):
                left = None if deadline is None else max(0.0, deadline - time.time())
                if not select.select([f], [], [], left)[0]:
                    self.close()
                    raise Skip("Xvfb did not start")
                chunk = f.read(16)
                if not chunk:
                    break
                said += chunk
        number = said.strip().decode(errors="replace")
        if not number.isdigit():
            self.close()
            raise Skip("Xvfb cannot start here")
        self.name = ":" + number

    def run(self, *command):
        env = dict(os.environ, DISPLAY=self.name)
        return subprocess.run(list(command), env=env, capture_output=True, text=True)

    def close(self):
        if self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(10)
            except subprocess.TimeoutExpired:
                self.server.kill()


def damage_entry(exe, name, what):
    """The packed entry name's local header CRC-32, its name (the central directory's stays), or
    a byte of its data, changed in place."""
    with open(exe, "r+b") as f:
        data = bytearray(f.read())
        pos = data.find(name.encode())
        while data[pos - 30:pos - 26] != b"PK\x03\x04":
            pos = data.find(name.encode(), pos + 1)
        header = pos - 30
        if what == "crc":
            data[header + 14] ^= 0x55
        elif what == "name":
            data[pos + len(name) - 5] ^= 0x01
        else:
            start = pos + len(name) + int.from_bytes(data[header + 28:header + 30], "little")
            for k in range(40, 60):
                data[start + k] ^= 0xA5
        f.seek(0)
        f.write(data)
