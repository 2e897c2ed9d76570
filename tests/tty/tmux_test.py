#!/usr/bin/env python3
"""Tests of the terminal driver as a person uses it: each case starts a shell in a private tmux
server (a pane of 80x25 unless the case says otherwise), types a command line into it, then types
keys, sends xterm mouse reports, resizes the window and reads the screen back with capture-pane.
Every case ends by checking that the shell got a sane terminal back.

    tmux_test.py CASE --probe PATH [--stub PATH --pack PATH]

Exit status 0 pass, 1 fail, 77 skipped (no tmux). TTYTEST_TRACE=1 prints every screen waited for."""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from harness import SKIP, Failure, Skip  # noqa: E402
import names_fixture  # noqa: E402
import harness  # noqa: E402

WAIT = 20.0  # seconds for anything to appear; generous, the suite runs in parallel


class Pane:
    """A shell in a tmux pane of its own server."""

    def __init__(self, workdir, cols=80, rows=25, env=None):
        self.socket = "ttytest-%d-%d" % (os.getpid(), int(time.time() * 1000) % 100000)
        self.workdir = workdir
        term = "tmux-256color"
        if shutil.which("infocmp") is None or \
                subprocess.run(["infocmp", term], capture_output=True).returncode != 0:
            term = "screen"
        conf = os.path.join(workdir, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g default-terminal %s\nset -g status off\nset -sg escape-time 0\n"
                    "set -g history-limit 2000\n" % term)
        args = ["new-session", "-d", "-x", str(cols), "-y", str(rows), "-s", "t", "-c", workdir]
        full_env = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "PS1": "$ ", "ENV": "",
                    "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "detect_leaks=0")}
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
                if os.environ.get("TTYTEST_TRACE"):  # shows each awaited screen
                    print("---- %r\n%s" % (what if not callable(what) else what.__doc__, screen))
                return screen
            time.sleep(0.1)
        raise Failure("waited %.0fs for %s%r; the screen:\n%s" %
                      (timeout, "the end of " if gone else "", what if not callable(what) else
                       getattr(what, "__doc__", "a condition"), screen))


def settled(pane, timeout=WAIT):
    """The screen once the program has drawn all of it (a text can show before the frame
    around it): the plain and the coloured capture, the same twice in a row 0.2 s apart."""
    deadline = time.time() + timeout
    last = pane.screen_with_colours()
    while time.time() < deadline:
        time.sleep(0.2)
        now = pane.screen_with_colours()
        if now == last:
            return pane.screen(), now
        last = now
    raise Failure("the screen did not settle in %.0fs:\n%s" % (timeout, pane.screen()))


def shell_prompt(screen):
    """the shell's prompt"""
    return re.search(r"^[$#]( |$)", screen, re.M)


def expect(condition, message, pane=None):
    if not condition:
        raise Failure(message + ("\nthe screen:\n" + pane.screen() if pane else ""))


def run_and_wait_end(pane, command, own_shell=True):
    """Types a command line that reports its exit status; returns a function that waits for the
    status and gives it back."""
    marker = "status=%d" % (time.time() * 1000 % 100000)
    line = "%s; echo %s:$?" % (command, marker)
    # Through a shell of its own, as an interactive shell drops the rest of a command line whose
    # program died of SIGINT; not where a Ctrl+C is typed, which would end that shell.
    pane.line("sh -c %s" % shlex.quote(line) if own_shell else line)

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
    listed = [row.split()[:-1] for row in screen.split("\n") if row.endswith(" modes-2")]
    expect(len(listed) == 1, "no list of terminal modes", pane)
    for mode in ["echo", "icanon", "isig", "icrnl", "opost", "onlcr"]:
        expect(mode in listed[0], "terminal mode %s is not back on: %s" % (mode, listed[0]), pane)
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
    expect("text: \u00c4\u00d6\u00dc \u20ac \u0416 \u65e5\u672c \U0001f600 end" in screen,
           "the characters are not shown as themselves (wide ones in two cells)", pane)
    colours = pane.screen_with_colours().split("\n")[0]
    expect(re.search(r"[\[;]44[;m]", colours) is not None,
           "the caption bar is not navy: %r" % colours[:80], pane)

    pane.type("ab")
    pane.type("\u00e9\u0416\u65e5")  # UTF-8 in, each a character of the field, shown as itself
    pane.wait_for("field: [ab\u00e9\u0416\u65e5]")
    expect(pane.flag("cursor_flag") == "1", "the caret is hidden", pane)
    expect((pane.flag("cursor_x"), pane.flag("cursor_y")) == ("26", "2"),
           "the caret is not behind the text: %s,%s" % (pane.flag("cursor_x"), pane.flag("cursor_y")),
           pane)
    pane.keys("BSpace")
    pane.wait_for("field: [ab\u00e9\u0416]")
    pane.keys("BSpace")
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
    pane.wait_for("terminal too small: 80x25 needed")
    screen = settled(pane)[0]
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
    pane.wait_for("resize 90x28")
    screen = settled(pane)[0]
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
    pane.line("export PROBE_CHILD='exec sh %s'" % script)
    wait = run_and_wait_end(pane, args.probe, own_shell=False)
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
    # A program that ends after starting another waits for it, and a Ctrl+C meant for that
    # program (which ignores it here) does not end this one.
    with open(script, "w") as f:
        f.write("trap '' INT; echo second-child; read line; echo second-$line\n")
    pane.keys("C-t")
    pane.wait_for("second-child")
    pane.keys("C-c")
    pane.type("bye")
    pane.keys("Enter")
    pane.wait_for("second-bye")
    pane.wait_for("probe: waited for the child, exit=0")
    expect(wait() == 0, "the probe did not end normally after the child", pane)
    assert_sane(pane)


