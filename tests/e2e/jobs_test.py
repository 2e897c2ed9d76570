#!/usr/bin/env python3
"""Extraction on several cores gives what one gives: each archive is packed by sfxpack and run
unattended into the same host folder with --jobs 1 and with --jobs 8, and the two outcomes must
be equal: the exit status, standard output and error, and every file and folder left (names,
bytes, times, permission bits). The archives: the shared corpus of ZIP files (damaged ones
among them), a tree of many files, the same with the middle entry's CRC-32 or data damaged,
runs into a folder that already holds some of the files (no answer, --skip-existing,
--overwrite), many small entries (the threads' batches hold dozens) with damage, a refused name
or a local name that is not the central directory's in the middle of one, streams that reach
back into the entry before them (the threads' windows are not the walker's), and a run into a
small tmpfs that fills up (skipped where mounting is not allowed). A run stopped by a signal leaves files of a prefix of the archive only.

The dialog's runs the same way, with SFX_JOBS=1 against SFX_JOBS=8: unattended automatic mode
("-AUTO folder") over the corpus, the tree, the damaged trees, a full disk and a signal, and the
dialog driven by a script (the meter's screen at the same point of the run, the overwrite
questions answered, the abort question after a Cancel in the middle of the run).

    jobs_test.py --stub PATH --pack PATH [--corpus DIR]

Exit status 0 pass, 1 fail, 77 when the stub has no --jobs."""

import argparse
import glob
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402

PARALLEL = "8"
# A time the run did not set (a file left by an error, one the test made): not compared.
STARTED_NS = time.time_ns() - 10 ** 9


def snapshot(root):
    """Every file and folder under root: (path, kind, mode, mtime, size, digest)."""
    found = []
    for folder, dirs, files in os.walk(root):
        for name in sorted(dirs + files):
            path = os.path.join(folder, name)
            st = os.lstat(path)
            rel = os.path.relpath(path, root)
            if os.path.isdir(path) and not os.path.islink(path):
                found.append((rel, "dir", oct(st.st_mode & 0o7777)))
                continue
            with open(path, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            mtime = "now" if st.st_mtime_ns >= STARTED_NS else st.st_mtime_ns
            found.append((rel, "file", oct(st.st_mode & 0o7777), mtime, st.st_size, digest))
    return sorted(found)


def dos_path(host):
    """The DOS form of a host path through the default drive map (C: is the root)."""
    return "C:" + os.path.abspath(host).replace("/", "\\")


def command(exe, target, jobs, extra, mode):
    """The command line and the settings of a run in mode: "host" (--target, --jobs), "auto"
    (-AUTO folder, unattended) or a headless script for the dialog (the folder typed first)."""
    env = dict(os.environ, WIN16_DRIVER="headless")
    env.pop("WIN16_SCRIPT", None)
    env.pop("WIN16_SCRIPT_TEXT", None)
    env.pop("SFX_JOBS", None)
    if mode == "host":
        return [exe, "--target", target, "--jobs", jobs] + list(extra), env
    env["SFX_JOBS"] = jobs
    if mode == "auto":
        return [exe, "-AUTO", dos_path(target)], env
    env["WIN16_SCRIPT_TEXT"] = 'wait-for text="&Unzip"\ntype %s\n%s' % (dos_path(target), mode)
    return [exe], env


def staging_left(root):
    """The staging folders (".sf" five hex digits ".tmp") left anywhere under root."""
    return [os.path.join(d, n) for d, dirs, _ in os.walk(root) for n in dirs
            if len(n) == 12 and n.startswith(".sf") and n.endswith(".tmp")]


def outcome(exe, target, jobs, extra=(), prepare=None, smallest="0", wait="1", mode="host", absent=False):
    shutil.rmtree(target, ignore_errors=True)
    # The target folder there already, empty, unless absent: the threads then write the files
    # ahead into folders of their own inside it (the files are the walker's own where it is not).
    if not absent:
        os.makedirs(target)
    if prepare:
        prepare(target)
    # Every entry decoded ahead, however small (SFX_AHEAD_SMALLEST) and however late the threads
    # (SFX_AHEAD_WAIT), unless the case says not.
    argv, env = command(exe, target, jobs, extra, mode)
    env.update(SFX_AHEAD_SMALLEST=smallest, SFX_AHEAD_WAIT=wait)
    r = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=300, env=env)
    result = (r.returncode, r.stdout.decode(errors="replace"), r.stderr.decode(errors="replace"),
              snapshot(target) if os.path.isdir(target) else None)
    shutil.rmtree(target, ignore_errors=True)
    return result


