#!/usr/bin/env python3
"""Tests of the terminal driver as a person uses it: each case starts a shell in a private tmux
server (a pane of 80x25 unless the case says otherwise), types a command line into it, then types
keys, sends xterm mouse reports, resizes the window and reads the screen back with capture-pane.
Every case ends by checking that the shell got a sane terminal back.

    tmux_test.py CASE --probe PATH [--stub PATH --pack PATH]

Exit status 0 pass, 1 fail, 77 skipped (no tmux)."""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
WAIT = 20.0  # seconds for anything to appear; generous, the suite runs in parallel


class Failure(Exception):
    pass


class Pane:
    """A shell in a tmux pane of its own server."""

    def __init__(self, workdir, cols=80, rows=25, env=None):
        self.socket = "ttytest-%d-%d" % (os.getpid(), int(time.time() * 1000) % 100000)
        self.workdir = workdir
        term = "tmux-256color"
        if subprocess.run(["infocmp", term], capture_output=True).returncode != 0:
            term = "screen"
        conf = os.path.join(workdir, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g default-terminal %s\nset -g status off\nset -sg escape-time 0\n"
                    "set -g history-limit 2000\n" % term)
        args = ["new-session", "-d", "-x", str(cols), "-y", str(rows), "-s", "t", "-c", workdir]
        full_env = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "PS1": "$ ", "ENV": "",
                    "ASAN_OPTIONS": "detect_leaks=0"}
        full_env.update(env or {})
        for key, value in full_env.items():
            args += ["-e", "%s=%s" % (key, value)]
        args += ["/bin/sh"]
        self.tmux("-f", conf, *args)
        self.wait_for(shell_prompt)

    def tmux(self, *args):
        result = subprocess.run(["tmux", "-L", self.socket] + list(args), capture_output=True,
                                text=True)
        if result.returncode != 0:
            raise Failure("tmux %s: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)

    def keys(self, *names):
        self.tmux("send-keys", "-t", "t", *names)

    def type(self, text):
        self.tmux("send-keys", "-t", "t", "-l", text)

    def line(self, command):
        self.type(command)
        self.keys("Enter")

    def click(self, x, y, button=1):
        """A press and a release at the cell (x, y) as xterm's normal mouse reports, arriving
        together as they do over a slow line."""
        code = {1: 0, 3: 1, 2: 2}[button]
        self.type("\033[M%c%c%c\033[M%c%c%c" % (32 + code, 33 + x, 33 + y, 32 + 3, 33 + x, 33 + y))

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "t")

    def screen_with_colours(self):
        return self.tmux("capture-pane", "-p", "-e", "-t", "t")

    def flag(self, name):
        return self.tmux("display-message", "-p", "-t", "t", "#{%s}" % name).strip()

    def resize(self, cols, rows):
        self.tmux("resize-window", "-t", "t", "-x", str(cols), "-y", str(rows))

    def wait_for(self, what, timeout=WAIT, gone=False):
        """Waits until the screen shows `what` (a text, or a function of the screen), or with
        gone=True until it no longer does. Returns the screen."""
        test = what if callable(what) else (lambda s: what in s)
        deadline = time.time() + timeout
        screen = ""
        while time.time() < deadline:
            screen = self.screen()
            if bool(test(screen)) != gone:
                return screen
            time.sleep(0.1)
        raise Failure("waited %.0fs for %s%r; the screen:\n%s" %
                      (timeout, "the end of " if gone else "", what if not callable(what) else
                       getattr(what, "__doc__", "a condition"), screen))


def shell_prompt(screen):
    """the shell's prompt"""
    return re.search(r"^[$#]( |$)", screen, re.M)


def expect(condition, message, pane=None):
    if not condition:
        raise Failure(message + ("\nthe screen:\n" + pane.screen() if pane else ""))


def run_and_wait_end(pane, command):
    """Types a command line that reports its exit status; returns a function that waits for the
    status and gives it back."""
    marker = "status=%d" % (time.time() * 1000 % 100000)
    # Through a shell of its own: an interactive shell drops the rest of a command line whose
    # program died of SIGINT.
    pane.line("sh -c %s" % shlex.quote("%s; echo %s:$?" % (command, marker)))

    def wait():
        screen = pane.wait_for(lambda s: re.search(re.escape(marker) + r":\d+", s))
        return int(re.search(re.escape(marker) + r":(\d+)", screen).group(1))
    return wait