def case_probe_terminals(args, pane):
    """Other terminal types: 8 colours draw bright white as bold; a terminal without colours
    shows the light-on-dark caption bar in reverse video and the dialog face plain; with an
    xterm description the mouse reports in xterm's SGR form, and keys that tmux sends in its
    own form (Home as ESC [ 1 ~) still arrive as themselves."""
    wait = run_and_wait_end(pane, "TERM=xterm-256color %s" % args.probe)
    probe_ready(pane)
    pane.type("\033[<0;11;6M\033[<0;11;6m")
    pane.wait_for("mouse x=10 y=5 button=1 down")
    pane.wait_for("mouse x=10 y=5 button=1 up")
    for key, want in [("Home", "vk=24"), ("End", "vk=23"), ("DC", "vk=2E")]:
        pane.keys(key)
        pane.wait_for("key %s ch=00 mods=0" % want)
    pane.keys("C-q")
    expect(wait() == 0, "TERM=xterm-256color: the probe did not end normally", pane)
    pane.line("clear")
    pane.wait_for("probe: stopped", gone=True)

    for term, caption, face in [("screen", r"\x1b\[1m.*[\[;]44[;m]", r"[\[;]47[;m]"),
                                ("vt100", r"^\x1b\[1;7m", None)]:  # no dim: all bold
        wait = run_and_wait_end(pane, "TERM=%s %s" % (term, args.probe))
        probe_ready(pane)
        rows = pane.screen_with_colours().split("\n")
        expect(re.search(caption, rows[0]) is not None,
               "TERM=%s: the caption bar is drawn as %r" % (term, rows[0][:60]), pane)
        if face:
            expect(re.search(face, rows[1]) is not None,
                   "TERM=%s: the face is drawn as %r" % (term, rows[1][:60]), pane)
        else:
            expect("\x1b[7m" not in rows[1], "TERM=%s: the face is reversed" % term, pane)
        pane.keys("C-q")
        expect(wait() == 0, "TERM=%s: the probe did not end normally" % term, pane)
        pane.line("clear")
        pane.wait_for("probe: stopped", gone=True)
    assert_sane(pane)


def case_restore_hangup(args, pane):
    """A terminal that goes away under a program that ignores SIGHUP (nohup) ends the program
    normally instead of leaving it behind."""
    pidfile = os.path.join(pane.workdir, "probe.pid")
    pane.line("sh -c %s" % shlex.quote("trap '' HUP; exec %s --pidfile %s" % (args.probe, pidfile)))
    probe_ready(pane)
    pid = int(open(pidfile).read())
    pane.close()  # the terminal hangs up
    def running():
        try:
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except OSError:
            return False
    deadline = time.time() + WAIT
    while (os.path.exists(pidfile) or running()) and time.time() < deadline:
        time.sleep(0.1)
    alive = running()
    if alive:
        os.kill(pid, 9)
    expect(not os.path.exists(pidfile) and not alive,
           "the program did not end by itself after the hang-up")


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

SAMPLE = {
    "readme.txt": b"Read me first.\r\n" * 40,
    "docs/guide.txt": b"A guide, in a folder of its own.\n" * 200,
    "data.bin": bytes(range(256)) * 64,
}


def need_program(args):
    if not args.stub or not args.pack:
        raise Skip("sfxstub or sfxpack is not built in this tree")