def text_file(rng, size):
    words = [b"alpha", b"beta", b"gamma", b"delta", b"\n", b"epsilon", b"zeta", b"eta", b"theta"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + b" "
        if rng.random() < 0.01:
            out += bytes(rng.getrandbits(8) for _ in range(16))
    return bytes(out[:size])


def make_tree_zip(path, count, size, rng):
    """count deflated files of about size bytes in a few folders; returns their names in order."""
    names = []
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(count):
            name = "d%d/f%03d.txt" % (i % 3, i)
            info = zipfile.ZipInfo(name, date_time=(2020, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 2 * (i % 30)))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = (0o100644 if i % 4 else 0o100755) << 16
            z.writestr(info, text_file(rng, size + rng.randrange(size)))
            names.append(name)
    return names


def make_small_zip(path, rng, odd=None, stored=lambda i: i % 17 == 5):
    """Many small entries, so that one batch of the threads holds dozens, with stored (those i
    for which stored is true), empty and large (a batch of their own) entries and folders among
    them; odd, when given, is the name of the middle file. Returns the file names in order."""
    names = []
    with zipfile.ZipFile(path, "w") as z:
        for i in range(400):
            if i % 50 == 10:
                z.writestr(zipfile.ZipInfo("s%d/empty%d/" % (i % 5, i)), b"")
            name = odd if odd and i == 200 else "s%d/t%d/f%03d.txt" % (i % 5, i % 3, i)
            info = zipfile.ZipInfo(name, date_time=(2021, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 2 * (i % 30)))
            info.compress_type = zipfile.ZIP_STORED if stored(i) else zipfile.ZIP_DEFLATED
            size = 300000 if i % 97 == 50 else 0 if i % 41 == 7 else rng.randrange(1, 3000)
            if i % 13 == 4:
                size = rng.choice((2047, 2048, 2049, 4096, 6145))  # around the 2048-byte blocks
            z.writestr(info, text_file(rng, size))
            names.append(name)
    return names


def change_local_sizes(exe, name, compressed, uncompressed):
    """The packed entry name's local compressed and uncompressed sizes moved by the given
    amounts (the central directory's stay)."""
    with open(exe, "r+b") as f:
        image = bytearray(f.read())
        at = image.find(name.encode())
        while image[at - 30:at - 26] != b"PK\x03\x04":
            at = image.find(name.encode(), at + 1)
        for field, by in ((at - 12, compressed), (at - 8, uncompressed)):
            image[field:field + 4] = (int.from_bytes(image[field:field + 4], "little") + by).to_bytes(4, "little")
        f.seek(0)
        f.write(image)


def raw_zip(path, entries):
    """A ZIP of (name, data, stream) entries written as given: stream is the raw DEFLATE data of
    data, however it was made."""
    import struct
    import zlib
    out, central = bytearray(), bytearray()
    for name, data, stream in entries:
        fields = struct.pack("<HHHHHIIIHH", 20, 0, 8, 0, 0x5221, zlib.crc32(data), len(stream), len(data),
                             len(name), 0)
        central += b"PK\x01\x02" + struct.pack("<H", 20) + fields + struct.pack("<HHHII", 0, 0, 0, 0, len(out)) + name
        out += b"PK\x03\x04" + fields + name + stream
    end = struct.pack("<HHHHIIH", 0, 0, len(entries), len(entries), len(central), len(out), 0)
    with open(path, "wb") as f:
        f.write(out + central + b"PK\x05\x06" + end)


def reaching_back_zip(path, rng, pairs):
    """Pairs of entries whose second stream reaches back into the first one's output (a preset
    dictionary of exactly one window): valid only for a decoder that keeps its window from one
    entry to the next, as ours does. sfxpack checks each entry on its own, so the second of each
    pair is written as a stored block of the same length, and the streams to put in its place in
    the packed file are returned: (name, data, stream)."""
    import zlib
    entries, later = [], []
    for i in range(pairs):
        first = text_file(rng, 32768)
        second = first[1000:9000] + text_file(rng, rng.randrange(100, 3000)) + first[20000:26000]
        deflate = zlib.compressobj(6, zlib.DEFLATED, -15)
        entries.append((b"r/a%02d.txt" % i, first, deflate.compress(first) + deflate.flush()))
        deflate = zlib.compressobj(6, zlib.DEFLATED, -15, zdict=first)
        stream = deflate.compress(second) + deflate.flush()
        stand_in = second[:len(stream) - 5]
        block = b"\x01" + len(stand_in).to_bytes(2, "little") + (len(stand_in) ^ 0xFFFF).to_bytes(2, "little")
        entries.append((b"r/b%02d.txt" % i, stand_in, block + stand_in))
        later.append((b"r/b%02d.txt" % i, second, stream))
    raw_zip(path, entries)
    return later


def put_streams(exe, streams):
    """Each (name, data, stream) of reaching_back_zip in its place in the packed file exe: the
    stream over the entry's data, its CRC-32 and size in its local and central headers."""
    import zlib
    with open(exe, "r+b") as f:
        image = bytearray(f.read())
        for name, data, stream in streams:
            crc, size = zlib.crc32(data).to_bytes(4, "little"), len(data).to_bytes(4, "little")
            at = image.find(name)
            while at != -1:
                if image[at - 30:at - 26] == b"PK\x03\x04":
                    image[at - 16:at - 12], image[at - 8:at - 4] = crc, size
                    image[at + len(name):at + len(name) + len(stream)] = stream
                elif image[at - 46:at - 42] == b"PK\x01\x02":
                    image[at - 30:at - 26], image[at - 22:at - 18] = crc, size
                at = image.find(name, at + 1)
        f.seek(0)
        f.write(image)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stub", required=True)
    parser.add_argument("--pack", required=True)
    parser.add_argument("--corpus")
    args = parser.parse_args()
    usage = subprocess.run([args.stub, "--help"], capture_output=True, env=dict(os.environ, WIN16_DRIVER="headless"))
    if b"--jobs" not in usage.stdout + usage.stderr:
        print("SKIP: the stub has no --jobs")
        return 77
    failures = []
    cases = 0

    def pack(zip_path, exe):
        r = subprocess.run([args.pack, "-q", "--stub", args.stub, "-o", exe, "--zip", zip_path],
                           capture_output=True, timeout=120)
        return r.returncode == 0

    def compare(label, exe, target, extra=(), prepare=None, smallest="0", wait="1", mode="host", absent=False):
        nonlocal cases
        cases += 1
        if mode != "host":
            label = "%s: %s" % ("-AUTO" if mode == "auto" else "dialog", label)
        serial = outcome(exe, target, "1", extra, prepare, mode=mode, absent=absent)
        parallel = outcome(exe, target, PARALLEL, extra, prepare, smallest, wait, mode, absent)
        if serial != parallel:
            failures.append(label)
            print("FAIL: %s: --jobs 1 and --jobs %s differ" % (label, PARALLEL))
            for part, a, b in zip(("status", "stdout", "stderr", "tree"), serial, parallel):
                if a != b:
                    if part == "tree" and a and b:
                        a, b = sorted(set(a) - set(b)), sorted(set(b) - set(a))
                    print("  %s:\n    --jobs 1: %.2000r\n    --jobs %s: %.2000r" % (part, a, PARALLEL, b))
        return serial

    rng = random.Random(25)
    with tempfile.TemporaryDirectory(prefix="sfx-jobs-") as work:
        target = os.path.join(work, "out")
        # The shared corpus: whatever each archive gives, both ways alike.
        if args.corpus and os.path.isdir(args.corpus):
            for i, zip_path in enumerate(sorted(glob.glob(os.path.join(args.corpus, "zip", "**", "*.zip"), recursive=True))):
                exe = os.path.join(work, "corpus%d.run" % i)
                if pack(zip_path, exe):
                    for mode in ("host", "auto"):
                        compare("corpus " + os.path.relpath(zip_path, args.corpus), exe, target, mode=mode)
                    os.remove(exe)
        else:
            print("note: no corpus at %s" % args.corpus)

        tree_zip = os.path.join(work, "tree.zip")
        names = make_tree_zip(tree_zip, 60, 40000, rng)
        exe = os.path.join(work, "tree.run")
        if not pack(tree_zip, exe):
            print("FAIL: sfxpack refused the tree")
            return 1
        compare("tree, the small entries on the walker's thread", exe, target, smallest="50000")
        compare("tree, the target folder not there yet", exe, target, absent=True)
        compare("tree, the target folder not there yet", exe, target, absent=True, mode="auto")
        compare("tree, the walker not waiting for the threads", exe, target, wait="0")
        for mode in ("host", "auto"):
            status, _, _, tree = compare("tree", exe, target, mode=mode)
            if status != 0 or tree is None or len([t for t in tree if t[1] == "file"]) != len(names):
                failures.append("%s tree: not extracted whole" % mode)
                print("FAIL: the tree was not extracted whole (%s, status %d)" % (mode, status))
        compare("tree, the walker not waiting for the threads", exe, target, wait="0", mode="auto")

        # A folder that holds some of the files already, with each way of answering.
        def some_present(folder):
            for name in names[10::7]:
                os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(b"old")
        for extra in ((), ("--skip-existing",), ("--overwrite",)):
            compare("tree, files present, %s" % (" ".join(extra) or "no answer"), exe, target, extra, some_present)
        compare("tree, files present, no answer", exe, target, prepare=some_present, mode="auto")

        # The dialog with a script: the screen in the middle of the run (the meter), the
        # overwrite questions, and Cancel during the run with Yes to the abort question. The
        # pump's PeekMessage calls come at the same points of the walk both ways, so busy-wait
        # lands at the same place.
        meter = "key Alt+u\nbusy-wait 40\ndump -\n"
        compare("tree, the meter in the middle of the run", exe, target, mode=meter)
        questions = 'key Alt+u\nwait-for text="&Yes"\nkey y\nwait-for text="&Yes"\nkey n\nwait-for text="&Yes"\nkey y\n'
        compare("tree, files present, questions answered", exe, target, prepare=some_present, mode=questions)
        cancel = 'key Alt+u\nbusy-wait 30\nkey Enter\nwait-for class=Static text="Abort unzip operation?"\ndump -\nkey y\n'
        status, _, _, _ = compare("tree, Cancel and Yes to the abort question", exe, target, mode=cancel)
        if status != 1:
            failures.append("dialog abort")
            print("FAIL: dialog abort: status %d" % status)

        # Damage in the middle entry: nothing after it may be left.
        middle = names[len(names) // 2]
        for what in ("crc", "data"):
            bad = os.path.join(work, "bad-%s.run" % what)
            shutil.copy(exe, bad)
            harness.damage_entry(bad, middle, what)
            for mode in ("host", "auto"):
                status, _, _, tree = compare("tree, middle entry's %s damaged" % what, bad, target, mode=mode)
                later = {n for n in names[len(names) // 2 + 1:]}
                left = {t[0] for t in tree or [] if t[1] == "file"}
                if status != 2 or left & later:
                    failures.append("%s damaged %s" % (mode, what))
                    print("FAIL: %s damaged %s: status %d, left after it: %s" % (mode, what, status, sorted(left & later)[:5]))

        # Many small entries: batches of dozens, and the same damage inside one of them, where
        # the walker stops in the middle of a batch the threads have decoded whole.
        small_zip = os.path.join(work, "small.zip")
        small_names = make_small_zip(small_zip, rng)
        small = os.path.join(work, "small.run")
        if not pack(small_zip, small):
            print("FAIL: sfxpack refused the small entries")
            return 1
        compare("small entries", small, target)
        compare("small entries, the target folder not there yet", small, target, absent=True)
        compare("small entries, the walker not waiting for the threads", small, target, wait="0")
        compare("small entries, files present, --skip-existing", small, target, ("--skip-existing",),
                lambda folder: [os.makedirs(os.path.join(folder, n), exist_ok=True) for n in small_names[100::9]])
        # Whole batches passed by: the walker gives them back without taking any of their entries.
        compare("small entries, the first half present, --skip-existing", small, target, ("--skip-existing",),
                lambda folder: [os.makedirs(os.path.join(folder, n), exist_ok=True) for n in small_names[:200]])

        # Names taken before the run, in the middle of the threads' batches: a file (the staged
        # one must not replace it), a folder, a link to a file outside (never followed or
        # replaced), with each way of answering.
        outside = os.path.join(work, "outside.txt")

        def taken(folder):
            with open(outside, "wb") as f:
                f.write(b"outside")
            for i, name in enumerate(small_names[150:260:11]):
                path = os.path.join(folder, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                if i % 3 == 0:
                    with open(path, "wb") as f:
                        f.write(b"old")
                    os.utime(path, ns=(10 ** 18, 10 ** 18))
                elif i % 3 == 1:
                    os.makedirs(path)
                else:
                    os.symlink(outside, path)
        for extra in ((), ("--skip-existing",), ("--overwrite",)):
            compare("small entries, names taken, %s" % (" ".join(extra) or "no answer"), small, target, extra, taken)
            with open(outside, "rb") as f:
                if f.read() != b"outside":
                    failures.append("small entries, names taken: a link was followed")
                    print("FAIL: small entries, names taken (%s): the file a link names was written" % extra)
        for what in ("crc", "data", "name"):
            bad = os.path.join(work, "small-%s.run" % what)
            shutil.copy(small, bad)
            harness.damage_entry(bad, small_names[200], what)
            status, _, _, tree = compare("small entries, middle entry's %s damaged" % what, bad, target)
            left = {t[0] for t in tree or [] if t[1] == "file"}
            if status != 2 or left & set(small_names[201:]):
                failures.append("small entries, damaged %s" % what)
                print("FAIL: small entries, damaged %s: status %d" % (what, status))
        # An entry that states more output than its stream makes (its CRC-32 that of what it
        # makes): the file holds what the stream made, however it is written.
        longer = os.path.join(work, "small-longer.run")
        shutil.copy(small, longer)
        with open(longer, "r+b") as f:
            image = bytearray(f.read())
            name = small_names[120].encode()
            at = image.find(name)
            while at != -1:
                field = at - 8 if image[at - 30:at - 26] == b"PK\x03\x04" else at - 22
                if image[at - 30:at - 26] == b"PK\x03\x04" or image[at - 46:at - 42] == b"PK\x01\x02":
                    size = int.from_bytes(image[field:field + 4], "little") + 100
                    image[field:field + 4] = size.to_bytes(4, "little")
                at = image.find(name, at + 1)
            f.seek(0)
            f.write(image)
        compare("small entries, one states more than its stream makes", longer, target)

        # Mostly stored entries among deflated ones: the threads check a stored entry's data and
        # stage its file as they do a deflated one's. Damage in one of them, and local sizes that
        # disagree with each other (the data shorter than its stated size, longer, or a stated
        # data size that runs into the next header).
        stored_zip = os.path.join(work, "stored.zip")
        stored_names = make_small_zip(stored_zip, rng, stored=lambda i: i % 3 != 0)
        stored_exe = os.path.join(work, "stored.run")
        if not pack(stored_zip, stored_exe):
            print("FAIL: sfxpack refused the stored entries")
            return 1
        with zipfile.ZipFile(stored_zip) as z:
            odd = [n for n in stored_names[180:]
                   if z.getinfo(n).compress_type == zipfile.ZIP_STORED and z.getinfo(n).file_size > 200][0]
        status, _, _, tree = compare("stored entries", stored_exe, target)
        if status != 0 or len([t for t in tree or [] if t[1] == "file"]) != len(stored_names):
            failures.append("stored entries: not extracted whole")
            print("FAIL: stored entries: not extracted whole (status %d)" % status)
        compare("stored entries, the walker not waiting for the threads", stored_exe, target, wait="0")
        compare("stored entries", stored_exe, target, mode="auto")
        for what in ("crc", "data"):
            bad = os.path.join(work, "stored-%s.run" % what)
            shutil.copy(stored_exe, bad)
            harness.damage_entry(bad, odd, what)
            status, _, _, tree = compare("stored entries, a stored entry's %s damaged" % what, bad, target)
            left = {t[0] for t in tree or [] if t[1] == "file"}
            if status != 2 or left & set(stored_names[stored_names.index(odd) + 1:]):
                failures.append("stored entries, damaged %s" % what)
                print("FAIL: stored entries, damaged %s: status %d" % (what, status))
        for i, (label, sizes) in enumerate((("data shorter than its stated size", (0, 100)),
                                            ("data longer than its stated size", (0, -100)),
                                            ("stated data size past its data", (100, 0)))):
            bad = os.path.join(work, "stored-sizes%d.run" % i)
            shutil.copy(stored_exe, bad)
            change_local_sizes(bad, odd, *sizes)
            compare("stored entries, a stored entry's %s" % label, bad, target)
        unsafe_zip = os.path.join(work, "unsafe.zip")
        make_small_zip(unsafe_zip, rng, odd="s1/../../outside.txt")
        unsafe = os.path.join(work, "unsafe.run")
        if pack(unsafe_zip, unsafe):
            status, _, _, _ = compare("small entries, the middle one's name refused", unsafe, target)
            if status != 2:
                failures.append("small entries, name refused")
                print("FAIL: small entries, name refused: status %d" % status)

        # Streams that reach back into the entry before them: the threads' windows are not the
        # walker's. With the first of a pair already there (--skip-existing), its second fails.
        back_zip = os.path.join(work, "back.zip")
        streams = reaching_back_zip(back_zip, rng, 24)
        back_exe = os.path.join(work, "back.run")
        if not pack(back_zip, back_exe):
            print("FAIL: sfxpack refused the stand-ins of the streams that reach back")
            return 1
        put_streams(back_exe, streams)
        status, _, _, _ = compare("streams reaching back into the entry before", back_exe, target)
        if status != 0:
            failures.append("streams reaching back")
            print("FAIL: streams reaching back: status %d" % status)
        first_there = lambda folder: os.makedirs(os.path.join(folder, "r", "a05.txt"), exist_ok=True)
        status, _, _, _ = compare("streams reaching back, --skip-existing", back_exe, target, ("--skip-existing",),
                                  first_there)
        if status != 2:
            failures.append("streams reaching back, --skip-existing")
            print("FAIL: streams reaching back, --skip-existing: status %d" % status)

        # A full disk: a tmpfs too small for the tree, and for the small entries.
        try:
            with harness.small_tmpfs(os.path.join(work, "small")) as mount:
                for label, image in (("tree", exe), ("small entries", small), ("stored entries", stored_exe)):
                    for mode in ("host", "auto"):
                        status, _, _, _ = compare("%s, full disk" % label, image, os.path.join(mount, "out"), mode=mode)
                        # The serial run stops at the entry that did not fit; the files staged
                        # ahead of it must have made room for it and gone, with their folders.
                        if status != 2:
                            failures.append("%s, %s full disk" % (label, mode))
                            print("FAIL: %s, full disk (%s): status %d" % (label, mode, status))
        except harness.Skip:
            print("note: full disk case skipped (mount is not permitted here)")

        # A run ended by a signal: the files left are a prefix of the archive, each whole but
        # perhaps the last.
        big_zip = os.path.join(work, "big.zip")
        big_names = make_tree_zip(big_zip, 300, 60000, rng)
        big = os.path.join(work, "big.run")
        pack(big_zip, big)
        with zipfile.ZipFile(big_zip) as z:
            contents = {n: z.read(n) for n in big_names}
        # More batches than the threads keep in flight: the reader waits for the walker.
        compare("many entries", big, target)
        compare("many entries, the walker not waiting for the threads", big, target, wait="0")
        for sig, mode in ((signal.SIGTERM, "host"), (signal.SIGINT, "host"), (signal.SIGTERM, "auto")):
            cases += 1
            shutil.rmtree(target, ignore_errors=True)
            os.makedirs(target)
            argv, env = command(big, target, PARALLEL, (), mode)
            env.update(SFX_AHEAD_SMALLEST="0", SFX_AHEAD_WAIT="1")
            p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, env=env)
            deadline = time.time() + 60
            while time.time() < deadline and p.poll() is None:
                if os.path.isdir(target) and sum(len(f) for _, _, f in os.walk(target)) >= 30:
                    break
                time.sleep(0.002)
            p.send_signal(sig)
            p.wait(timeout=60)
            present = [n for n in big_names if os.path.exists(os.path.join(target, n))]
            last = big_names.index(present[-1]) if present else -1
            gaps = [n for n in big_names[:last] if n not in present]
            broken = [n for n in present[:-1] if open(os.path.join(target, n), "rb").read() != contents[n]]
            strays = [os.path.join(d, f) for d, _, fs in os.walk(target) for f in fs
                      if os.path.relpath(os.path.join(d, f), target) not in big_names]
            strays += staging_left(target)
            if gaps or broken or strays:
                failures.append("%s signal %d" % (mode, sig))
                print("FAIL: after signal %d (%s): missing %s, wrong %s, others %s" % (sig, mode, gaps[:3], broken[:3], strays[:3]))
    print("%d passed, %d failed" % (cases - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
