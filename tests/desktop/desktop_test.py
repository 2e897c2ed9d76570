#!/usr/bin/env python3
"""A self-extractor started from a desktop: no terminal, a graphical session. Under Xvfb it
opens itself in the terminal emulator ($TERMINAL, else x-terminal-emulator, else xterm), the
dialog is drawn there and answers keys typed into that window; with no terminal emulator at all
it runs unattended and says so. Skips itself (status 77) without Xvfb, xterm or xdotool."""
import os
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from harness import Failure, Skip, expect  # noqa: E402
import harness  # noqa: E402

WAIT = 30


def wait_until(what, check, timeout=WAIT):
    return harness.wait_until(what, check, timeout)


def package(args, workdir, target):
    source = os.path.join(workdir, "files")
    os.makedirs(os.path.join(source, "docs"))
    with open(os.path.join(source, "readme.txt"), "w") as f:
        f.write("hello from the archive\n")
    with open(os.path.join(source, "docs", "guide.txt"), "w") as f:
        f.write("g" * 5000)
    out = os.path.join(workdir, "setup")
    dos = "C:" + target.replace("/", "\\")
    result = subprocess.run([args.pack, "-o", out, "--stub", args.stub, "--folder", dos, source],
                            capture_output=True, text=True)
    expect(result.returncode == 0, "sfxpack failed: %s" % result.stderr)
    return out


def start_from_desktop(sfx, display, path, terminal=None):
    """As a file manager starts a program: no terminal on any standard stream."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("WIN16_")}
    env.pop("TERMINAL", None)
    env.update(DISPLAY=display, PATH=path)
    if terminal:
        env["TERMINAL"] = terminal
    return subprocess.Popen([sfx], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env, start_new_session=True)


def colours_in_window(display, window):
    """The number of distinct pixel values in a screenshot of the window (xwd, 32 bits a pixel)."""
    shot = subprocess.run(["xwd", "-silent", "-id", window], env=dict(os.environ, DISPLAY=display),
                          capture_output=True)
    data = shot.stdout
    if shot.returncode != 0 or len(data) < 100:
        return 0
    header_size, _, _, depth = struct.unpack(">4I", data[:16])
    ncolours = struct.unpack(">I", data[76:80])[0]
    pixels = data[header_size + ncolours * 12:]
    return len({pixels[i:i + 4] for i in range(0, len(pixels) - 3, 4 * 7)})


def drive_dialog(display, sfx_process, target, log=None):
    """Finds the terminal emulator's window, sees the dialog in it, presses Unzip, takes the
    count's message box and closes; the files must be there and the program must end with 0."""
    found = wait_until("the terminal emulator's window", lambda: display.run(
        "xdotool", "search", "--onlyvisible", "--class", "xterm").stdout.split())
    window = found[0]
    if log is not None:
        wait_until("the dialog in the terminal", lambda: os.path.exists(log) and
                   b"To unzip all files in setup" in open(log, "rb").read())
    # The dialog's colours on the screen: far more than a blank terminal's two.
    wait_until("the dialog on the screen", lambda: colours_in_window(display.name, window) >= 4)
    display.run("xdotool", "windowfocus", "--sync", window)
    display.run("xdotool", "mousemove", "--window", window, "40", "40")
    display.run("xdotool", "key", "Return")                   # Unzip
    wait_until("the files", lambda: os.path.isfile(os.path.join(target, "docs", "guide.txt")) and
               os.path.isfile(os.path.join(target, "readme.txt")))
    if log is not None:
        wait_until("the count", lambda: b"2 file(s) unzipped successfully" in open(log, "rb").read())
    else:
        time.sleep(1)
    display.run("xdotool", "key", "Return")                   # the count's OK
    time.sleep(0.5)
    display.run("xdotool", "key", "Escape")                   # Close
    try:
        sfx_process.wait(WAIT)
    except subprocess.TimeoutExpired:
        raise Failure("the self-extractor did not end after Close")
    expect(sfx_process.returncode == 0, "ended with status %d" % sfx_process.returncode)
    with open(os.path.join(target, "readme.txt")) as f:
        expect(f.read() == "hello from the archive\n", "readme.txt is not what was packed")


def run_on_desktop(args, workdir, path, terminal=None, log=None):
    """Starts the self-extractor from the desktop of an Xvfb server and uses its dialog."""
    display = harness.XServer(10)
    try:
        target = os.path.join(workdir, "out")
        sfx = package(args, workdir, target)
        process = start_from_desktop(sfx, display.name, path, terminal)
        try:
            drive_dialog(display, process, target, log)
        finally:
            if process.poll() is None:
                process.kill()
    finally:
        display.close()


def case_terminal_variable(args, workdir):
    """$TERMINAL comes first (here a wrapper named xterm that starts xterm with a log of what it
    shows). It is asked for the dialog's size, 80x25 cells, so the dialog fits whole and no
    "terminal too small" notice shows."""
    log = os.path.join(workdir, "xterm.log")
    words = os.path.join(workdir, "xterm.args")
    os.makedirs(os.path.join(workdir, "wrap"))
    wrapper = os.path.join(workdir, "wrap", "xterm")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" > %s\nexec %s -l -lf %s \"$@\"\n" %
                (words, shutil.which("xterm"), log))
    os.chmod(wrapper, 0o755)
    run_on_desktop(args, workdir, os.environ.get("PATH", ""), wrapper, log)
    with open(words) as f:
        given = f.read().split("\n")
    expect(given[:3] == ["-geometry", "80x25", "-e"], "the terminal emulator was given %s" % given[:4])
    with open(log, "rb") as f:
        shown = f.read()
    expect(b"too small" not in shown, "the too-small notice showed in an 80x25 terminal")