def assert_sane(pane):
    """The shell has its terminal back as it was: the normal screen, the cursor shown, no mouse
    reporting, no keypad mode, cooked input with echo, and a command typed runs and shows."""
    for name, want in [("alternate_on", "0"), ("cursor_flag", "1"), ("mouse_any_flag", "0"),
                       ("mouse_standard_flag", "0"), ("mouse_button_flag", "0"),
                       ("keypad_cursor_flag", "0"), ("keypad_flag", "0")]:
        got = pane.flag(name)
        expect(got == want, "after the program: %s is %r, not %r" % (name, got, want), pane)
    pane.line("stty -a | tr ' ' '\\n' | grep -E '^-?(echo|icanon|isig|icrnl|opost|onlcr)$' | "
              "sort | tr '\\n' ' '; echo modes-$((1+1))")
    screen = pane.wait_for("modes-2\n")
    for mode in ["echo", "icanon", "isig", "icrnl", "opost", "onlcr"]:
        expect(re.search(r"(^| )%s " % mode, screen) is not None and
               re.search(r" -%s " % mode, screen) is None,
               "terminal mode %s is not back on" % mode, pane)
    pane.line("echo sane-$((6*7))")
    screen = pane.wait_for("sane-42\n")
    expect("echo sane-$((6*7))" in screen, "the typed command was not echoed", pane)


# ---- cases on the driver alone (the probe) ----------------------------------------------------

def probe_ready(pane):
    return pane.wait_for("field: [")


def case_probe_input(args, pane):
    """Keys, characters, the mouse, colours, caret and busy state through the driver."""
    wait = run_and_wait_end(pane, args.probe)
    screen = probe_ready(pane)
    expect("ANSI: \u00c4\u00d6\u00dc \u00e9 \u20ac \u00a9" in screen,
           "the ANSI characters are not shown as themselves", pane)
    colours = pane.screen_with_colours().split("\n")[0]
    expect(re.search(r"[\[;]44[;m]", colours) is not None,
           "the caption bar is not navy: %r" % colours[:80], pane)

    pane.type("ab")
    pane.type("\u00e9")     # UTF-8 in, ANSI 0xE9 in the field, shown as itself again
    pane.wait_for("field: [ab\u00e9]")
    expect(pane.flag("cursor_flag") == "1", "the caret is hidden", pane)
    expect((pane.flag("cursor_x"), pane.flag("cursor_y")) == ("23", "2"),
           "the caret is not behind the text: %s,%s" % (pane.flag("cursor_x"), pane.flag("cursor_y")),
           pane)
    pane.keys("BSpace")
    pane.wait_for("field: [ab]")

    table = [
        (["Tab"], "key vk=09 ch=09 mods=0"),
        (["BTab"], "key vk=09 ch=09 mods=1"),
        (["Enter"], "key vk=0D ch=0D mods=0"),
        (["Escape"], "key vk=1B ch=1B mods=0"),
        (["M-o"], "key vk=4F ch=6F mods=4"),
        (["M-U"], "key vk=55 ch=55 mods=5"),
        (["C-c"], "key vk=43 ch=03 mods=2"),
        (["Space"], "key vk=20 ch=20 mods=0"),
        (["DC"], "key vk=2E ch=00 mods=0"),
        (["Left"], "key vk=25 ch=00 mods=0"),
        (["Right"], "key vk=27 ch=00 mods=0"),
        (["Up"], "key vk=26 ch=00 mods=0"),
        (["Down"], "key vk=28 ch=00 mods=0"),
        (["Home"], "key vk=24 ch=00 mods=0"),
        (["End"], "key vk=23 ch=00 mods=0"),
        (["C-Left"], "key vk=25 ch=00 mods=2"),
    ]
    for keys, want in table:
        pane.keys(*keys)
        pane.wait_for(want)
    pane.click(10, 5)
    pane.wait_for("mouse x=10 y=5 button=1 down")
    pane.wait_for("mouse x=10 y=5 button=1 up")
    pane.click(30, 20, button=2)
    pane.wait_for("mouse x=30 y=20 button=2 down")

    pane.keys("C-b")
    screen = pane.wait_for(lambda s: s.split("\n")[24].endswith(" busy"))
    pane.keys("C-b")
    pane.wait_for(lambda s: "busy" not in s.split("\n")[24])

    pane.keys("C-q")
    expect(wait() == 0, "the probe did not end normally", pane)
    pane.wait_for("probe: stopped")
    assert_sane(pane)


