#!/usr/bin/env python3
"""Names in every script through the Linux stub: a tree whose names are Latin, Greek, Cyrillic,
CJK, box drawing and an emoji, as archives made by Python's zipfile, 7-Zip, Info-ZIP's zip and
bsdtar and as the folder itself, packed by sfxpack and extracted unattended in a UTF-8 locale
and in the C locale: every name and every byte as in the tree. The peers (unzip, Python's
zipfile, bsdtar; 7-Zip on the same archive behind the Windows stub, since it does not open an
ELF program as an archive) list the packed files with the names the stub writes.

    names_test.py --stub PATH --pack PATH [--windows]

Exit status 0 pass, 1 fail."""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import names_fixture  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stub", required=True)
    parser.add_argument("--pack", required=True)
    parser.add_argument("--windows", action="store_true", help="sfxpack has a Windows stub built in")
    args = parser.parse_args()
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)
            print("FAIL: " + what)

    with tempfile.TemporaryDirectory(prefix="sfx-names-") as work:
        tree = names_fixture.make_tree(os.path.join(work, "tree"))
        sources = {tool: ["--zip", path] for tool, path in names_fixture.make_archives(work, tree).items()}
        sources["folder"] = [os.path.join(work, "tree") + "/"]
        for tool, source in sources.items():
            exe = os.path.join(work, tool + ".run")
            r = subprocess.run([args.pack, "-q", "--stub", args.stub, "-o", exe] + source,
                               capture_output=True, timeout=120)
            if r.returncode != 0:
                check(False, "%s: sfxpack refused it: %s" % (tool, r.stderr.decode(errors="replace")))
                continue
            for locale in ("C.UTF-8", "C"):
                # A target folder in Cyrillic and CJK, given on the command line.
                target = os.path.join(work, "out-%s-%s-\u041f\u0430\u043f\u043a\u0430-\u65e5\u672c" % (tool, locale))
                run = subprocess.run([exe, "--target", target], capture_output=True, timeout=120,
                                     stdin=subprocess.DEVNULL,
                                     env=dict(os.environ, LC_ALL=locale, LANG=locale, WIN16_DRIVER="headless"))
                found = names_fixture.read_tree(target)
                check(run.returncode == 0 and found == tree,
                      "%s in the %s locale: status %d, names differing %s %s" %
                      (tool, locale, run.returncode, sorted(set(found) ^ set(tree)),
                       run.stderr.decode(errors="replace")[-300:]))
            listed = subprocess.run([exe, "--list"], capture_output=True, timeout=60, stdin=subprocess.DEVNULL,
                                    env=dict(os.environ, WIN16_DRIVER="headless")).stdout.decode("utf-8", errors="replace")
            check(all(name in listed for name in tree), "%s: --list does not show the names as they are:\n%s" % (tool, listed[-600:]))
            info = subprocess.run([args.pack, "info", exe], capture_output=True, timeout=60).stdout.decode("utf-8", errors="replace")
            check(all(name in info for name in tree), "%s: sfxpack info does not show the names as they are:\n%s" % (tool, info[-600:]))
            for peer in ("zipfile", "unzip", "bsdtar"):
                listed = names_fixture.listing(peer, exe)
                check(listed == set(tree), "%s: %s lists %s" % (tool, peer, sorted(listed ^ set(tree))))
            if args.windows and names_fixture.seven_zip():
                pe = os.path.join(work, tool + ".exe")
                r = subprocess.run([args.pack, "-q", "-w", "-o", pe] + source, capture_output=True, timeout=120)
                listed = names_fixture.listing("7zz", pe) if r.returncode == 0 else set()
                check(listed == set(tree), "%s: 7-Zip lists %s" % (tool, sorted(listed ^ set(tree))))
        # The default folder of the configuration block and the folder after -AUTO, in Greek and
        # with "€" (DOS paths: C: is the root).
        for how, packed, argv in (("--folder", ["--folder", "C:" + os.path.join(work, "\u03a6\u03ac\u03ba\u03b5\u03bb\u03bf\u03c2 \u20ac").replace("/", "\\")], ["-AUTO"]),
                                  ("-AUTO", [], ["-AUTO", "C:" + os.path.join(work, "auto \u20ac \u03a6").replace("/", "\\")])):
            exe = os.path.join(work, "config.run")
            r = subprocess.run([args.pack, "-q", "--stub", args.stub, "-o", exe] + packed + [os.path.join(work, "tree") + "/"],
                               capture_output=True, timeout=120)
            target = (packed[1] if packed else argv[1])[2:].replace("\\", "/")
            run = subprocess.run([exe] + argv, capture_output=True, timeout=120, stdin=subprocess.DEVNULL,
                                 env=dict(os.environ, LC_ALL="C", WIN16_DRIVER="headless"))
            found = names_fixture.read_tree(target)
            check(r.returncode == 0 and run.returncode == 0 and found == tree,
                  "a folder from %s: status %d, names differing %s %s" %
                  (how, run.returncode, sorted(set(found) ^ set(tree)), (r.stderr + run.stderr).decode(errors="replace")[-300:]))
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("names: every name and byte as in the tree (%d sources)" % len(sources))
    return 0


if __name__ == "__main__":
    sys.exit(main())