def case_xterm(args, workdir):
    """Without $TERMINAL and x-terminal-emulator, xterm."""
    bin_dir = os.path.join(workdir, "bin")
    os.makedirs(bin_dir)
    os.symlink(shutil.which("xterm"), os.path.join(bin_dir, "xterm"))
    run_on_desktop(args, workdir, bin_dir)


def expect_unattended(process, target):
    """The program found no terminal emulator: it says so and runs unattended, where nobody
    answers the dialog, so it ends with 1 and unzips nothing."""
    out, err = process.communicate(timeout=WAIT)
    err = err.decode()
    expect("No terminal emulator could be started" in err, "it did not say so: %s" % err)
    expect(process.returncode == 1, "status %d, not 1 (nobody answered the dialog)" %
           process.returncode)
    expect(not os.path.exists(os.path.join(target, "readme.txt")), "files were unzipped")


def case_no_terminal(args, workdir):
    """No terminal emulator at all: unattended as without a desktop, and it says so."""
    target = os.path.join(workdir, "out")
    sfx = package(args, workdir, target)
    empty = os.path.join(workdir, "empty")
    os.makedirs(empty)
    expect_unattended(start_from_desktop(sfx, ":0", empty), target)


def case_display_gone(args, workdir):
    """DISPLAY names a display that is not there (a stale session): xterm starts and cannot
    open it, which is no terminal at all, so the program runs unattended and says so."""
    target = os.path.join(workdir, "out")
    sfx = package(args, workdir, target)
    bin_dir = os.path.join(workdir, "bin")
    os.makedirs(bin_dir)
    os.symlink(shutil.which("xterm"), os.path.join(bin_dir, "xterm"))
    number = next(n for n in range(4700, 4800) if not os.path.exists("/tmp/.X11-unix/X%d" % n))
    expect_unattended(start_from_desktop(sfx, ":%d" % number, bin_dir), target)


def case_hostile_name(args, workdir):
    """A self-extractor whose name holds ';', '$(...)', blanks and quotes, started from the
    desktop and removed right after its start (a browser removing its temporary copy): the
    terminal emulator is never handed the name as a lone word after -e (xterm gives a lone word
    it cannot run to the shell), so nothing in the name ever runs; while the file is there it
    is opened through /bin/sh with the name as an argument."""
    display = harness.XServer(10)
    try:
        target = os.path.join(workdir, "out")
        sfx = package(args, workdir, target)
        log = os.path.join(workdir, "argv.log")
        wrapper = os.path.join(workdir, "my-terminal")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nprintf '[%%s]\\n' \"$@\" >> %s\nprintf -- '--\\n' >> %s\nexec %s \"$@\"\n"
                    % (log, log, shutil.which("xterm")))
        os.chmod(wrapper, 0o755)
        name = os.path.join(workdir, "setup;touch INJECTED1;$(touch INJECTED2) 'q\" x")
        env = {k: v for k, v in os.environ.items() if not k.startswith("WIN16_")}
        env.update(DISPLAY=display.name, PATH=os.environ.get("PATH", ""), TERMINAL=wrapper, SHELL="/bin/sh")
        for attempt in range(8):
            shutil.copy(sfx, name)
            os.chmod(name, 0o755)
            process = subprocess.Popen([name], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, env=env, cwd=workdir, start_new_session=True)
            removed = attempt % 4 != 3
            if removed:
                time.sleep(0.002 * attempt)
                os.remove(name)
            else:
                wait_until("the terminal emulator's start", lambda: os.path.exists(log) and
                           name in open(log).read())
            try:
                process.wait(20 if removed else 3)
            except subprocess.TimeoutExpired:
                pass
            if process.poll() is None:
                os.killpg(process.pid, 9)
                process.wait()
            if os.path.exists(name):
                os.remove(name)
            injected = [f for f in os.listdir(workdir) if f.startswith("INJECTED")]
            expect(not injected, "attempt %d: the name ran as shell code: %s" % (attempt, injected))
        words = open(log).read().split("--\n") if os.path.exists(log) else []
        for started in [w for w in words if w.strip()]:
            lines = started.strip().split("\n")
            after = lines[lines.index("[-e]"):] if "[-e]" in lines else lines
            expect(after[:5] == ["[-e]", "[/bin/sh]", "[-c]", '[exec "$0" "$@"]', "[%s]" % name],
                   "the terminal emulator was given %r" % lines)
        expect(any(w.strip() for w in words), "the file that stayed was not opened in the terminal")
    finally:
        display.close()


CASES = {"terminal_variable": case_terminal_variable, "xterm": case_xterm, "hostile_name": case_hostile_name,
         "no_terminal": case_no_terminal, "display_gone": case_display_gone}


def tools_installed(args):
    """Skip when a tool the case needs is missing."""
    if args.case != "no_terminal":
        for tool in (("xterm",) if args.case == "display_gone" else
                     ("Xvfb", "xterm", "xdotool", "xwd")):
            if shutil.which(tool) is None:
                raise Skip("%s is not installed (scripts/setup.sh installs it)" % tool)


if __name__ == "__main__":
    sys.exit(harness.main(CASES, "desktoptest-", tools_installed))