def package(args, workdir, name, files, *options):
    """Packs files (name: bytes) with the real packager and stub; returns the path."""
    source = os.path.join(workdir, name + "-files")
    harness.write_files(source, files)
    out = os.path.join(workdir, name)
    result = subprocess.run([args.pack, "-o", out, "--stub", args.stub] + list(options) +
                            [source], capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure("sfxpack failed: %s" % result.stderr)
    return out


def find_text(screen, text):
    """(x, y) of the first cell of text on the screen."""
    for y, row in enumerate(screen.split("\n")):
        x = row.find(text)
        if x >= 0:
            return x, y
    return None


def check_line(screen, label):
    """The text left of a checkbox's label: its mark."""
    for row in screen.split("\n"):
        x = row.find(label)
        if x >= 0:
            return row[max(0, x - 5):x]
    return None


def clear_field(pane, length):
    pane.keys("End")
    pane.keys("-N", str(length + 2), "BSpace")


def expect_files(pane, folder, files):
    for path, data in files.items():
        full = os.path.join(folder, path)
        expect(os.path.isfile(full), "%s was not unzipped" % full, pane)
        with open(full, "rb") as f:
            expect(f.read() == data, "%s does not hold what was packed" % full, pane)


def case_sfx_dialog(args, pane):
    """The main dialog as a person uses it: resize the terminal, type a folder (in Cyrillic, CJK
    and with "€", UTF-8 from the terminal), uncheck the overwrite option with its mnemonic,
    Unzip, answer the overwrite question, read the result, close. A file named in Greek is
    written as its name."""
    need_program(args)
    files = dict(SAMPLE, **{"\u0395\u03bb\u03bb\u03ac\u03b4\u03b1.txt": b"Greek\n"})
    sfx = package(args, pane.workdir, "sample.exe", files, "--overwrite")
    target = os.path.join(pane.workdir, "out \u041f\u0430\u043f\u043a\u0430 \u65e5\u672c \u20ac")
    os.makedirs(os.path.join(target, "docs"))
    with open(os.path.join(target, "readme.txt"), "wb") as f:
        f.write(b"an older readme")
    wait = run_and_wait_end(pane, "'%s'" % sfx)
    pane.wait_for("Overwrite Files Without Prompting")
    screen = settled(pane)[0]
    expect("sample.exe" in screen, "the dialog does not name the file", pane)
    checked = check_line(screen, "Overwrite Files Without Prompting")
    # A terminal a row short of 80x25 still holds the whole dialog: no notice.
    pane.resize(80, 24)
    pane.wait_for(lambda sc: len(sc.rstrip("\n").split("\n")) <= 24 and "Tarnel Self-Extractor [sample.exe]" in sc
                  and "\u2514\u2500\u2500\u2500" in sc)
    screen = settled(pane)[0]
    expect("too small" not in screen, "the notice on a terminal that holds the dialog", pane)
    # A terminal too small for the dialog shows the part around the folder field and says so;
    # a larger one shows the whole dialog again.
    pane.resize(60, 15)
    pane.wait_for("terminal too small: 80x25 needed")
    screen = settled(pane)[0]
    expect("Unzip To Folder" in screen and "Overwrite Files" in screen,
           "the middle of the dialog is not in view", pane)
    pane.resize(100, 30)
    pane.wait_for("too small", gone=True)
    screen = settled(pane)[0]
    expect("Tarnel Self-Extractor [sample.exe]" in screen and "\u2514\u2500\u2500\u2500" in screen,
           "the dialog is not whole on the larger terminal", pane)
    clear_field(pane, 100)
    pane.type(target)
    pane.wait_for(target[-20:])
    pane.keys("M-o")
    screen = pane.wait_for(lambda s: check_line(s, "Overwrite Files Without Prompting") != checked)
    pane.keys("M-u")
    pane.wait_for("Overwrite file?")
    screen = settled(pane)[0]
    expect("readme.txt" in screen and "already" in screen, "not the overwrite question", pane)
    pane.keys("Enter")     # Yes, the default answer
    screen = pane.wait_for("4 file(s) unzipped successfully")
    pane.keys("Enter")     # the result's message box
    pane.wait_for(lambda s: "4 file(s) unzipped successfully" in s and "OK" not in s)
    pane.keys("Escape")    # Close
    status = wait()
    expect(status == 0, "the self-extractor ended with status %d" % status, pane)
    expect_files(pane, target, files)
    assert_sane(pane)


def case_sfx_names(args, pane):
    """Names in every script in a UTF-8 terminal and in the C locale, from the archives of
    Python's zipfile, 7-Zip, Info-ZIP's zip and bsdtar (two in each locale): a self-extractor
    named Установка.run shows its name in the caption where the terminal can show it (as '?'
    where the C locale cannot), a folder typed in Cyrillic is taken from the terminal's UTF-8 in
    both, and the files get their real names, byte for byte, in both."""
    need_program(args)
    tree = names_fixture.make_tree(os.path.join(pane.workdir, "tree"))
    archives = names_fixture.make_archives(pane.workdir, tree)
    name = "\u0423\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0430.run"  # Установка.run
    folder = "\u041f\u0430\u043f\u043a\u0430"  # Папка
    runs = [("C.UTF-8", "[" + name + "]", "-" + folder), ("C", "[" + "?" * 9 + ".run]", "-?????")]
    for n, tool in enumerate(sorted(archives)):
        locale, caption, shown = runs[n % 2]
        os.makedirs(os.path.join(pane.workdir, tool))
        sfx = os.path.join(pane.workdir, tool, name)
        packed = subprocess.run([args.pack, "-q", "-o", sfx, "--stub", args.stub, "--zip", archives[tool]],
                                capture_output=True, text=True)
        expect(packed.returncode == 0, "sfxpack of the %s archive: %s" % (tool, packed.stderr), pane)
        target = os.path.join(pane.workdir, "out-%s-%s" % (tool, folder))
        shown = "out-" + tool + shown
        wait = run_and_wait_end(pane, "LC_ALL=%s LANG=%s %s" % (locale, locale, shlex.quote(sfx)))
        screen = pane.wait_for("Overwrite Files Without Prompting")
        expect(caption in screen, "%s, %s: the caption does not show %s" % (tool, locale, caption), pane)
        clear_field(pane, 300)
        pane.type(target)
        pane.wait_for(shown)
        pane.keys("M-u")
        pane.wait_for("%d file(s) unzipped successfully" % len(tree))
        pane.keys("Enter")
        pane.wait_for(lambda s: "unzipped successfully" in s and "OK" not in s)
        pane.keys("Escape")
        status = wait()
        expect(status == 0, "%s, %s: the self-extractor ended with status %d" % (tool, locale, status), pane)
        found = names_fixture.read_tree(target)
        expect(found == tree, "%s, %s: the names differ: %s" % (tool, locale, sorted(set(found) ^ set(tree))), pane)
    assert_sane(pane)


def case_sfx_password(args, pane):
    """The password dialog hides what is typed, and the password it takes unlocks the files."""
    need_program(args)
    secret = os.path.join(pane.workdir, "password.txt")
    with open(secret, "w") as f:
        f.write("Sesame42\n")
    target = os.path.join(pane.workdir, "locked")
    sfx = package(args, pane.workdir, "locked.exe", SAMPLE, "--password-file", secret,
                  "--folder", target)
    wait = run_and_wait_end(pane, "'%s'" % sfx)
    pane.wait_for("Overwrite Files Without Prompting")
    pane.keys("Enter")     # Unzip is the default button
    pane.wait_for("Please type the password:")
    screen, coloured = settled(pane)
    # The prompt's mnemonic, on the third of its wrapped rows, is underlined.
    at = find_text(screen, "the password:")
    row = cells(coloured.split("\n")[at[1]])
    underlined = [c for c, look in row if look["underline"]]
    expect(underlined == ["p"] and row[at[0] + 4][1]["underline"],
           "the prompt's mnemonic is not the one letter underlined: %r" % underlined, pane)
    pane.type("Sesame42")
    screen = pane.wait_for("********")
    expect("Sesame42" not in screen, "the password is shown as typed", pane)
    pane.keys("Enter")
    pane.wait_for("3 file(s) unzipped successfully")
    pane.keys("Enter")
    pane.keys("Escape")
    expect(wait() == 0, "the self-extractor did not end normally", pane)
    expect_files(pane, target, SAMPLE)
    assert_sane(pane)


def case_sfx_meter_abort(args, pane):
    """A run in progress on a real terminal: the meter in the status line's row; Ctrl+C is a key
    like any other and asks whether to abort, No goes on; a click on the dialog asks too, and
    Yes aborts. The archive is short; the run takes a known while because every write into the
    target folder is paced (SlowWrites.cpp, preloaded), and the program keeps running and
    reading the terminal between the writes."""
    need_program(args)
    if not args.slow_writes:
        raise Skip("the write-pacing library is not built in this tree")
    # 16 MiB of zeros pack into a few kilobytes; written in pieces of a few hundred kilobytes,
    # each paced by 150 ms, the run would take seconds, while the test needs it for well under
    # one (the questions pause it).
    size = 16 << 20
    target = os.path.realpath(os.path.join(pane.workdir, "big"))
    sfx = package(args, pane.workdir, "big.exe", {"big.dat": b"\0" * size}, "--overwrite",
                  "--folder", target)
    os.makedirs(target)
    output = os.path.join(target, "big.dat")

    def written():
        try:
            return os.path.getsize(output)
        except OSError:
            return 0

    asan = os.environ.get("ASAN_OPTIONS", "detect_leaks=0") + ":verify_asan_link_order=0"
    wait = run_and_wait_end(pane, "LD_PRELOAD=%s TTYTEST_SLOW_DIR=%s ASAN_OPTIONS=%s '%s'" % (
        shlex.quote(args.slow_writes), shlex.quote(target), shlex.quote(asan), sfx))
    pane.wait_for("Overwrite Files Without Prompting")
    pane.keys("Enter")
    pane.wait_for(lambda s: meter_shown(pane))
    # The meter is one row, the status line's (the last of the dialog): its navy (the filled
    # part, or the caption over the empty part) shows on no other row below the buttons.
    caption = find_text(pane.screen(), "[-]")[1]
    navy = [y for y, row in enumerate(pane.screen_with_colours().split("\n"))
            if caption + 11 < y <= caption + 14 and
            any(look["bg"] in (44, (48, 5, 4)) or look["fg"] in (34, (38, 5, 4))
                for _, look in cells(row))]
    expect(navy == [caption + 14], "the meter is not one row in the status line's: %s" % navy, pane)
    pane.keys("C-c")
    pane.wait_for("Abort unzip operation?")
    pane.keys("Enter")     # No, the default
    pane.wait_for("Abort unzip operation?", gone=True)
    before = written()
    deadline = time.time() + WAIT
    while written() == before and time.time() < deadline:
        time.sleep(0.05)
    expect(written() > before, "the run did not go on after No", pane)
    intro = find_text(pane.screen(), "To unzip all files")
    expect(intro is not None, "no introduction text to click on", pane)
    pane.click(intro[0] + 2, intro[1])
    pane.wait_for("Abort unzip operation?")
    screen = settled(pane)[0]
    expect(written() < size, "the run ended before the question", pane)
    yes = find_text(screen, "Yes")
    expect(yes is not None, "no Yes button", pane)
    pane.click(yes[0] + 1, yes[1])
    status = wait()
    # Yes to the abort question: the user cancelled.
    expect(status == 1, "the self-extractor ended with status %d, not 1" % status, pane)
    expect(written() < size, "the run was not aborted", pane)
    assert_sane(pane)


def case_sfx_run_command(args, pane):
    """The command run when done gets the terminal in its ordinary state, reads what is typed,
    keeps its own Ctrl+C, and the self-extractor ends only after it."""
    need_program(args)
    script = (b"trap 'echo caught-int' INT\n"
              b"echo command-ran-in-$(basename \"$PWD\")\n"
              b"stty -a | grep -q ' icanon' && stty -a | grep -q ' echo ' && echo cooked\n"
              b"read x\necho answer-$x\nread y\necho command-finished\n")
    target = os.path.join(pane.workdir, "unpacked")
    sfx = package(args, pane.workdir, "setup.exe", {"ask.sh": script}, "--folder", target,
                  "--run", "/bin/sh ask.sh")
    wait = run_and_wait_end(pane, "'%s'" % sfx, own_shell=False)
    pane.wait_for("When Done Unzipping Run")
    screen = settled(pane)[0]
    expect("[X] When Done" in screen, "the command is not checked to run", pane)
    pane.keys("Enter")                          # Unzip
    pane.wait_for("1 file(s) unzipped successfully")
    pane.keys("Enter")                          # the result; then the command runs
    screen = pane.wait_for("command-ran-in-unpacked")
    pane.wait_for("cooked")
    expect(pane.flag("alternate_on") == "0", "the command did not get the ordinary screen", pane)
    pane.type("yes")
    pane.keys("Enter")
    pane.wait_for("answer-yes")
    pane.keys("C-c")                            # the command's, not the self-extractor's
    pane.wait_for("command-finished")
    expect(wait() == 0, "the self-extractor did not wait for the command and end normally",
           pane)
    assert_sane(pane)


def case_sfx_exit_status(args, pane):
    """On a terminal, host options never open the dialog (--target unzips at once and says so
    in plain lines); and the dialog's command run when done is waited for, its own failing
    status becoming the self-extractor's."""
    need_program(args)
    target = os.path.join(pane.workdir, "plain")
    sfx = package(args, pane.workdir, "setup.exe", SAMPLE)
    wait = run_and_wait_end(pane, "'%s' --target '%s'" % (sfx, target))
    status = wait()
    screen = pane.screen()
    expect(status == 0, "--target ended with status %d" % status, pane)
    expect("3 file(s) unzipped successfully into " + target in screen.replace("\n", ""),
           "no plain count line naming the folder", pane)
    expect("Overwrite Files" not in screen, "the dialog opened", pane)
    expect_files(pane, target, SAMPLE)
    assert_sane(pane)
    pane.line("clear")

    # The program's own switch on a terminal: the dialog unzips by itself and closes, and the
    # line saying where the files went stays on the terminal once the screen is given back.
    target = os.path.join(pane.workdir, "auto")
    wait = run_and_wait_end(pane, "'%s' -AUTO '%s'" % (sfx, "C:" + target.replace("/", "\\")))
    status = wait()
    screen = pane.screen()
    expect(status == 0, "-AUTO ended with status %d" % status, pane)
    expect("3 file(s) unzipped successfully into " + target in screen.replace("\n", ""),
           "no line naming the folder after -AUTO", pane)
    expect_files(pane, target, SAMPLE)
    assert_sane(pane)
    pane.line("clear")

    target = os.path.join(pane.workdir, "unpacked")
    sfx = package(args, pane.workdir, "fails.exe", {"fail.sh": b"echo failing-now\nexit 3\n"},
                  "--folder", target, "--run", "/bin/sh fail.sh")
    wait = run_and_wait_end(pane, "'%s'" % sfx)
    pane.wait_for("When Done Unzipping Run")
    pane.keys("Enter")                          # Unzip
    pane.wait_for("1 file(s) unzipped successfully")
    pane.keys("Enter")                          # the result; then the command runs
    pane.wait_for("failing-now")
    status = wait()
    expect(status == 3, "the command's status 3 came back as %d" % status, pane)
    assert_sane(pane)


def case_sfx_startup_abort(args, pane):
    """A damaged file is reported at start-up; the report's OK ends the program (through exit,
    from start-up's catch point) with status 2, and the terminal is sane."""
    need_program(args)
    sfx = package(args, pane.workdir, "cut.exe", SAMPLE)
    with open(sfx, "r+b") as f:
        f.truncate(os.path.getsize(sfx) - 100)  # the end record and the central directory
    wait = run_and_wait_end(pane, "'%s'" % sfx)
    pane.wait_for("Zip file is damaged")
    pane.keys("Enter")
    status = wait()
    expect(status == 2, "the program ended with status %d, not 2 (an error)" % status, pane)
    assert_sane(pane)


# The VT100 alternate set's line-drawing letters and the box-drawing characters they stand for.
ACS_LINES = {"q": "\u2500", "x": "\u2502", "l": "\u250c", "k": "\u2510", "m": "\u2514",
             "j": "\u2518", "t": "\u251c", "u": "\u2524", "w": "\u252c", "v": "\u2534",
             "n": "\u253c"}


def cells(row):
    """A row of `capture-pane -e` as cells: (character, look), the look a dict of the SGR
    attributes (bold, dim, underline, reverse), the colours (fg, bg: the SGR parameters that set
    them, None for the default) and acs (drawn from the alternate set, between SO and SI)."""
    look = {"bold": False, "dim": False, "underline": False, "reverse": False, "fg": None,
            "bg": None, "acs": False}
    out = []
    i = 0
    while i < len(row):
        c = row[i]
        if c == "\x1b" and row[i + 1:i + 2] == "[":
            j = i + 2
            while j < len(row) and not row[j].isalpha():
                j += 1
            if j < len(row) and row[j] == "m":
                sgr(look, row[i + 2:j])
            i = j + 1
            continue
        if c in "\x0e\x0f":
            look["acs"] = c == "\x0e"
            i += 1
            continue
        out.append((c, dict(look)))
        i += 1
    return out


def sgr(look, params):
    codes = [int(p) if p else 0 for p in params.split(";")]
    k = 0
    while k < len(codes):
        code = codes[k]
        if code == 0:
            look.update(bold=False, dim=False, underline=False, reverse=False, fg=None, bg=None)
        elif code in (1, 2, 4, 7):
            look[{1: "bold", 2: "dim", 4: "underline", 7: "reverse"}[code]] = True
        elif code == 22:
            look.update(bold=False, dim=False)
        elif code in (24, 27):
            look[{24: "underline", 27: "reverse"}[code]] = False
        elif code in (38, 48):
            take = 3 if codes[k + 1:k + 2] == [5] else 5
            look["fg" if code == 38 else "bg"] = tuple(codes[k:k + take])
            k += take - 1
        elif 30 <= code <= 37 or 90 <= code <= 97:
            look["fg"] = code
        elif 40 <= code <= 47 or 100 <= code <= 107:
            look["bg"] = code
        elif code == 39:
            look["fg"] = None
        elif code == 49:
            look["bg"] = None
        k += 1


# The mnemonic letters of the main dialog: a text that leads to the letter, and its offset.
MNEMONICS = [("<   Unzip", 4), ("Unzip To Folder", 9), ("Overwrite Files", 0),
             ("[Run Tarnel", 5), ("[   Close", 4), ("[   About", 4), ("[   Help", 4)]
# Terminals of each kind: what to put before the command, how frames are drawn, and how the
# disabled Unzip button differs from the Run Tarnel button below it.
LOOKS = [
    ("UTF-8, 256 colours", "", "unicode", "grey"),
    ("8 colours", "TERM=screen", "unicode", "dim"),
    ("no colours, no dim", "TERM=vt100", "unicode", "plain among bold"),
    ("C locale", "LANG=C LC_ALL=C", "acs", "grey"),
    ("C locale, no alternate set", "LANG=C LC_ALL=C TERM=xterm-r5", "ascii", "plain among bold"),
]


def case_sfx_looks(args, pane):
    """The dialog on terminals of each kind: frames of box-drawing characters on UTF-8, of the
    alternate character set elsewhere, of ASCII where the terminal has neither; the mnemonic
    letter of every control underlined, and nothing else; the folder field one row tall; the
    Unzip button dim while it is disabled (grey with colours, dim with 8, plain among bold
    cells on a terminal that can do neither)."""
    need_program(args)
    target = os.path.join(pane.workdir, "unpacked")
    sfx = package(args, pane.workdir, "looks.exe", SAMPLE, "--overwrite", "--folder", target)
    for what, environment, frames, disabled in LOOKS:
        pane.line("clear")
        pane.wait_for(lambda s: s.strip() == "$" or s.strip() == "#")
        wait = run_and_wait_end(pane, "%s '%s'" % (environment, sfx))
        pane.wait_for("Overwrite Files Without Prompting")
        screen, coloured = settled(pane)
        rows = [cells(r) for r in coloured.split("\n")]
        plain = ["".join(ACS_LINES.get(c, c) if look["acs"] else c for c, look in row)
                 for row in rows]
        acs = any(look["acs"] for row in rows for _, look in row)
        bottom = [r for r in plain if "\u2514" + "\u2500" * 58 + "\u2518" in r]
        ascii_bottom = [r for r in screen.split("\n") if "+" + "-" * 58 + "+" in r]
        if frames == "ascii":
            expect(ascii_bottom and not acs and "\u2500" not in screen,
                   "%s: the frame is not drawn in ASCII" % what, pane)
        else:
            expect(bottom and "\u2502" in plain[6] and acs == (frames == "acs"),
                   "%s: the frame is not drawn with %s line-drawing characters" % (what, frames),
                   pane)
        def look_at(text, offset):
            at = find_text(screen, text)
            expect(at is not None, "%s: no %r on the screen" % (what, text), pane)
            return rows[at[1]][at[0] + offset][1]
        for text, offset in MNEMONICS:
            expect(look_at(text, offset)["underline"] and not look_at(text, offset + 1)["underline"],
                   "%s: the mnemonic of %r is not the one letter underlined" % (what, text), pane)
        underlined = sum(look["underline"] for row in rows for _, look in row)
        expect(underlined == len(MNEMONICS), "%s: %d cells underlined, not %d" %
               (what, underlined, len(MNEMONICS)), pane)
        # The folder field is one row: the rows above and below it are the dialog's face.
        label = find_text(screen, "Unzip To Folder")
        x, y = label[0] + 1, label[1] + 2  # inside the field, two rows below its label
        expect(plain[y][x - 1] == "[", "%s: the folder field is not below its label" % what, pane)
        if disabled != "plain among bold":  # without colours the field has no face of its own
            inside = rows[y][x][1]["bg"]
            expect(rows[y + 1][x][1]["bg"] != inside and rows[y - 1][x][1]["bg"] != inside,
                   "%s: the folder field is not one row" % what, pane)
        enabled = look_at("<   Unzip", 5), look_at("[Run Tarnel", 6)
        expect(enabled[0] == enabled[1], "%s: an enabled Unzip looks unlike Run Tarnel" % what,
               pane)
        pane.keys("Enter")
        screen = pane.wait_for("3 file(s) unzipped successfully")
        rows = [cells(r) for r in pane.screen_with_colours().split("\n")]
        off, on = look_at("[   Unzip", 5), look_at("[Run Tarnel", 6)
        if disabled == "grey":
            ok = off["fg"] != on["fg"] and not off["bold"]
        elif disabled == "dim":
            ok = off["dim"] and not on["dim"]
        else:
            ok = on["bold"] and not off["bold"]
        expect(ok, "%s: the disabled Unzip is not %s: %r beside %r" % (what, disabled, off, on), pane)
        pane.keys("Enter")
        pane.wait_for("<   OK   >", gone=True)
        pane.keys("Escape")
        expect(wait() == 0, "%s: the self-extractor did not end normally" % what, pane)
    assert_sane(pane)


HIDE_TERMINFO = ("for d in /etc/terminfo /lib/terminfo /usr/lib/terminfo /usr/share/terminfo; do "
                 "if [ -d $d ]; then mount -t tmpfs -o ro none $d || exit 9; fi; done")


def case_sfx_builtin_terminal(args, pane):
    """A terminal type this system has no description of, and a system without any terminal
    descriptions (the terminfo folders hidden in a mount namespace of the test's own), still get
    the dialog, drawn by the built-in description; its private copy is gone afterwards."""
    need_program(args)
    target = os.path.join(pane.workdir, "unpacked")
    sfx = package(args, pane.workdir, "setup.exe", SAMPLE, "--folder", target)
    tmpdir = os.path.join(pane.workdir, "tmp")
    os.makedirs(tmpdir)
    wait = run_and_wait_end(pane, "TMPDIR='%s' TERM=no-such-terminal '%s'" % (tmpdir, sfx))
    pane.wait_for("Overwrite Files Without Prompting")
    screen = settled(pane)[0]
    expect("Tarnel Self-Extractor [setup.exe]" in screen, "not the dialog", pane)
    expect(os.listdir(tmpdir) == [], "the built-in description was left behind: %s" %
           os.listdir(tmpdir), pane)
    pane.keys("Escape")
    status = wait()
    # Closed before anything was extracted: status 1.
    expect(status == 1, "the self-extractor ended with status %d, not 1" % status, pane)
    assert_sane(pane)
    if os.geteuid() != 0 or shutil.which("unshare") is None or \
            subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
        print("no mount namespace here (needs root and unshare): the hidden-terminfo half skipped")
        return
    pane.line("clear")
    # infocmp proves the folders are hidden; then the dialog, and an unattended run on it.
    hidden = "unshare -m sh -c %s" % shlex.quote(
        "%s; infocmp xterm-256color >/dev/null 2>&1 && exit 8; TERM=xterm-256color '%s' -AUTO"
        % (HIDE_TERMINFO, sfx))
    wait = run_and_wait_end(pane, hidden)
    status = wait()
    expect(status == 0, "the unattended run without terminal descriptions ended with %d" % status,
           pane)
    expect_files(pane, target, SAMPLE)
    shutil.rmtree(target)
    hidden = "unshare -m sh -c %s" % shlex.quote(
        "%s; TERM=xterm-256color '%s'" % (HIDE_TERMINFO, sfx))
    wait = run_and_wait_end(pane, hidden)
    pane.wait_for("Overwrite Files Without Prompting")
    pane.keys("Enter")
    pane.wait_for("3 file(s) unzipped successfully")
    pane.keys("Enter")
    pane.keys("Escape")
    expect(wait() == 0, "the self-extractor did not end normally", pane)
    expect_files(pane, target, SAMPLE)
    assert_sane(pane)


def meter_shown(pane):
    """the progress meter"""
    # The meter names the entry in its caption like the status line does, but in the highlight
    # colours (navy on white, white on navy) where the status line is black on grey.
    for row in pane.screen_with_colours().split("\n"):
        if "big.dat" in row and re.search(r"[\[;](34|44)[;m]", row):
            return True
    return False


CASES = {
    "probe_input": case_probe_input,
    "probe_resize": case_probe_resize,
    "probe_child": case_probe_child,
    "probe_terminals": case_probe_terminals,
    "restore_hangup": case_restore_hangup,
    "sfx_dialog": case_sfx_dialog,
    "sfx_names": case_sfx_names,
    "sfx_password": case_sfx_password,
    "sfx_meter_abort": case_sfx_meter_abort,
    "sfx_run_command": case_sfx_run_command,
    "sfx_startup_abort": case_sfx_startup_abort,
    "sfx_exit_status": case_sfx_exit_status,
    "sfx_builtin_terminal": case_sfx_builtin_terminal,
    "sfx_looks": case_sfx_looks,
}
for _way in ["quit", "exit", "term", "hup", "int", "segv", "abort"]:
    CASES["restore_" + _way] = restore_case(_way)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--probe")
    parser.add_argument("--stub")
    parser.add_argument("--pack")
    parser.add_argument("--slow-writes")
    args = parser.parse_args()
    if shutil.which("tmux") is None:
        print("SKIP: tmux is not installed (scripts/setup.sh installs it)")
        return SKIP

    def run(workdir):
        pane = Pane(workdir)
        try:
            CASES[args.case](args, pane)
        finally:
            pane.close()
    return harness.run_case(args.case, "ttytest-", run)


if __name__ == "__main__":
    sys.exit(main())