def case_probe_resize(args, pane):
    """A resize is reported and redrawn; a terminal smaller than 80x25 still shows an 80x25
    screen, clipped around the caret, says so, and keeps working."""
    wait = run_and_wait_end(pane, args.probe)
    screen = probe_ready(pane)
    expect("too small" not in screen, "a notice on a terminal that is large enough", pane)
    pane.resize(60, 15)
    screen = pane.wait_for("terminal too small: 80x25 needed")
    rows = screen.rstrip("\n").split("\n")
    expect(len(rows) == 15 and rows[14].startswith("terminal too small"),
           "the notice is not on the bottom row", pane)
    expect("resize 80x25" in screen, "the screen offered is not 80x25", pane)
    expect("field: [" in screen, "the caret's row is not in view", pane)
    pane.type("xy")
    pane.wait_for("field: [xy]")
    # The mouse speaks in cells of the screen: the view shows the screen's columns 10.. (the
    # middle) and rows 2.. (up to the caret's row).
    pane.click(5, 3)
    pane.wait_for("mouse x=15 y=5 button=1 down")
    # A caret beyond the right edge brings the view with it.
    pane.type("q" * 55)
    screen = pane.wait_for("q" * 55 + "]")
    expect("field" not in screen, "the view did not follow the caret", pane)
    cx = int(pane.flag("cursor_x"))
    expect(cx == 59, "the caret is not at the right edge: %d" % cx, pane)
    for _ in range(55):
        pane.keys("BSpace")
    pane.wait_for("field: [xy]")
    pane.resize(90, 28)
    screen = pane.wait_for("resize 90x28")
    expect("too small" not in screen, "the notice stayed after the terminal grew", pane)
    expect(screen.split("\n")[27].endswith("END"), "the screen was not redrawn at 90x28", pane)
    pane.keys("C-q")
    expect(wait() == 0, "the probe did not end normally", pane)
    assert_sane(pane)


def case_probe_child(args, pane):
    """A started program gets the terminal in its ordinary state and gives it back; its Ctrl+C
    is its own."""
    script = os.path.join(pane.workdir, "child.sh")
    with open(script, "w") as f:
        f.write("stty -a | grep -q ' icanon' && stty -a | grep -q ' echo ' && echo child-cooked\n"
                "read line; echo got-$line; sleep 30\n")
    pane.line("export PROBE_CHILD='sh %s'" % script)
    wait = run_and_wait_end(pane, args.probe)
    probe_ready(pane)
    pane.keys("C-r")
    pane.wait_for("child-cooked")
    expect(pane.flag("alternate_on") == "0" and pane.flag("mouse_any_flag") == "0",
           "the started program did not get the ordinary screen", pane)
    pane.type("hello")
    pane.wait_for("hello")
    pane.keys("Enter")
    pane.wait_for("got-hello")
    pane.keys("C-c")   # ends the child, not the probe
    pane.wait_for("child exit=")
    pane.type("z")
    pane.wait_for("field: [z]")
    pane.click(4, 6)
    pane.wait_for("mouse x=4 y=6 button=1 down")
    pane.keys("C-q")
    expect(wait() == 0, "the probe did not end normally after the child", pane)
    assert_sane(pane)


def restore_case(way):
    def run(args, pane):
        pidfile = os.path.join(pane.workdir, "probe.pid")
        wait = run_and_wait_end(pane, "%s --pidfile %s" % (args.probe, pidfile))
        probe_ready(pane)
        pane.type("x")
        pane.wait_for("field: [x]")
        pid = int(open(pidfile).read())
        signals = {"term": 15, "hup": 1, "int": 2}
        if way in signals:
            os.kill(pid, signals[way])
        else:
            pane.keys({"quit": "C-q", "exit": "C-x", "segv": "C-k", "abort": "C-a"}[way])
        status = wait()
        want = {"quit": [0], "exit": [0], "term": [143], "hup": [129], "int": [130],
                "segv": [139, 1], "abort": [134]}[way]   # 1: a sanitiser's report of the fault
        expect(status in want, "exit status %d, not %s" % (status, want), pane)
        assert_sane(pane)
    run.__doc__ = "The terminal is restored when the program ends by %s." % way
    return run


# ---- the whole program --------------------------------------------------------------------------

CASES = {
    "probe_input": case_probe_input,
    "probe_resize": case_probe_resize,
    "probe_child": case_probe_child,
}
for _way in ["quit", "exit", "term", "hup", "int", "segv", "abort"]:
    CASES["restore_" + _way] = restore_case(_way)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--probe")
    parser.add_argument("--stub")
    parser.add_argument("--pack")
    args = parser.parse_args()
    if shutil.which("tmux") is None:
        print("SKIP: tmux is not installed (scripts/setup.sh installs it)")
        return SKIP
    workdir = tempfile.mkdtemp(prefix="ttytest-")
    pane = None
    try:
        pane = Pane(workdir)
        CASES[args.case](args, pane)
        print("PASS %s" % args.case)
        return 0
    except Failure as failure:
        print("FAIL %s: %s" % (args.case, failure))
        return 1
    finally:
        if pane is not None:
            pane.close()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
