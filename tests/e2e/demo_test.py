#!/usr/bin/env python3
"""The README's demo command without a terminal: scripts/demo.sh, given this build's sfxpack
(SFX_DEMO_BUILD, so it installs and builds nothing), packs demo/, lists it, tests it, tests an
encrypted copy with its password and with a wrong one, and unpacks it with --target into a
fresh folder, where the packaged welcome.sh runs. Checks the tour's steps in order, the plain
lines each step shows (host paths, one line per problem, the folder unpacked into; no message
box written out), and that the unpacked tree is demo/ byte for byte, welcome.sh still
executable.

    demo_test.py --source DIR --pack PATH"""

import argparse
import filecmp
import os
import re
import stat
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from harness import expect  # noqa: E402
import harness  # noqa: E402

FILES = ["README.TXT", "Sample notes/Facts.txt", "Sample notes/Getting started.txt",
         "Sample notes/Keyboard.txt", "welcome.sh"]


def sections(output):
    """The tour's steps: (heading, the lines up to the next heading), in order."""
    found = []
    for line in output.splitlines():
        if line.startswith("== "):
            found.append((line, []))
        elif found:
            found[-1][1].append(line)
    return found


def tour(args, workdir):
    build = os.path.join(workdir, "build")
    os.makedirs(os.path.join(build, "tools", "sfxpack"))
    os.symlink(os.path.abspath(args.pack), os.path.join(build, "tools", "sfxpack", "sfxpack"))
    env = dict(os.environ, SFX_DEMO_BUILD=build, TMPDIR=workdir)
    run = subprocess.run(["bash", os.path.join(args.source, "scripts", "demo.sh")], env=env,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    report = "\n-- stdout:\n%s\n-- stderr:\n%s" % (run.stdout, run.stderr)
    expect(run.returncode == 0, "demo.sh ended with status %d%s" % (run.returncode, report))
    expect(not re.search(r"^(header-offset|stub-crc|config-offset): ", run.stdout, re.M),
           "the tour prints sfxpack info's header dump" + report)

    steps = sections(run.stdout)
    headings = [h for h, _ in steps]

    def step(what, match):
        """The first step whose heading matches, after the steps found so far: its heading and
        its lines."""
        for i in range(step.after, len(steps)):
            if match(headings[i]):
                step.after = i + 1
                return steps[i]
        raise harness.Failure("no step %s after %s%s" % (what, headings[:step.after], report))
    step.after = 0
    _, pack = step("sfxpack -o", lambda h: h.startswith("== sfxpack -o "))
    _, listing = step("--list", lambda h: h.endswith(" --list"))
    _, test = step("--test", lambda h: h.endswith(" --test"))
    step("packing the encrypted copy", lambda h: " --password-file " in h and h.endswith(" demo/"))
    _, locked = step("--test with the password", lambda h: h.endswith(" --test --password-file " +
                                                                    os.path.join(build, "demo-password")))
    _, wrong = step("--test with a wrong password", lambda h: h.endswith("demo-wrong-password"))
    step("the wrong password's status", lambda h: h == "== a wrong password: status 2")
    target_heading, target = step("--target", lambda h: " --target " in h)
    expect(any("6 entries" in line for line in pack), "the packing summary: %s" % pack)

    # Plain lines only: no message box written out, no DOS path outside the packing step.
    after_pack = run.stdout.split("\n", 2)[2]
    expect("MessageBox" not in run.stdout + run.stderr and "(unattended)" not in run.stdout + run.stderr,
           "a message box written out in the tour" + report)
    expect("C:\\" not in after_pack, "a DOS path in the tour's lines" + report)

    out = os.path.join(build, "demo-sfx")
    listing = [line for line in listing if line]
    listed = "\n".join(listing)
    expect(listing[0] == "Archive:  " + out, "--list's first line: %r" % listing[0])
    for name in FILES:
        expect(re.search(r"^ +[0-9]+  [0-9-]{10} [0-9:]{5}   " + re.escape(name) + "$", listed, re.M),
               "--list does not show %s:\n%s" % (name, listed))
    expect(listing[-2:] == ["---------                     -------",
                            "     %d                     6 files" % sum(
                                os.path.getsize(os.path.join(args.source, "demo", f)) for f in FILES)],
           "--list's total:\n" + listed)
    for what, lines, exe in (("--test", test, out), ("--test with the password", locked, out + "-locked")):
        lines = [line for line in lines if line]
        expect(lines == ["    testing: %s   OK" % name for name in FILES] +
               ["No errors detected in compressed data of %s." % exe],
               "%s's lines:\n%s" % (what, "\n".join(lines)))
    expect([line for line in wrong if line] == ["demo-sfx-locked: test failed at README.TXT: Incorrect password specified"],
           "a wrong password: %s" % wrong)

    # welcome.sh says where it ran: the folder --target made, which holds demo/ as it is.
    folder = target_heading.split(" --target ", 1)[1].strip()
    expect(os.path.dirname(folder) == workdir, "--target's folder is not a fresh one: " + folder)
    # The startup message once, as text, then the count and the folder, then welcome.sh.
    expect(target[0].startswith("This is the demonstration of the self-extractor") and
           target[1] == "5 file(s) unzipped successfully into " + folder,
           "--target's first lines: %s" % target[:2])
    said = [line for line in target if line.startswith("welcome.sh: ")]
    expect(said and os.path.realpath(said[0].rstrip(":").split(" in ", 1)[-1]) == os.path.realpath(folder),
           "welcome.sh did not run in %s:\n%s" % (folder, "\n".join(target)))
    shown = [line.strip() for line in target[target.index(said[0]) + 1:] if line.startswith("  ")]
    expect(shown == FILES, "welcome.sh lists %s" % shown)
    unpacked = sorted(os.path.relpath(os.path.join(d, f), folder)
                      for d, _, files in os.walk(folder) for f in files)
    expect(unpacked == FILES, "unpacked: %s" % unpacked)
    demo = os.path.join(args.source, "demo")
    for name in FILES:
        expect(filecmp.cmp(os.path.join(demo, name), os.path.join(folder, name), shallow=False),
               "%s differs from demo/" % name)
    expect(os.stat(os.path.join(folder, "welcome.sh")).st_mode & stat.S_IXUSR,
           "welcome.sh lost its execute bit")
    expect(headings[-1] == "== done (status 0)", "the last step: " + headings[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--pack", required=True)
    args = ap.parse_args()
    return harness.run_case("demo.tour", "sfx-demo-test-", lambda workdir: tour(args, workdir))


if __name__ == "__main__":
    sys.exit(main())
