#!/usr/bin/env python3
"""The Windows stub under Wine in a virtual X server: unattended extraction of the third-party
corpus (contents and times), the main dialog's controls where its template puts them, the
password dialog and the overwrite question answered through the real dialogs, a signed file
that verifies and extracts while a changed byte is refused, and the DOS program of the MZ
header. Every Wine run has a time limit. Exit status 77 (skipped) when Wine or the X server
cannot run here.

    wine_test.py --stub sfxstub.exe --probe sfxprobe.exe --sfxpack sfxpack --mkbuiltin mkbuiltin
                 --pestub pestub.py --work DIR [--corpus DIR] [--screenshot FILE.png]
"""
import argparse
import concurrent.futures
import datetime
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import names_fixture  # noqa: E402
from harness import SKIP  # noqa: E402
import harness  # noqa: E402

TITLE = "Tarnel Self-Extractor"
MAIN = TITLE + " ["
BOX = "=" + TITLE
PASSWORD = TITLE + " - Password"
BRAND_STRINGS = [("ProductName", "My Tool"), ("FileDescription", "My Tool Setup"), ("CompanyName", "Example Ltd"),
                 ("LegalCopyright", "\u00a9 2027 Example Ltd"), ("OriginalFilename", "mytool-setup.exe"),
                 ("InternalName", "mytool-setup"), ("Comments", "Unpacks My Tool")]


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(SKIP)


class Wine:
    """A fresh Wine prefix and a virtual X server of our own, torn down at the end."""

    def __init__(self, work):
        self.work = work
        self.loader = next((p for p in ("/usr/lib/wine/wine64", shutil.which("wine64") or "",
                                        shutil.which("wine") or "") if p and os.access(p, os.X_OK)), None)
        if self.loader is None:
            skip("wine64 is not installed (scripts/setup.sh installs it)")
        # Wine's 32-bit loader (package wine32) runs 32-bit programs in the same prefix.
        self.loader32 = next((p for p in ("/usr/lib/wine/wine", "/usr/lib/i386-linux-gnu/wine/wine")
                              if os.access(p, os.X_OK)), None)
        self.server = os.path.join(os.path.dirname(self.loader), "wineserver")
        if not os.access(self.server, os.X_OK):
            self.server = shutil.which("wineserver") or self.server
        if shutil.which("Xvfb") is None:
            skip("Xvfb is not installed (scripts/setup.sh installs it)")
        self.prefix = os.path.join(work, "prefix")
        shutil.rmtree(self.prefix, ignore_errors=True)
        os.makedirs(work, exist_ok=True)
        try:
            self.x = harness.XServer()
        except harness.Skip:
            skip("the virtual X server did not start")
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all", DISPLAY=self.x.name,
                        WINEDLLOVERRIDES="mscoree,mshtml=", TZ="UTC", LC_ALL="C.UTF-8")
        self.env.pop("WIN16_UNATTENDED", None)
        started = time.time()
        boot = self.run(["wineboot", "-i"], timeout=180)
        if boot.returncode != 0 or not os.path.isdir(os.path.join(self.prefix, "drive_c")):
            self.close()
            skip("wine cannot make a prefix here: " + boot.stderr.decode(errors="replace")[-300:])
        # Captions and frames drawn by Wine itself (there is no window manager), and the
        # fonts the dialog units are measured in.
        reg = os.path.join(work, "x11.reg")
        with open(reg, "w") as f:
            f.write('REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"Managed"="N"\n"Decorated"="N"\n')
        self.run(["regedit", "/S", reg], timeout=60)
        fonts = os.path.join(self.prefix, "drive_c", "windows", "Fonts")
        os.makedirs(fonts, exist_ok=True)
        for name in os.listdir("/usr/share/wine/fonts") if os.path.isdir("/usr/share/wine/fonts") else []:
            shutil.copy(os.path.join("/usr/share/wine/fonts", name), fonts)
        subprocess.run([self.server, "-p"], env=self.env, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        print("wine prefix ready in %.1f s" % (time.time() - started))

    def drive_c(self, *parts):
        return os.path.join(self.prefix, "drive_c", *parts)

    # Output goes through files, never pipes: Wine's own background processes inherit the
    # descriptors and would keep a pipe open long after the program ended.
    def run(self, argv, timeout=60, env=None, stdin=subprocess.DEVNULL, loader=None):
        full = dict(self.env, **(env or {}))
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            try:
                rc = subprocess.run(["timeout", "-k", "5", str(timeout), loader or self.loader] + argv, env=full,
                                    stdin=stdin, stdout=out, stderr=err, timeout=timeout + 30).returncode
            except subprocess.TimeoutExpired:
                rc = -9
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(argv, rc, out.read(), err.read())

    def console(self, line, cwd, timeout=60):
        """Runs the command line in cmd.exe on a console (a pty, 250 columns wide, as a user types
        it there): the exit status and what the console showed, without its control sequences."""
        import fcntl, pty, re, select, signal, termios
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(cwd)
                os.execve(self.loader, [self.loader, "cmd", "/c", line], self.env)
            finally:
                os._exit(127)
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 250, 0, 0))
        shown, deadline = b"", time.time() + timeout
        while time.time() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
        else:
            os.kill(pid, signal.SIGKILL)
        os.close(fd)
        _, status = os.waitpid(pid, 0)
        text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", shown.decode("utf-8", errors="replace")).replace("\r", "")
        return os.waitstatus_to_exitcode(status), text

    def start(self, argv, env=None, timeout=90):
        full = dict(self.env, **(env or {}))
        err = tempfile.TemporaryFile()
        p = subprocess.Popen(["timeout", "-k", "5", str(timeout), self.loader] + argv, env=full,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        p.error_file = err
        return p

    def close(self):
        try:
            subprocess.run([self.server, "-k"], env=self.env, timeout=30,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except Exception:
            pass
        self.x.close()


class Suite:
    def __init__(self, args, wine):
        self.a = args
        self.wine = wine
        self.failures = []
        self.work = args.work

    def check(self, ok, what):
        if not ok:
            self.failures.append(what)
            print("FAIL: " + what)
        return ok

    def pack(self, out, *args):
        r = subprocess.run([self.a.sfxpack, "-o", out, "--stub", self.a.stub] + list(args),
                           capture_output=True, timeout=60)
        return r

    def probe(self, *args, timeout=30, env=None):
        r = self.wine.run([self.a.probe] + list(args), timeout=timeout, env=env)
        return r.returncode, r.stdout.decode("utf-8", errors="replace").replace("\r", "")

    def wait_for(self, caption, seconds=20):
        rc, out = self.probe("wait", caption, str(seconds), timeout=seconds + 20)
        return rc == 0

    def texts(self, caption):
        return self.probe("texts", caption)[1]

    def box_says(self, text):
        """Waits for the message box: whether its texts hold text, and the texts (empty when
        no box showed), read once for both the check and its message."""
        texts = self.texts(BOX) if self.wait_for(BOX) else ""
        return text in texts, texts

    def dismiss_box(self):
        """OK on the message box, then the wait until it is gone, in one run of the probe."""
        self.probe("dismiss", BOX, "1", "10")

    # ---- the DOS program -------------------------------------------------------------------
    def test_dos_program(self):
        r = subprocess.run([sys.executable, self.a.pestub, "--check", self.a.stub], capture_output=True)
        self.check(r.returncode == 0, "DOS program and PE checksum: " + r.stderr.decode())
        data = open(self.a.stub, "rb").read(512)
        self.check(b"This is a Windows self-extracting ZIP file.  You can run it from\r\n"
                   b"Windows or unzip it with a utility like Tarnel or PKUNZIP.\r\n$" in data,
                   "the DOS program's text in the MZ header")
        # The program itself: DS = CS, DX = the text, function 09h, then 4Ch.
        header_paragraphs = struct.unpack_from("<H", data, 8)[0]
        code = data[header_paragraphs * 16:header_paragraphs * 16 + 14]
        self.check(code[:3] == b"\x0e\x1f\xba" and code[5:9] == b"\xb4\x09\xcd\x21" and
                   code[9:14] == b"\xb8\x01\x4c\xcd\x21", "the DOS program's code")
        text_at = header_paragraphs * 16 + struct.unpack_from("<H", code, 3)[0]
        self.check(data[text_at:text_at + 8] == b"This is ", "the DOS program prints its own text")
        # Run under DOS (dosbox without a display), the program prints its two lines.
        if shutil.which("dosbox") is None:
            print("dosbox is not installed: the DOS program is checked by its bytes only")
            return
        folder = os.path.join(self.work, "dos")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copy(self.a.stub, os.path.join(folder, "STUB.EXE"))
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=folder)
        subprocess.run(["timeout", "60", "dosbox", "-c", "mount c " + folder, "-c", "c:", "-c", "STUB.EXE > OUT.TXT",
                        "-c", "exit"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=90)
        out = os.path.join(folder, "OUT.TXT")
        printed = open(out, "rb").read() if os.path.isfile(out) else b""
        self.check(printed == b"This is a Windows self-extracting ZIP file.  You can run it from\r\n"
                   b"Windows or unzip it with a utility like Tarnel or PKUNZIP.\r\n",
                   "the DOS program under dosbox printed %r" % printed)

    # ---- the corpus, unattended ----------------------------------------------------------------
    def corpus_rows(self):
        def table(name):
            with open(os.path.join(self.a.corpus, name), encoding="utf-8") as f:
                lines = f.read().splitlines()
            head = lines[0].split("\t")
            return [dict(zip(head, line.split("\t"))) for line in lines[1:] if line]
        return table("archives.tsv"), table("entries.tsv")

    def extract_one(self, n, row):
        """One corpus archive packed twice, with the Windows stub and with the Linux stub of the
        same build, both run unattended: the same files with the same contents and times, the
        same messages and the same exit status."""
        name = row["file"]
        base = os.path.join(self.work, "corpus", "c%03d" % n)
        source = os.path.join(self.a.corpus, name)
        packed = self.pack(base + ".exe", "--zip", source)
        linux = subprocess.run([self.a.sfxpack, "-q", "-o", base + ".linux", "--zip", source], capture_output=True, timeout=60)
        if packed.returncode != 0 or linux.returncode != 0:
            return name, "sfxpack refused it"
        windows_target = self.wine.drive_c("corpus", "c%03d" % n)
        linux_target = base + ".out"
        shutil.rmtree(linux_target, ignore_errors=True)
        run = self.wine.run([base + ".exe", "-AUTO", "C:\\corpus\\c%03d" % n], env={"WIN16_UNATTENDED": "1"}, timeout=90)
        native = subprocess.run([base + ".linux", "-AUTO", "C:" + linux_target.replace("/", "\\")],
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=90,
                                env=dict(os.environ, WIN16_DRIVES="C=/", TZ="UTC", WIN16_DRIVER="headless"))

        def messages(text, program, target):
            # Each stub names paths in its host's form: the separators aside, they say the same.
            said = text.decode("utf-8", errors="replace").replace("\r", "").replace(program, "PROGRAM")
            return said.replace(target, "TARGET").replace("\\", "/")

        windows_says = messages(run.stderr, "c%03d.exe" % n, "C:\\corpus\\c%03d" % n)
        # The Linux stub names its host paths ("/tmp/.../c001.out"), the Windows stub its own.
        linux_says = messages(native.stderr, "c%03d.linux" % n, linux_target)
        if windows_says != linux_says or run.returncode != native.returncode:
            # A name with a character Windows never allows in a file name ('?' where a character
            # has no ANSI counterpart; on Linux a name like any other) cannot be created here.
            refused = windows_says.split("Can't create output file: TARGET", 1)
            if len(refused) == 2 and any(c in refused[1].split("\n")[0] for c in '<>:"|?*'):
                return name, None
            # Two names that differ only in case are one file to Windows (two on Linux): the
            # second is the first again, which nobody is there to let overwrite.
            names = [i.filename for i in zipfile.ZipFile(source).infolist()]
            same = len({n.casefold() for n in names}) < len(set(names))
            if same and run.returncode == 1 and " exists (--target DIR with --overwrite" in windows_says:
                return name, None
            return name, "Windows: status %d %r; Linux: status %d %r" % (run.returncode, windows_says[-300:],
                                                                         native.returncode, linux_says[-300:])
        windows_files, linux_files = tree(windows_target), tree(linux_target)
        if windows_files != linux_files:
            differ = sorted(set(windows_files.items()) ^ set(linux_files.items()))
            return name, "files differ: %s" % (differ[:4],)
        return name, None

    def test_corpus(self):
        if not self.a.corpus or not os.path.isfile(os.path.join(self.a.corpus, "archives.tsv")):
            print("corpus not found: its test is skipped")
            return
        with open(os.path.join(self.a.corpus, "archives.tsv"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        head = lines[0].split("\t")
        archives = [dict(zip(head, line.split("\t"))) for line in lines[1:] if line]
        os.makedirs(os.path.join(self.work, "corpus"), exist_ok=True)
        started = time.time()
        problems, refused = [], []
        with concurrent.futures.ThreadPoolExecutor(6) as pool:
            for name, problem in pool.map(lambda p: self.extract_one(p[0], p[1]), enumerate(archives)):
                if problem == "sfxpack refused it":
                    refused.append(name)
                elif problem:
                    problems.append(name + ": " + problem)
        print("corpus: %d archives run under Wine and natively in %.1f s (%d not packable)" %
              (len(archives) - len(refused), time.time() - started, len(refused)))
        for p in problems:
            self.check(False, "corpus " + p)
        self.check(len(archives) - len(refused) >= 60, "at least 60 corpus archives run")

    # ---- the dialogs ----------------------------------------------------------------------------
    def template_items(self):
        path = os.path.join(self.work, "main.tpl")
        subprocess.run([self.a.mkbuiltin, "--dump-main-template", path], check=True, timeout=30)
        b = open(path, "rb").read()
        pos = [0]

        def take(fmt):
            v = struct.unpack_from(fmt, b, pos[0])
            pos[0] += struct.calcsize(fmt)
            return v

        def text():
            end = b.index(0, pos[0])
            s = b[pos[0]:end].decode("utf-8")
            pos[0] = end + 1
            return s

        def name_or_ordinal():
            if b[pos[0]] == 0xFF:
                pos[0] += 1
                return "#%d" % take("<H")[0]
            return text()

        style, count = take("<IB")
        take("<4h")
        name_or_ordinal()
        name_or_ordinal()
        text()
        face, points = "System", 0
        if style & 0x40:
            points = take("<H")[0]
            face = text()
        items = {}
        for _ in range(count):
            x, y, cx, cy, ident, _style = take("<4hHI")
            if b[pos[0]] & 0x80:
                pos[0] += 1
            else:
                text()
            name_or_ordinal()
            pos[0] += 1 + b[pos[0]]
            items[ident] = (x, y, cx, cy)
        return face, points, items

    def layout(self, caption, face, points):
        rc, out = self.probe("layout", caption, face, str(points))
        controls = {}
        for line in out.splitlines():
            f = line.split(" ", 7)
            if len(f) >= 7:
                controls[int(f[0])] = (f[1], tuple(int(v) for v in f[2:6]), f[6] == "1", f[7] if len(f) > 7 else "")
        return controls

    def folder(self, name, files):
        root = os.path.join(self.work, name)
        shutil.rmtree(root, ignore_errors=True)
        for rel, data in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        return root

    def finish(self, process, what):
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        process.error_file.seek(0)
        err = process.error_file.read()
        self.check(process.returncode == 0, what + ": the stub ended with status %s %s" % (process.returncode, err[-200:]))

    def test_main_dialog_and_overwrite(self):
        source = self.folder("overwrite-in", {"a.txt": b"new a\r\n", "sub/b.txt": b"new b\r\n"})
        exe = os.path.join(self.work, "overwrite.exe")
        r = self.pack(exe, "--folder", "C:\\overwrite", source + "/")
        if not self.check(r.returncode == 0, "sfxpack makes a Windows self-extractor: " + r.stderr.decode()):
            return
        target = self.wine.drive_c("overwrite")
        shutil.rmtree(target, ignore_errors=True)
        os.makedirs(os.path.join(target, "sub"))
        for rel in ("a.txt", "sub/b.txt"):
            with open(os.path.join(target, rel), "wb") as f:
                f.write(b"old")
        p = self.wine.start([exe])
        if not self.check(self.wait_for(MAIN), "the main dialog shows"):
            p.kill()
            return
        # The controls where the template puts them, in dialog units.
        face, points, items = self.template_items()
        controls = self.layout(MAIN, face, points)
        for ident, place in items.items():
            got = controls.get(ident)
            self.check(got is not None and all(abs(g - w) <= 1 for g, w in zip(got[1], place)),
                       "control %d at %s (template %s)" % (ident, got and got[1], place))
        self.check(controls.get(106, ("", (), True, ""))[3] == "C:\\overwrite", "the folder field holds the configured folder")
        self.check(controls.get(201, ("", (), True, ""))[2] is False, "the meter is hidden before the run")
        self.screenshot(os.path.join(self.work, "main-dialog.png"))
        # Unzip; Yes for a.txt, No for sub\b.txt.
        self.probe("press", MAIN, "1")
        ok = self.box_says("a.txt already exists")[0]
        self.check(ok, "the overwrite question for a.txt")
        # A key and the Close command sent to the main dialog behind the question go to the
        # box's own loop: no abort question, the same box still waits for its answer.
        self.probe("key", "~" + MAIN)
        self.probe("close", "~" + MAIN)
        time.sleep(0.5)
        texts = self.texts(BOX)
        self.check("a.txt already exists" in texts and "Abort" not in texts,
                   "a key on the main dialog during the question changes nothing: " + texts)
        self.probe("press", BOX, "6")
        time.sleep(0.3)
        ok = self.box_says("b.txt already exists")[0]
        self.check(ok, "the overwrite question for sub\\b.txt")
        self.probe("press", BOX, "7")
        time.sleep(0.3)
        ok, said = self.box_says("1 file(s) unzipped successfully")
        self.check(ok, "the report after the run: " + said)
        self.dismiss_box()
        self.probe("press", MAIN, "2")
        self.finish(p, "overwrite")
        self.check(open(os.path.join(target, "a.txt"), "rb").read() == b"new a\r\n", "Yes replaced a.txt")
        self.check(open(os.path.join(target, "sub", "b.txt"), "rb").read() == b"old", "No kept sub\\b.txt")

    def test_checkbox_limit_and_abort(self):
        """The overwrite checkbox read through BM_GETCHECK (a 16-bit message converted for the
        button class), the folder field's EM_LIMITTEXT, and a key pressed during a run: the abort
        question, answered Yes, ends the run from inside the system's dialog loop."""
        source = self.folder("options-in", {"a.txt": b"new a", "big/zeros.bin": bytes(300 << 20)})
        exe = os.path.join(self.work, "options.exe")
        r = self.pack(exe, "-q", "--level", "1", "--folder", "C:\\options", source + "/")
        if not self.check(r.returncode == 0, "sfxpack for the options test: " + r.stderr.decode()):
            return
        target = self.wine.drive_c("options")
        shutil.rmtree(target, ignore_errors=True)
        os.makedirs(target)
        with open(os.path.join(target, "a.txt"), "wb") as f:
            f.write(b"old")
        p = self.wine.start([exe])
        if not self.check(self.wait_for(MAIN), "the main dialog shows (options)"):
            p.kill()
            return
        self.probe("type", MAIN, "106", "x" * 300)
        time.sleep(0.3)
        folder = self.layout(MAIN, "MS Sans Serif", 8).get(106, ("", (), True, ""))[3]
        self.check(len(folder) == 260, "the folder field takes 260 characters, not %d" % len(folder))
        self.probe("settext", MAIN, "106", "C:\\options")
        # Checked, the box makes the run overwrite a.txt without a question.
        self.probe("click", MAIN, "102")
        time.sleep(0.3)
        self.probe("interrupt", MAIN, "1", "150")
        asked, said = self.box_says("Abort unzip operation?")
        self.check(asked, "a key during the run asks whether to abort: " + said)
        if asked:
            self.probe("press", BOX, "6")
        try:
            p.wait(timeout=60)
        except subprocess.TimeoutExpired:
            p.kill()
        self.check(p.returncode is not None and p.returncode != 124, "the aborted run ends the program")
        written = os.path.getsize(os.path.join(target, "big", "zeros.bin")) if os.path.exists(os.path.join(target, "big", "zeros.bin")) else 0
        self.check(written < (300 << 20), "the abort stopped the run (%d bytes written)" % written)
        self.check(open(os.path.join(target, "a.txt"), "rb").read() == b"new a",
                   "the checked box overwrote a.txt without asking")

    def test_folder_outside_code_page(self):
        """A self-extractor in a folder whose name code page 1252 cannot write reopens itself
        through the host's own path of the image."""
        source = self.folder("cyrillic-in", {"note.txt": b"from a Cyrillic folder\r\n"})
        folder = self.wine.drive_c("\u041f\u0430\u043f\u043a\u0430")  # "Папка"
        os.makedirs(folder, exist_ok=True)
        exe = os.path.join(folder, "\u0441\u0444\u0445.exe")  # "сфх.exe"
        r = self.pack(exe, "-q", source + "/")
        if not self.check(r.returncode == 0, "sfxpack into a Cyrillic folder: " + r.stderr.decode()):
            return
        target = self.wine.drive_c("cyrillic")
        shutil.rmtree(target, ignore_errors=True)
        run = self.wine.run(["C:\\\u041f\u0430\u043f\u043a\u0430\\\u0441\u0444\u0445.exe", "-AUTO", "C:\\cyrillic"],
                            env={"WIN16_UNATTENDED": "1"}, timeout=60)
        note = os.path.join(target, "note.txt")
        self.check(run.returncode == 0 and os.path.isfile(note) and open(note, "rb").read() == b"from a Cyrillic folder\r\n",
                   "a self-extractor in a Cyrillic folder extracts: status %d %s" % (run.returncode, run.stderr.decode(errors="replace")[-300:]))

    # ---- names in every script -------------------------------------------------------------
    # The system locales the names are tried in: the prefix's own, Russian and Japanese (ANSI
    # code pages 1251 and 932), which must change nothing, since the stub never uses them.
    LOCALES = ("C.UTF-8", "ru_RU.UTF-8", "ja_JP.UTF-8")

    def test_names_in_every_script(self):
        """Archives of Python's zipfile, 7-Zip, Info-ZIP's zip and bsdtar ("./" names) with names
        in Latin, Greek, Cyrillic, CJK, box drawing and an emoji, and Σ.txt beside S.txt, packed
        for Windows and unpacked unattended in each locale: every name and byte as in the tree."""
        work = os.path.join(self.work, "names")
        shutil.rmtree(work, ignore_errors=True)
        tree = names_fixture.make_tree(os.path.join(work, "tree"))
        archives = names_fixture.make_archives(work, tree)
        for locale in self.LOCALES:
            rc, out = self.probe("acp", env={"LC_ALL": locale, "LANG": locale})
            print("%s: ANSI and OEM code pages %s" % (locale, out.strip()))
        runs = []
        for tool, archive in archives.items():
            exe = os.path.join(work, tool + ".exe")
            r = self.pack(exe, "-q", "--zip", archive)
            if self.check(r.returncode == 0, "sfxpack of the %s archive: %s" % (tool, r.stderr.decode(errors="replace"))):
                runs += [(tool, exe, locale) for locale in self.LOCALES]

        def run(job):
            tool, exe, locale = job
            folder = "names-%s-%s-\u041f\u0430\u043f\u043a\u0430" % (tool, locale.split(".")[0])  # -AUTO into "...-Папка"
            shutil.rmtree(self.wine.drive_c(folder), ignore_errors=True)
            r = self.wine.run([exe, "-AUTO", "C:\\" + folder], timeout=90,
                              env={"WIN16_UNATTENDED": "1", "LC_ALL": locale, "LANG": locale})
            return job, r, names_fixture.read_tree(self.wine.drive_c(folder))
        with concurrent.futures.ThreadPoolExecutor(5) as pool:
            for (tool, exe, locale), r, found in pool.map(run, runs):
                self.check(r.returncode == 0 and found == tree,
                           "%s archive in %s: status %d, names differing %s %s" %
                           (tool, locale, r.returncode, sorted(set(found) ^ set(tree)), r.stderr.decode(errors="replace")[-300:]))
        # Names that differ only in case are one file to Windows: the second entry asks before it
        # replaces the first, and an unattended run stops there (status 1) with the first kept.
        cased = os.path.join(work, "cased.zip")
        with zipfile.ZipFile(cased, "w") as z:
            z.writestr("\u0427\u0438\u0442\u0430\u0439.txt", b"first")    # Читай.txt
            z.writestr("\u0427\u0418\u0422\u0410\u0419.txt", b"second")   # ЧИТАЙ.txt
        exe = os.path.join(work, "cased.exe")
        if self.check(self.pack(exe, "-q", "--zip", cased).returncode == 0, "sfxpack of names that differ in case"):
            shutil.rmtree(self.wine.drive_c("names-cased"), ignore_errors=True)
            r = self.wine.run([exe, "-AUTO", "C:\\names-cased"], env={"WIN16_UNATTENDED": "1"}, timeout=60)
            said = r.stderr.decode("utf-8", errors="replace")
            self.check(r.returncode == 1 and "\u0427\u0418\u0422\u0410\u0419.txt exists (--target DIR with --overwrite" in said and
                       list(names_fixture.read_tree(self.wine.drive_c("names-cased")).values()) == [b"first"],
                       "names that differ in case ask before the second: status %d %r" % (r.returncode, said[-300:]))

    def test_unicode_program_and_folders(self):
        """A self-extractor named Установка.exe in a Cyrillic folder shows its name in its caption
        and texts; the default folder from TEMP under C:\\users\\Łukasz\\Temp is the field's and
        unzips there; a folder typed with key presses of the X server, in Cyrillic and with "€",
        is the one the files go to."""
        source = self.folder("unicode-in", {"readme.txt": b"readme\r\n", "\u0434\u0430\u043d\u043d\u044b\u0435/\u0444\u0430\u0439\u043b.txt": b"data\r\n"})
        folder = self.wine.drive_c("\u0423\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0438")  # "Установки"
        os.makedirs(folder, exist_ok=True)
        name = "\u0423\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0430.exe"  # "Установка.exe"
        exe = os.path.join(folder, name)
        r = self.pack(exe, "-q", source + "/")
        if not self.check(r.returncode == 0, "sfxpack of Установка.exe: " + r.stderr.decode()):
            return
        expected = names_fixture.read_tree(source)
        temp = "C:\\users\\\u0141ukasz\\Temp"  # C:\users\Łukasz\Temp
        shutil.rmtree(self.wine.drive_c("users", "\u0141ukasz"), ignore_errors=True)
        # Wine takes TEMP from the user's environment in the registry, as Windows does.
        query = self.wine.run(["reg", "query", "HKCU\\Environment", "/v", "TEMP"]).stdout.decode("utf-8", errors="replace")
        before = re.search(r"TEMP\s+(REG_\w+)\s+(.*?)\s*$", query, re.M)
        self.wine.run(["reg", "add", "HKCU\\Environment", "/v", "TEMP", "/t", "REG_SZ", "/d", temp, "/f"])
        try:
            p = self.wine.start(["C:\\\u0423\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0438\\" + name],
                                env={"LC_ALL": "ru_RU.UTF-8", "LANG": "ru_RU.UTF-8"})
            shown = self.wait_for(MAIN)
        finally:
            if before:
                self.wine.run(["reg", "add", "HKCU\\Environment", "/v", "TEMP", "/t", before.group(1), "/d",
                               before.group(2), "/f"])
        if not self.check(shown, "the main dialog of Установка.exe shows"):
            p.kill()
            return
        caption = self.probe("caption", MAIN)[1].strip()
        self.check(caption == TITLE + " [" + name + "]", "the caption names the program: %r" % caption)
        texts = self.texts(MAIN)
        self.check(name in texts, "the introduction names the program: %r" % texts)
        field = [line for line in texts.splitlines() if line.startswith("C:")]
        self.check(field[:1] == [temp], "the folder field holds TEMP as it is: %r" % field)
        self.probe("press", MAIN, "1")
        ok, said = self.box_says("2 file(s) unzipped successfully")
        self.check(ok, "the run into TEMP: " + said)
        self.dismiss_box()
        got = names_fixture.read_tree(self.wine.drive_c("users", "\u0141ukasz", "Temp"))
        self.check(got == expected, "the files are in C:\\users\\Łukasz\\Temp: %s" % sorted(got))

        # The folder typed with key presses: the X server's, through Wine's keyboard input.
        typed = "C:\\\u041f\u0430\u043f\u043a\u0430 \u20ac"  # C:\Папка €
        shutil.rmtree(self.wine.drive_c("\u041f\u0430\u043f\u043a\u0430 \u20ac"), ignore_errors=True)
        self.probe("settext", MAIN, "106", "")
        self.probe("focus", MAIN, "106")
        env = dict(os.environ, DISPLAY=self.wine.env["DISPLAY"])
        keys = subprocess.run(["xdotool", "type", "--delay", "60", typed], env=env, capture_output=True, timeout=60)
        time.sleep(0.5)
        texts = self.texts(MAIN)
        self.check(keys.returncode == 0 and typed in texts.splitlines(),
                   "the typed folder is in the field: %r %s" % (texts, keys.stderr.decode(errors="replace")))
        self.probe("press", MAIN, "1")
        ok, said = self.box_says("2 file(s) unzipped successfully")
        self.check(ok, "the run into the typed folder: " + said)
        self.dismiss_box()
        self.probe("press", MAIN, "2")
        self.finish(p, "Установка.exe")
        got = names_fixture.read_tree(self.wine.drive_c("\u041f\u0430\u043f\u043a\u0430 \u20ac"))
        self.check(got == expected, "the files are in the typed folder: %s" % sorted(got))

    def hostile_run(self, n, name):
        """A self-extractor with "first.txt" and then one entry of this name (code page 437
        bytes), written into the packed file over a placeholder of the same length, since
        sfxpack refuses some of these names itself; run unattended into C:\\hostile\\N\\t. The
        exit status, what the run said, and every path under C:\\hostile\\N."""
        raw = name.encode("cp437")
        placeholder = b"P" * len(raw)
        archive = os.path.join(self.work, "hostile", "h%02d.zip" % n)
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("first.txt", b"first")
            z.writestr(placeholder.decode(), b"hostile")
        exe = archive[:-4] + ".exe"
        r = self.pack(exe, "-q", "--zip", archive)
        if r.returncode != 0:
            return 0, "sfxpack: " + r.stderr.decode(), []
        data = open(exe, "rb").read()
        with open(exe, "wb") as f:
            f.write(data.replace(placeholder, raw))  # the local and the central header
        base = self.wine.drive_c("hostile", "h%02d" % n)
        shutil.rmtree(base, ignore_errors=True)
        os.makedirs(base)
        run = self.wine.run([exe, "-AUTO", "C:\\hostile\\h%02d\\t" % n], env={"WIN16_UNATTENDED": "1"}, timeout=60)
        made = sorted(os.path.relpath(os.path.join(d, x), base) for d, ds, fs in os.walk(base) for x in ds + fs)
        return run.returncode, run.stderr.decode("utf-8", errors="replace").replace("\r", ""), made

    def test_hostile_names(self):
        """Names that Windows would take out of the target folder or read as something other
        than a file of that name are refused with the message for unsafe names, before anything
        is made for them; names with dots, spaces and letters beyond ASCII are written as they
        are."""
        hostile = [".. /up.txt", "... /up.txt", "...", "sub/.. ", "c.txt::$DATA", "sub/C:d.txt",
                   "\\\\?\\C:\\f.txt", "\\\\.\\C:\\g.txt", "\\\\server\\share\\h.txt", "notes/nul.txt",
                   "nul .txt", "com\u00b2.txt", "conin$", "..\\j.txt",
                   "a?b.txt", "x<y>.txt", "say \"hi\".txt", "p|q.txt", "st*r.txt"]
        os.makedirs(os.path.join(self.work, "hostile"), exist_ok=True)
        shutil.rmtree(self.wine.drive_c("hostile"), ignore_errors=True)
        before = set(os.listdir(self.wine.drive_c()))
        with concurrent.futures.ThreadPoolExecutor(6) as pool:
            runs = list(pool.map(lambda p: self.hostile_run(*p), enumerate(hostile)))
        # Nothing landed further up either: in C:\ or beside the runs' own folders.
        self.check(set(os.listdir(self.wine.drive_c())) - before == {"hostile"} and
                   sorted(os.listdir(self.wine.drive_c("hostile"))) == ["h%02d" % n for n in range(len(hostile))],
                   "hostile names wrote nothing outside their runs' folders")
        for name, (rc, said, made) in zip(hostile, runs):
            refused = "File name %s points outside the \"Unzip To\" folder" % name
            self.check(rc == 2 and refused in said and made == ["t", os.path.join("t", "first.txt")],
                       "%r is refused: status %d, made %s, %s" % (name, rc, made, said[-200:]))
        # Control characters: the rule of every system (the Linux stub and sfxpack refuse them too).
        for n, name in enumerate(["tab\there.txt", "bell\x07.txt"], start=len(hostile)):
            rc, said, made = self.hostile_run(n, name)
            self.check(rc == 2 and "holds characters that cannot be written in a file name" in said and
                       made == ["t", os.path.join("t", "first.txt")],
                       "%r is refused: status %d, made %s, %s" % (name, rc, made, said[-200:]))
        ordinary = {"my file.txt": b"1", "a . b.txt": b"2", "..x": b"3", "x..y": b"4", ".hidden": b"5",
                    "dir with space/in.txt": b"6", "\u00fcn\u00efc\u00f6d\u00e9.txt": b"7", "console.txt": b"8"}
        archive = os.path.join(self.work, "hostile", "ordinary.zip")
        with zipfile.ZipFile(archive, "w") as z:
            for name, data in ordinary.items():
                z.writestr(name, data)
        exe = os.path.join(self.work, "hostile", "ordinary.exe")
        r = self.pack(exe, "-q", "--zip", archive)
        if not self.check(r.returncode == 0, "sfxpack of ordinary names: " + r.stderr.decode()):
            return
        target = self.wine.drive_c("ordinary")
        shutil.rmtree(target, ignore_errors=True)
        run = self.wine.run([exe, "-AUTO", "C:\\ordinary"], env={"WIN16_UNATTENDED": "1"}, timeout=60)
        found = {os.path.relpath(p, target): open(p, "rb").read()
                 for p in (os.path.join(d, f) for d, _, fs in os.walk(target) for f in fs)}
        self.check(run.returncode == 0 and found == ordinary,
                   "ordinary names are written as they are: status %d %s %s" % (run.returncode, found, run.stderr[-200:]))

    # ---- the download folder: planted programs and libraries ------------------------------------
    def test_program_search(self):
        """Programs and a library planted beside the self-extractor (a download folder) and in
        its target folder never run: the command run when done comes from the system folder,
        unless this run unpacked the program there itself, and the library is never loaded from
        the download folder although Wine would take it from there (the control run)."""
        folder = os.path.dirname(self.a.probe)
        planted, library = os.path.join(folder, "sfxplanted.exe"), os.path.join(folder, "planted.dll")
        if not os.path.isfile(planted) or not os.path.isfile(library):
            self.check(False, "the planted program and library are built beside the probe")
            return
        marker = self.wine.drive_c("planted-ran.txt")
        download = self.wine.drive_c("dl")
        shutil.rmtree(download, ignore_errors=True)
        os.makedirs(download)
        for name in ("notepad.exe", "cmd.exe", "control.exe"):
            shutil.copy(planted, os.path.join(download, name))
        shutil.copy(library, os.path.join(download, "version.dll"))
        env = {"WIN16_UNATTENDED": "1", "WINEDLLOVERRIDES": "mscoree,mshtml=;version=n,b"}

        def marked():
            return open(marker, "rb").read().decode(errors="replace") if os.path.exists(marker) else ""

        if os.path.exists(marker):
            os.remove(marker)
        self.wine.run([os.path.join(download, "control.exe"), "load"], env=env, timeout=60)
        self.check("version.dll" in marked().lower(),
                   "control: Wine loads a version.dll planted beside a program that asks for it: %r" % marked())
        os.remove(marker) if os.path.exists(marker) else None

        source = self.folder("search-in", {"readme.txt": b"hello\r\n", "tool.exe": open(planted, "rb").read()})
        runs = [  # (self-extractor, command run when done, what the command leaves)
            ("setup.exe", "cmd.exe /c echo system> C:\\search\\cmd.txt", "cmd.txt"),
            ("tool-setup.exe", "tool.exe made C:\\search\\made.txt", "made.txt"),
        ]
        shutil.rmtree(self.wine.drive_c("search"), ignore_errors=True)
        for exe, command, leaves in runs:
            path = os.path.join(download, exe)
            r = self.pack(path, "-q", "--run", command, source + "/")
            if not self.check(r.returncode == 0, "sfxpack --run %s: %s" % (command, r.stderr.decode())):
                return
            target = self.wine.drive_c("search", exe[:-4])
            os.makedirs(target)
            for name in ("notepad.exe", "cmd.exe"):  # planted in the target folder before the run
                shutil.copy(planted, os.path.join(target, name))
            run = self.wine.run([path, "-AUTO", "C:\\search\\" + exe[:-4]], env=env, timeout=60)
            deadline = time.time() + 20  # the command is not waited for
            while not os.path.exists(self.wine.drive_c("search", leaves)) and time.time() < deadline:
                time.sleep(0.2)
            self.check(run.returncode == 0 and os.path.exists(self.wine.drive_c("search", leaves)),
                       "%s: the command %r ran: status %d %s" % (exe, command, run.returncode, run.stderr[-300:]))
        # notepad.exe by its bare name: the system's, whose window is then closed.
        path = os.path.join(download, "notepad-setup.exe")
        r = self.pack(path, "-q", "--run", "notepad.exe", source + "/")
        target = self.wine.drive_c("search", "notepad-setup")
        os.makedirs(target)
        shutil.copy(planted, os.path.join(target, "notepad.exe"))
        run = self.wine.run([path, "-AUTO", "C:\\search\\notepad-setup"], env=env, timeout=60)
        started = self.wait_for("Untitled - Notepad", 20)
        self.probe("close", "Untitled - Notepad")
        self.check(run.returncode == 0 and started, "the system's notepad.exe ran: status %d %s" % (run.returncode, run.stderr[-300:]))
        self.check(marked() == "", "no planted program or library ran: %r" % marked())
        if os.path.exists(marker):
            os.remove(marker)

    def test_links_and_read_only(self):
        """Links at entry names are replaced, never followed, with and without the overwrite
        option; a hard link's other name keeps its content; an existing read-only file is not
        replaced (message 22, status 2)."""
        if not hasattr(os, "symlink"):
            return
        base = self.wine.drive_c("links")
        shutil.rmtree(base, ignore_errors=True)
        outside = os.path.join(self.work, "links-outside")
        shutil.rmtree(outside, ignore_errors=True)
        os.makedirs(outside)
        source = self.folder("links-in", {"dangling.txt": b"new d", "link.txt": b"new l", "hard.txt": b"new h",
                                          "plain.txt": b"new p"})
        for option in ([], ["--overwrite"]):
            name = "overwrite" if option else "asked"
            exe = os.path.join(self.work, "links-%s.exe" % name)
            r = self.pack(exe, "-q", *option, source + "/")
            if not self.check(r.returncode == 0, "sfxpack for the links test: " + r.stderr.decode()):
                return
            target = os.path.join(base, name)
            os.makedirs(target)
            kept = os.path.join(outside, name + "-kept.txt")
            with open(kept, "wb") as f:
                f.write(b"outside")
            os.symlink(os.path.join(outside, name + "-made.txt"), os.path.join(target, "dangling.txt"))
            os.symlink(kept, os.path.join(target, "link.txt"))
            os.link(kept, os.path.join(target, "hard.txt"))
            run = self.wine.run([exe, "-AUTO", "C:\\links\\" + name], env={"WIN16_UNATTENDED": "1"}, timeout=60)
            said = run.stderr.decode(errors="replace")
            self.check(open(kept, "rb").read() == b"outside" and not os.path.exists(os.path.join(outside, name + "-made.txt")),
                       "%s: nothing outside the target folder was written through a link: %s" % (name, os.listdir(outside)))
            if option:
                got = {f: open(os.path.join(target, f), "rb").read() for f in sorted(os.listdir(target))}
                self.check(run.returncode == 0 and not any(os.path.islink(os.path.join(target, f)) for f in got) and
                           got == {"dangling.txt": b"new d", "hard.txt": b"new h", "link.txt": b"new l", "plain.txt": b"new p"},
                           "with --overwrite the links are replaced by the files: status %d %s %s" % (run.returncode, got, said[-200:]))
            else:
                self.check(run.returncode == 1 and os.path.islink(os.path.join(target, "link.txt")),
                           "without it the existing link is asked about and kept: status %d %s" % (run.returncode, said[-300:]))
            self.check(not [f for f in os.listdir(target) if f.lower().endswith(".tmp")], "%s: no temporary file left" % name)
        # A read-only file: not replaced, not even with --overwrite.
        exe = os.path.join(self.work, "links-ro.exe")
        self.pack(exe, "-q", "--overwrite", source + "/")
        target = os.path.join(base, "ro")
        os.makedirs(target)
        ro = os.path.join(target, "hard.txt")
        with open(ro, "wb") as f:
            f.write(b"read-only")
        os.chmod(ro, 0o444)
        run = self.wine.run([exe, "-AUTO", "C:\\links\\ro"], env={"WIN16_UNATTENDED": "1"}, timeout=60)
        said = run.stderr.decode(errors="replace")
        self.check(run.returncode == 2 and "Can't create output file: C:\\links\\ro\\hard.txt" in said and
                   open(ro, "rb").read() == b"read-only",
                   "a read-only file is kept, message 22: status %d %s" % (run.returncode, said[-300:]))
        self.check(not [f for f in os.listdir(target) if f.lower().endswith(".tmp")], "ro: no temporary file left")
        # A replacement that fails its CRC check never takes the existing file's name.
        data = b"stored data " * 40000
        source = self.folder("links-crc-in", {"big.bin": data})
        exe = os.path.join(self.work, "links-crc.exe")
        self.pack(exe, "-q", "--overwrite", "--level", "0", source + "/")
        image = bytearray(open(exe, "rb").read())
        at = image.find(data[:1000])
        image[at + 200000] ^= 0x20
        with open(exe, "wb") as f:
            f.write(image)
        target = os.path.join(base, "crc")
        os.makedirs(target)
        with open(os.path.join(target, "big.bin"), "wb") as f:
            f.write(b"the old file")
        run = self.wine.run([exe, "-AUTO", "C:\\links\\crc"], env={"WIN16_UNATTENDED": "1"}, timeout=60)
        said = run.stderr.decode(errors="replace")
        self.check(run.returncode == 2 and "Bad CRC" in said and os.listdir(target) == ["big.bin"] and
                   open(os.path.join(target, "big.bin"), "rb").read() == b"the old file",
                   "a CRC error keeps the existing file, nothing beside it: status %d %s %s" %
                   (run.returncode, os.listdir(target), said[-300:]))

    def test_password_dialog(self):
        source = self.folder("secret-in", {"secret.txt": b"the secret contents\r\n" * 100})
        exe = os.path.join(self.work, "secret.exe")
        password_file = os.path.join(self.work, "password")
        with open(password_file, "w") as f:
            f.write("open sesame\n")
        r = self.pack(exe, "--folder", "C:\\secret", "--password-file", password_file, source + "/")
        if not self.check(r.returncode == 0, "sfxpack makes an encrypted Windows self-extractor: " + r.stderr.decode()):
            return
        target = self.wine.drive_c("secret")
        shutil.rmtree(target, ignore_errors=True)
        p = self.wine.start([exe])
        if not self.check(self.wait_for(MAIN), "the main dialog shows (encrypted)"):
            p.kill()
            return
        self.probe("press", MAIN, "1")
        if self.check(self.wait_for(PASSWORD), "the password dialog shows"):
            self.probe("type", PASSWORD, "402", "open sesame")
            time.sleep(0.2)
            self.probe("press", PASSWORD, "1")
        ok = self.box_says("1 file(s) unzipped successfully")[0]
        self.check(ok, "the encrypted file is unzipped with the typed password")
        self.dismiss_box()
        self.probe("press", MAIN, "2")
        self.finish(p, "password")
        path = os.path.join(target, "secret.txt")
        self.check(os.path.isfile(path) and open(path, "rb").read() == b"the secret contents\r\n" * 100,
                   "the decrypted file")

    # ---- a publisher's self-extractor ------------------------------------------------------------
    def branded(self, name, colour, level="requireAdministrator"):
        """A self-extractor with the publisher's icon (bitmaps and a 256 px PNG image of one
        colour) and every version option; None when sfxpack refused it."""
        icon = os.path.join(self.work, name + ".ico")
        write_icon(icon, colour, (16, 24, 32, 48, 256))
        source = self.folder(name + "-in", {"readme.txt": b"My Tool\r\n", "bin/tool.dat": bytes(range(256)) * 40})
        exe = os.path.join(self.work, name + ".exe")
        args = ["--folder", "C:\\" + name, "--icon", icon]
        for key, value in BRAND_STRINGS:
            args += ["--version-string", key + "=" + value]
        args += ["--file-version", "2.3.4.5", "--product-version", "2.3", "--execution-level", level, source + "/"]
        r = self.pack(exe, *args)
        if not self.check(r.returncode == 0, "sfxpack makes a branded self-extractor: " + r.stderr.decode()):
            return None
        return exe

    def test_branded(self):
        """The resources read back by icoutils and objdump, the window's icon, caption, edit
        edge and F1 through the Win32 API, the icon in the caption's pixels, then the file
        extracted, signed and verified, and one changed byte refused."""
        exe = self.branded("branded", (220, 20, 20))
        if exe is None:
            return
        tools = shutil.which("wrestool") and shutil.which("icotool")
        if self.check(tools, "icoutils are installed (scripts/setup.sh)"):
            group = os.path.join(self.work, "branded-group.ico")
            subprocess.run(["wrestool", "-x", "-t14", "-o", group, exe], capture_output=True, timeout=30)
            listed = subprocess.run(["icotool", "-l", group], capture_output=True, timeout=30).stdout.decode()
            widths = sorted(int(line.split("--width=")[1].split()[0]) for line in listed.splitlines() if "--width=" in line)
            self.check(widths == [16, 24, 32, 48, 256], "icotool reads the icon sizes %s" % widths)
            raw = lambda *a: subprocess.run(["wrestool", "-x", "--raw"] + list(a) + [exe], capture_output=True, timeout=30).stdout
            self.check(raw("-t3", "-n5").startswith(b"\x89PNG"), "the 256 px image is the PNG image of the icon file")
            version = raw("-t16").decode("utf-16-le", errors="replace")
            for key, value in BRAND_STRINGS + [("FileVersion", "2.3.4.5"), ("ProductVersion", "2.3.0.0")]:
                self.check(key in version and value in version, "the version resource holds %s=%s" % (key, value))
            self.check(struct.pack("<II", 2 << 16 | 3, 4 << 16 | 5) in raw("-t16"), "the fixed file version is 2.3.4.5")
            self.check(b'level="requireAdministrator"' in raw("-t24"), "requireAdministrator in the manifest")
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", "-h", exe], capture_output=True, timeout=30).stdout.decode()
        self.check("Resource Directory [.rsrc]" in dump and "Base Relocation Directory [.reloc]" in dump,
                   "objdump reads the rewritten resource and relocation directories")
        r = subprocess.run([sys.executable, self.a.pestub, "--check", exe], capture_output=True)
        self.check(r.returncode == 0, "the DOS program and the PE checksum of the branded file: " + r.stderr.decode())
        info = subprocess.run([self.a.sfxpack, "info", exe], capture_output=True, timeout=30).stdout.decode()
        self.check("execution-level: requireAdministrator" in info and "stub-crc-check: ok" in info and
                   "icons: 16x16 32-bit, 24x24 32-bit, 32x32 32-bit, 48x48 32-bit, 256x256 PNG" in info,
                   "sfxpack info: " + info[:600])

        p = self.wine.start([exe])
        if not self.check(self.wait_for(MAIN), "the branded main dialog shows"):
            p.kill()
            return
        caption = self.probe("wait", MAIN, "5")[1].strip()
        self.check(caption == TITLE + " [branded.exe]", "the caption names the product and the file: %r" % caption)
        # The big and small window icons as Wine hands them to the X server (_NET_WM_ICON, what
        # a taskbar shows; Wine answers WM_GETICON from another process with nothing).
        icons = self.x_icons(caption)
        self.check(sorted(icons) == [(16, 16), (32, 32)] and all(share > 0.5 for share in icons.values()),
                   "the window's big and small icons are the publisher's: %s" % icons)
        red = self.caption_pixels(MAIN, (220, 20, 20))
        self.check(red >= 64, "the publisher's icon shows in the caption (%d pixels of its colour)" % red)
        self.screenshot(os.path.join(self.work, "branded-dialog.png"))
        styles = self.probe("styles", MAIN, "106")[1].split()
        self.check(len(styles) == 2 and int(styles[1], 16) & 0x200 and not int(styles[0], 16) & 0x00800000,
                   "the folder field has the sunken client edge: %s" % styles)
        self.probe("key", MAIN, "112")  # F1
        ok, said = self.box_says("To unzip all files in branded.exe press")
        self.check(ok, "F1 shows the help text: " + said)
        self.dismiss_box()
        self.probe("press", MAIN, "2")
        p.wait(timeout=30)

        target = self.wine.drive_c("branded")
        shutil.rmtree(target, ignore_errors=True)
        run = self.wine.run([exe, "-AUTO", "C:\\branded"], env={"WIN16_UNATTENDED": "1"}, timeout=60)
        self.check(run.returncode == 0 and open(os.path.join(target, "readme.txt"), "rb").read() == b"My Tool\r\n",
                   "the branded file extracts: %d %s" % (run.returncode, run.stderr[-300:]))
        self.check_signing(exe, "branded")

    def x_icons(self, caption, colour=(220, 20, 20)):
        """(width, height) -> the share of its pixels within 40 of colour, of each image of the
        _NET_WM_ICON property of the X window with that caption."""
        if shutil.which("xdotool") is None or shutil.which("xprop") is None:
            return {}
        env = dict(os.environ, DISPLAY=self.wine.env["DISPLAY"])
        ids = subprocess.run(["xdotool", "search", "--name", "^%s$" % re.escape(caption)], env=env,
                             capture_output=True, timeout=30).stdout.split()
        icons = {}
        for window in ids:
            out = subprocess.run(["xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON"], env=env,
                                 capture_output=True, timeout=30).stdout.decode()
            if "=" not in out:
                continue
            values = [int(v) for v in out.split("=", 1)[1].replace(",", " ").split()]
            while len(values) >= 2:
                w, h = values[0], values[1]
                pixels, values = values[2:2 + w * h], values[2 + w * h:]
                near = sum(1 for p in pixels if all(abs((p >> s & 255) - c) <= 40 for s, c in zip((16, 8, 0), colour)))
                icons[(w, h)] = near / max(1, len(pixels))
        return icons

    def caption_pixels(self, caption, colour):
        """How many pixels of the window's top 40 rows are within 40 of colour in each channel."""
        rc, out = self.probe("rect", caption)
        if rc != 0 or shutil.which("xwd") is None:
            return 0
        left, top, right, _ = (int(v) for v in out.split())
        xwd = subprocess.run(["xwd", "-root", "-silent", "-display", self.wine.env["DISPLAY"]], capture_output=True, timeout=30)
        _, _, rows = crop_xwd(xwd.stdout, left, top, right, top + 40)
        return sum(1 for row in rows for x in range(0, len(row), 3)
                   if all(abs(row[x + k] - colour[k]) <= 40 for k in range(3)))

    # ---- signing ---------------------------------------------------------------------------------
    def test_signed(self):
        source = self.folder("signed-in", {"readme.txt": b"signed\r\n", "data/x.bin": bytes(range(256)) * 50})
        exe = os.path.join(self.work, "unsigned.exe")
        # With the Windows stub built into sfxpack (-w) where this sfxpack has one.
        version = subprocess.run([self.a.sfxpack, "--version"], capture_output=True, timeout=30).stdout.decode()
        if "windows" in version.split("built-in stubs:")[-1]:
            r = subprocess.run([self.a.sfxpack, "-w", "-o", exe, "--folder", "C:\\signed", source + "/"],
                               capture_output=True, timeout=60)
        else:
            r = self.pack(exe, "--folder", "C:\\signed", source + "/")
        if not self.check(r.returncode == 0, "sfxpack for signing: " + r.stderr.decode()):
            return
        r = subprocess.run([sys.executable, self.a.pestub, "--check", exe], capture_output=True)
        self.check(r.returncode == 0, "the packed file's PE checksum: " + r.stderr.decode())
        self.check_signing(exe, "signed")

    def check_signing(self, exe, name):
        """exe signed with a throwaway key and verified; the signed file checks itself and
        extracts into C:\\name-signed (the same files as exe's archive), while one changed byte
        of its stub part is refused."""
        if shutil.which("osslsigncode") is None or shutil.which("openssl") is None:
            print("osslsigncode or openssl missing: the signing test is skipped")
            return
        key, cert = os.path.join(self.work, "key.pem"), os.path.join(self.work, "cert.pem")
        if not os.path.isfile(cert):
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                            "-subj", "/CN=sfx test publisher", "-days", "2"], check=True, capture_output=True, timeout=60)
        signed = os.path.join(self.work, name + "-signed.exe")
        if os.path.exists(signed):
            os.remove(signed)
        r = subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "sfx test",
                            "-in", exe, "-out", signed], capture_output=True, timeout=60)
        if not self.check(r.returncode == 0, name + ": osslsigncode sign: " + r.stdout.decode()[-300:]):
            return
        r = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", signed], capture_output=True, timeout=60)
        self.check(r.returncode == 0, name + ": osslsigncode verify: " + r.stdout.decode()[-300:])
        info = subprocess.run([self.a.sfxpack, "info", signed], capture_output=True, timeout=60)
        self.check(info.returncode == 0 and b"stub-crc-check: ok" in info.stdout and b"stub-kind: windows (PE32+)" in info.stdout,
                   name + ": sfxpack info checks the signed file: " + info.stdout.decode()[-400:])
        folder = name + "-signed"
        target = self.wine.drive_c(folder)
        shutil.rmtree(target, ignore_errors=True)
        run = self.wine.run([signed, "-AUTO", "C:\\" + folder], env={"WIN16_UNATTENDED": "1"}, timeout=60)
        self.check(run.returncode == 0 and not run.stderr.strip(), name + ": the signed file runs: " + run.stderr.decode()[-300:])
        expected = sorted(e[2] for e in packed_entries(self.a.sfxpack, exe) if not e[2].endswith("/"))
        found = sorted(os.path.relpath(os.path.join(d, f), target) for d, _, fs in os.walk(target) for f in fs)
        self.check(found == expected and expected, name + ": the signed file extracts %s (archive %s)" % (found, expected))
        # Any other byte of the stub part changed: the file refuses itself.
        data = bytearray(open(signed, "rb").read())
        data[0x60] ^= 0x20  # inside the DOS program's text
        changed = os.path.join(self.work, name + "-changed.exe")
        with open(changed, "wb") as f:
            f.write(data)
        folder = name + "-changed"
        shutil.rmtree(self.wine.drive_c(folder), ignore_errors=True)
        run = self.wine.run([changed, "-AUTO", "C:\\" + folder], env={"WIN16_UNATTENDED": "1"}, timeout=60)
        self.check(b"-changed.exe: stopped: " in run.stderr and b"header corrupt" in run.stderr and
                   not os.path.exists(self.wine.drive_c(folder)),
                   name + ": a changed byte is refused: " + run.stderr.decode()[-300:])

    def test_host_mode(self):
        """Host options typed in a console: the Windows stub attaches to it and writes the same
        plain lines as the Linux stub, with Windows paths as typed (relative stays relative),
        waits for the command run when done and passes its status on; a network folder is
        refused; without --password-file the password is asked for on the console, once, and
        what is typed is not shown."""
        import re
        work = os.path.join(self.work, "hostmode")
        shutil.rmtree(work, ignore_errors=True)
        payload = self.folder("hostmode-files", {"README.TXT": b"read me\r\n", "docs/GUIDE.TXT": b"g" * 40})
        os.makedirs(os.path.join(work, "here"))
        here = os.path.join(work, "here")
        r = self.pack(os.path.join(here, "setup.exe"), "--message", "Hello.", "--run", "cmd /c exit 7", payload + "/")
        if not self.check(r.returncode == 0, "sfxpack for host mode: " + r.stderr.decode()):
            return
        with open(os.path.join(here, "pw"), "w") as f:
            f.write("open sesame\n")
        with open(os.path.join(here, "wrong"), "w") as f:
            f.write("guess\n")
        r = self.pack(os.path.join(here, "enc.exe"), "--password-file", os.path.join(here, "pw"), payload + "/")
        if not self.check(r.returncode == 0, "sfxpack for host mode (encrypted): " + r.stderr.decode()):
            return
        shutil.rmtree(self.wine.drive_c("hostmode"), ignore_errors=True)
        date = re.compile(r"[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}")
        rows = [
            ("setup.exe --list", 0,
             "Archive:  setup.exe\n  Length      Date    Time    Name\n---------  ---------- -----   ----\n"
             "        9  DATE   README.TXT\n        0  DATE   docs/\n       40  DATE   docs/GUIDE.TXT\n"
             "---------                     -------\n       49                     3 files\n"),
            ("setup.exe --test", 0,
             "    testing: README.TXT   OK\n    testing: docs/GUIDE.TXT   OK\n"
             "No errors detected in compressed data of setup.exe.\n"),
            ("setup.exe --target C:\\hostmode & echo status %errorlevel%", 7,
             "Hello.\n2 file(s) unzipped successfully into C:\\hostmode\n"
             "setup.exe: the command run when done ended with status 7\nstatus 7\n"),
            ("setup.exe --target ..\\rel --no-run -q", 0, ""),
            ("setup.exe --target ..\\rel --no-run", 1,
             "Hello.\nsetup.exe: not finished: ..\\rel\\README.TXT exists, and neither --overwrite nor "
             "--skip-existing was given\n"),
            ("setup.exe --target \\\\server\\share", 2,
             "setup.exe: --target \\\\server\\share: a network folder cannot be used; give a folder on a drive\n"
             "setup.exe: try --help\n"),
            ("enc.exe --test --password-file wrong", 2,
             "enc.exe: test failed at README.TXT: Incorrect password specified\n"),
            ("echo open sesame| enc.exe --test --password-file - --quiet", 0, ""),
        ]
        for line, status, expected in rows:
            rc, shown = self.wine.console(line, here)
            shown = date.sub("DATE", shown)
            self.check(rc == status and shown == expected,
                       "host mode %r: status %d (expected %d), %r (expected %r)" % (line, rc, status, shown, expected))
        # Unattended -AUTO over an existing file: the last line names --target with the two options.
        rc, shown = self.wine.console("set WIN16_UNATTENDED=1&& setup.exe -AUTO C:\\hostmode", here)
        self.check(rc == 1 and shown.endswith(
            "setup.exe: not finished: C:\\hostmode\\README.TXT exists (--target DIR with --overwrite or "
            "--skip-existing decides without asking)\n"), "-AUTO over an existing file: status %d, %r" % (rc, shown))
        self.check(open(self.wine.drive_c("hostmode", "README.TXT"), "rb").read() == b"read me\r\n",
                   "host mode: --target C:\\hostmode unzips there")
        self.check(os.path.isfile(os.path.join(work, "rel", "docs", "GUIDE.TXT")), "host mode: --target ..\\rel unzips there")
        # Without --password-file, on a console: asked for once, typed without echo.
        enc = '"Z:%s" --test' % os.path.join(here, "enc.exe").replace("/", "\\")
        for typed, status, said in (("open sesame", 0, "No errors detected in compressed data of"),
                                    ("guess", 2, "enc.exe: test failed at README.TXT: Incorrect password specified")):
            rc, shown = self.probe("console", "20", typed, enc, timeout=60)
            self.check(rc == 0 and "enc.exe password:" in shown and said in shown and typed not in shown and
                       shown.count("password:") == 1 and shown.rstrip().endswith("status %d" % status),
                       "host mode: a password typed on the console (%s): %r" % (typed, shown))
        for word in ("-h", "-?", "/?"):
            rc, shown = self.wine.console("setup.exe " + word, here)
            self.check(rc == 0 and shown.startswith("usage: setup.exe [--target DIR"),
                       "host mode %s shows the usage: %d %r" % (word, rc, shown[:200]))

    def test_jobs(self):
        """Extraction on several cores gives what one gives, on the 64-bit stub and (with
        wine32) the 32-bit one: a tree of deflated entries of 32 KiB and more, whole, with the
        middle entry's CRC-32 damaged and with its data damaged, run with --jobs 1 and --jobs 8
        (every entry through the other threads: SFX_AHEAD_SMALLEST=0, SFX_AHEAD_WAIT=1) and in
        automatic mode with SFX_JOBS=1 and 8: the same status, output, error lines and files
        (contents and times), and nothing after the damaged entry."""
        import random
        rng = random.Random(25)
        words = [b"alpha", b"beta", b"gamma", b"delta", b"\r\n", b"epsilon", b"zeta", b"eta", b"theta"]
        names, archive = [], os.path.join(self.work, "jobs.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            for i in range(24):
                name = "d%d/f%02d.txt" % (i % 3, i)
                info = zipfile.ZipInfo(name, date_time=(2021, 1 + i % 12, 1 + i, i % 24, i, 2 * i))
                info.compress_type = zipfile.ZIP_DEFLATED
                size = 32768 + rng.randrange(60000)
                data = bytearray()
                while len(data) < size:
                    data += rng.choice(words) + b" "
                    if rng.random() < 0.01:
                        data += bytes(rng.getrandbits(8) for _ in range(16))
                z.writestr(info, bytes(data[:size]))
                names.append(name)
        middle = names[len(names) // 2]
        stubs = [("64-bit", self.a.stub, None)]
        if self.wine.loader32 is not None and self.a.stub32 and os.path.isfile(self.a.stub32):
            stubs.append(("32-bit", self.a.stub32, self.wine.loader32))
        else:
            print("no 32-bit stub or no wine32: --jobs is checked on the 64-bit stub alone")
        for bits, stub, loader in stubs:
            whole = os.path.join(self.work, "jobs-%s.exe" % bits)
            r = subprocess.run([self.a.sfxpack, "-q", "--stub", stub, "-o", whole, "--zip", archive], capture_output=True)
            if not self.check(r.returncode == 0, "sfxpack for --jobs (%s): %s" % (bits, r.stderr.decode())):
                continue
            files = [("whole", whole)]
            for what in ("crc", "data"):
                bad = os.path.join(self.work, "jobs-%s-%s.exe" % (bits, what))
                shutil.copy(whole, bad)
                harness.damage_entry(bad, middle, what)
                files.append((what, bad))
            for kind, exe in files:
                for mode in ("host", "auto"):
                    results = []
                    for jobs in ("1", "8"):
                        target = self.wine.drive_c("jobs")
                        shutil.rmtree(target, ignore_errors=True)
                        env = {"SFX_AHEAD_SMALLEST": "0", "SFX_AHEAD_WAIT": "1"}
                        if mode == "host":
                            argv = [exe, "--target", "C:\\jobs", "--jobs", jobs]
                        else:
                            argv = [exe, "-AUTO", "C:\\jobs"]
                            env.update(SFX_JOBS=jobs, WIN16_UNATTENDED="1")
                        run = self.wine.run(argv, env=env, timeout=120, loader=loader)
                        results.append((run.returncode, run.stdout.decode(errors="replace"),
                                        run.stderr.decode(errors="replace"), tree(target) if os.path.isdir(target) else {}))
                    label = "--jobs (%s, %s, %s)" % (bits, kind, mode)
                    serial, parallel = results
                    self.check(serial == parallel, "%s: --jobs 1 and --jobs 8 differ: %r against %r" %
                               (label, serial[:3], parallel[:3]))
                    left = {n for n in serial[3] if not n.endswith("/")}
                    if kind == "whole":
                        self.check(serial[0] == 0 and left == set(names),
                                   "%s: status %d, %d of %d files" % (label, serial[0], len(left), len(names)))
                    else:
                        later = set(names[len(names) // 2 + 1:])
                        self.check(serial[0] == 2 and not left & later,
                                   "%s: status %d, left after the damaged entry: %s" % (label, serial[0], sorted(left & later)[:3]))

    def odd_archive(self, name, build, patch=None):
        """A self-extractor of the archive build(zipfile) makes, with patch(bytes) applied to the
        packed file (for what sfxpack refuses to pack), run unattended into C:\\odd\\NAME: the
        exit status, what it said, and the folder."""
        os.makedirs(os.path.join(self.work, "odd"), exist_ok=True)
        archive = os.path.join(self.work, "odd", name + ".zip")
        with zipfile.ZipFile(archive, "w") as z:
            build(z)
        exe = archive[:-4] + ".exe"
        r = self.pack(exe, "-q", "--zip", archive)
        if r.returncode != 0:
            return -1, "sfxpack: " + r.stderr.decode(), ""
        if patch:
            data = bytearray(open(exe, "rb").read())
            patch(data)
            open(exe, "wb").write(data)
        target = self.wine.drive_c("odd", name)
        shutil.rmtree(target, ignore_errors=True)
        run = self.wine.run([exe, "-AUTO", "C:\\odd\\" + name], env={"WIN16_UNATTENDED": "1"}, timeout=60)
        return run.returncode, run.stderr.decode("utf-8", errors="replace"), target

    def test_odd_archives(self):
        """Archives of other tools as the Linux stub takes them: Info-ZIP's extended timestamp
        gives the file's time in UTC (the DOS time, local time, is used without it); an AES entry
        is an unsupported method, not a wrong password; a central record whose signature was
        damaged into a local header's is an invalid header, never the overwrite question."""
        moment = 1717243200 + 17 * 60  # 2024-06-01 12:17:00 UTC: no whole-hour zone's 14:00

        def records(data, signature, name):
            at, found = 0, []
            local = signature == b"PK\x03\x04"
            while (at := data.find(signature, at)) >= 0:
                length = struct.unpack_from("<H", data, at + (26 if local else 28))[0]
                start = at + (30 if local else 46)
                if data[start:start + length] == name:
                    found.append(at)
                at += 4
            return found

        def times(z):
            stamped = zipfile.ZipInfo("stamped.txt", (2024, 6, 1, 14, 0, 0))
            stamped.extra = struct.pack("<HHBI", 0x5455, 5, 1, moment)
            z.writestr(stamped, b"stamped")
            z.writestr(zipfile.ZipInfo("plain.txt", (2024, 6, 1, 14, 0, 0)), b"plain")

        def two(second):
            return lambda z: (z.writestr("first.txt", b"first"), z.writestr(second, bytes(range(40))))

        def aes(data):
            for at in records(data, b"PK\x03\x04", b"aes.bin"):
                struct.pack_into("<HH", data, at + 6, 1, 99)  # encrypted, method 99
            for at in records(data, b"PK\x01\x02", b"aes.bin"):
                struct.pack_into("<HH", data, at + 8, 1, 99)

        def damaged(data):
            at = records(data, b"PK\x01\x02", b"second.txt")[-1]
            data[at + 2:at + 4] = b"\x03\x04"

        rc, said, target = self.odd_archive("times", times)
        stamps = {f: os.stat(os.path.join(target, f)).st_mtime for f in ("stamped.txt", "plain.txt")} if rc == 0 else {}
        self.check(rc == 0 and stamps["stamped.txt"] == moment and stamps["plain.txt"] != moment,
                   "the extended timestamp is the file's time in UTC: status %d %s %s" % (rc, stamps, said[-200:]))
        rc, said, target = self.odd_archive("aes", two("aes.bin"), aes)
        self.check(rc == 2 and "Unsupported compression method" in said and os.listdir(target) == ["first.txt"],
                   "an AES entry is an unsupported method: status %d %s" % (rc, said[-200:]))
        rc, said, target = self.odd_archive("damaged", two("second.txt"), damaged)
        # The central directory is read before the walk, which must agree with it: damage.
        self.check(rc == 2 and "Zip file is damaged" in said and "Overwrite" not in said,
                   "a damaged central record is damage: status %d %s" % (rc, said[-200:]))

    def test_unattended_report(self):
        """A message box nobody answers is written to standard error the same way by both
        backends: the caption's and the text's control characters shown as ^X, never sent on,
        the buttons with the default in angle brackets, the text split at line feeds, and the
        unattended answer (IDOK for a single OK button, else 0) as the exit status."""
        if not self.a.boxprobe or not os.path.isfile(self.a.boxprobe):
            print("no message-box probe: the unattended report test is skipped")
            return
        cases = [  # style, caption, text (UTF-8 bytes, the program's character set)
            (0x0000, b"Cap\x1b[1mtion", b"clear\x1b[2J\x1b]0;title\x07\rhidden\r\nnext\x7f line\n\n  caf\xc3\xa9 \xd0\x96 \xe6\x97\xa5"),
            (0x0124, b"Question", b"Yes or no?"),            # MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2
            (0x0232, b"Disk", b"Abort, retry, ignore?"),     # MB_ABORTRETRYIGNORE | MB_ICONEXCLAMATION | MB_DEFBUTTON3
            (0x0245, b"Again", b""),                         # MB_RETRYCANCEL | MB_ICONINFORMATION, DEFBUTTON3 of two
            (0x0013, b"Stop", b"yes, no or cancel"),         # MB_YESNOCANCEL | MB_ICONSTOP
            (0x0006, b"Unknown type", b"one\r\ntwo"),       # a type the layer does not know: OK
        ]
        expected_first = ('MessageBox "Cap^[[1mtion" (icon none): <OK>\n'
                          '  clear^[[2J^[]0;title^G^Mhidden\n  next^? line\n  \n  caf\u00e9 \u0416 \u65e5\n  -> 1 (unattended)\n')
        for n, (style, caption, text) in enumerate(cases):
            argv = ["%x" % style, "x" + caption.hex(), "x" + text.hex()]
            run = self.wine.run([self.a.boxprobe] + argv, env={"WIN16_UNATTENDED": "1"}, timeout=60)
            native = subprocess.run([self.a.boxprobe_native] + argv, stdin=subprocess.DEVNULL, capture_output=True,
                                    timeout=60, env=dict(os.environ, WIN16_DRIVER="headless"))
            said = run.stderr.decode("utf-8", errors="replace")
            self.check(run.stderr == native.stderr and run.returncode == native.returncode,
                       "unattended box %d: Windows %d %r, Linux %d %r" % (n, run.returncode, said,
                                                                         native.returncode, native.stderr.decode(errors="replace")))
            self.check(all(c >= 0x20 or c == 0x0A for c in run.stderr), "unattended box %d: no control character sent on: %r" % (n, said))
            if n == 0:
                self.check(said == expected_first and run.returncode == 1, "unattended box, as written: %r" % said)

    # ---- sfxpack.exe ------------------------------------------------------------------------------
    def windows_path(self, path):
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def test_windows_packager(self):
        """sfxpack.exe under Wine on the Linux packager's main paths: a folder with names beyond
        ASCII, --zip, the icon and version options, info, usage errors and failures. For the
        same input it writes the same bytes and says the same as sfxpack on Linux, with the
        same exit status; its Linux self-extractor extracts on Linux, and a Windows one made
        on Linux extracts under Wine."""
        exe = self.a.sfxpack_exe
        if not exe or not os.path.isfile(exe):
            print("no sfxpack.exe: its test is skipped")
            return
        source = self.folder("packager-in/d\u00f6nn\u00e9es", {
            "readme.txt": b"read me\r\n", "\u00e9t\u00e9/caf\u00e9.txt": b"caf\u00e9" * 300,
            "bin/noise.bin": hashlib.sha256(b"seed").digest() * 500, "empty/.keep": b""})
        archive = os.path.join(self.work, "packager-in", "given.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr(zipfile.ZipInfo("a.txt", (2024, 5, 6, 7, 8, 10)), b"a" * 1000)
            z.writestr(zipfile.ZipInfo("sub/b.txt", (2024, 5, 6, 7, 8, 12)), b"bee\n")
        icon = os.path.join(self.work, "packager-in", "brand.ico")
        write_icon(icon, (20, 120, 220), (16, 32, 48, 256))
        out = os.path.join(self.work, "packager-out")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        brand = ["--version-string", "ProductName=Caf\u00e9 Tool", "--version-string", "CompanyName=Example Ltd",
                 "--file-version", "3.1.4.1", "--execution-level", "highestAvailable"]
        cases = [  # name, arguments with {src} {zip} {icon} for paths, whether the output is a file
            ("folder-linux", ["--folder", "C:\\tmp\\x", "{src}"], True),
            ("folder-windows", ["-w", "--folder", "C:\\x", "--message", "Welcome", "{src}"], True),
            ("zip-windows", ["-w", "--zip", "{zip}"], True),
            ("zip-linux", ["--zip", "{zip}", "--auto"], True),
            ("branded", ["-w", "--icon", "{icon}"] + brand + ["{src}"], True),
            ("usage", ["--frobnicate", "{src}"], False),
            ("linux-icon", ["--icon", "{icon}", "{src}"], False),
            ("missing", ["{src}/nothing"], False),
            ("bad-icon", ["-w", "--icon", "{zip}", "{src}"], False),
        ]
        for name, args, makes in cases:
            def fill(a, windows):
                path = self.windows_path if windows else os.path.abspath
                return a.format(src=path(source), zip=path(archive), icon=path(icon))
            target = name + ".out"
            linux = subprocess.run([self.a.sfxpack, "-o", target] + [fill(a, False) for a in args], cwd=out,
                                   capture_output=True, timeout=60, env=dict(os.environ, TZ="UTC"))
            if makes:
                os.rename(os.path.join(out, target), os.path.join(out, name + ".linux"))
            run = self.wine.run([exe, "-o", self.windows_path(os.path.join(out, target))] + [fill(a, True) for a in args],
                                timeout=120)
            said_linux = (linux.stdout + linux.stderr).decode("utf-8", "replace").replace(os.path.join(out, ""), "")
            said_windows = (run.stdout + run.stderr).decode("utf-8", "replace").replace(self.windows_path(out) + "\\", "")
            if name == "missing":  # the system's reason differs; the rest is the same
                said_linux, said_windows = said_linux.split(" (")[0], said_windows.split(" (")[0]
                said_windows = said_windows.replace(self.windows_path(source) + "/", "").replace("\\", "/")
                said_linux = said_linux.replace(os.path.abspath(source) + "/", "")
            if name in ("linux-icon", "bad-icon"):
                said_windows = said_windows.replace(self.windows_path(archive), "ARCHIVE")
                said_linux = said_linux.replace(os.path.abspath(archive), "ARCHIVE")
            print("sfxpack.exe %s: status %d, %s" % (name, run.returncode, said_windows.strip().split("\n")[0][:110]))
            self.check(run.returncode == linux.returncode and said_windows == said_linux,
                       "sfxpack.exe %s: status %d %r, on Linux %d %r" % (name, run.returncode, said_windows,
                                                                      linux.returncode, said_linux))
            if makes:
                made = os.path.join(out, target)
                same = os.path.isfile(made) and open(made, "rb").read() == open(os.path.join(out, name + ".linux"), "rb").read()
                self.check(same, "sfxpack.exe %s: the same bytes as sfxpack on Linux" % name)
            elif os.path.exists(os.path.join(out, target)):
                self.check(False, "sfxpack.exe %s: a failed run left its output" % name)
        info = self.wine.run([exe, "info", self.windows_path(os.path.join(out, "branded.out"))], timeout=60)
        native = subprocess.run([self.a.sfxpack, "info", os.path.join(out, "branded.out")], capture_output=True, timeout=60)
        self.check(info.returncode == 0 and info.stdout.replace(b"Z:" + os.path.abspath(out).replace("/", "\\").encode(), b"")
                   .replace(b"\\", b"/") == native.stdout.replace(os.path.abspath(out).encode(), b"") and
                   "version-string: ProductName=Caf\u00e9 Tool" in info.stdout.decode("utf-8", "replace"),
                   "sfxpack.exe info says what sfxpack info says: %r" % info.stdout[-300:])
        # Made on Windows, extracted on Linux; made on Linux, extracted under Wine.
        linux_target = os.path.join(out, "extracted")
        shutil.rmtree(linux_target, ignore_errors=True)
        os.chmod(os.path.join(out, "folder-linux.out"), 0o755)
        native = subprocess.run([os.path.join(out, "folder-linux.out"), "--target", linux_target, "--quiet"],
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.check(native.returncode == 0 and tree(linux_target) == tree(source),
                   "a file made by sfxpack.exe extracts on Linux: %d %s" % (native.returncode, native.stderr[-200:]))
        target = self.wine.drive_c("x")
        shutil.rmtree(target, ignore_errors=True)
        run = self.wine.run([os.path.join(out, "folder-windows.linux"), "-AUTO", "C:\\x"], env={"WIN16_UNATTENDED": "1"},
                            timeout=60)
        self.check(run.returncode == 0 and tree(target) == tree(source),
                   "a file made by sfxpack on Linux extracts under Wine: %d %s" % (run.returncode, run.stderr[-200:]))
        # Encrypted on Windows (the password file read there), decrypted on Linux.
        password = os.path.join(self.work, "packager-in", "password")
        with open(password, "w") as f:
            f.write("caf\u00e9 au lait\r\n")
        made = os.path.join(out, "encrypted.out")
        run = self.wine.run([exe, "-q", "-o", self.windows_path(made), "--password-file", self.windows_path(password),
                             self.windows_path(source)], timeout=60)
        secret_target = os.path.join(out, "decrypted")
        shutil.rmtree(secret_target, ignore_errors=True)
        if self.check(run.returncode == 0 and os.path.isfile(made), "sfxpack.exe --password-file: %s" % run.stderr[-200:]):
            os.chmod(made, 0o755)
            native = subprocess.run([made, "--target", secret_target, "--quiet", "--password-file", password],
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            self.check(native.returncode == 0 and tree(secret_target) == tree(source),
                       "a file encrypted by sfxpack.exe decrypts on Linux: %d %s" % (native.returncode, native.stderr[-200:]))
        # --run on Windows: a program the system finds (notepad) or one in the archive says
        # nothing; one it cannot find is warned about in one line.
        for run_what, warned in (("notepad README.TXT", False), ("readme.txt", True), ("nosuchprogram x", True)):
            made = os.path.join(out, "run-check.exe")
            run = self.wine.run([exe, "-w", "-o", self.windows_path(made), "--folder", "C:\\x",
                                 "--run", run_what, self.windows_path(source)], timeout=60)
            said = run.stderr.decode("utf-8", errors="replace")
            self.check(run.returncode == 0 and ("sfxpack: warning: --run " in said) == warned,
                       "sfxpack.exe --run %r: warned %s: %r" % (run_what, not warned, said))

    def test_32_bit_stub(self):
        """The 32-bit stub: the DOS program, a packed and signed file that sfxpack info still
        finds whole, and both files run unattended under Wine's 32-bit loader (wine32)."""
        if not self.a.stub32 or not os.path.isfile(self.a.stub32):
            print("no 32-bit stub: its check is skipped")
            return
        r = subprocess.run([sys.executable, self.a.pestub, "--check", self.a.stub32], capture_output=True)
        self.check(r.returncode == 0, "32-bit stub: DOS program and PE checksum: " + r.stderr.decode())
        source = self.folder("i686-in", {"x.txt": b"x"})
        exe = os.path.join(self.work, "i686.exe")
        r = subprocess.run([self.a.sfxpack, "-q", "-o", exe, "--stub", self.a.stub32, source + "/"], capture_output=True)
        if not self.check(r.returncode == 0, "sfxpack with the 32-bit stub: " + r.stderr.decode()):
            return
        files = [exe]
        # Its resources rewritten as well: a publisher's icon and names, elevation.
        icon = os.path.join(self.work, "i686.ico")
        write_icon(icon, (20, 160, 60), (16, 32, 256))
        branded = os.path.join(self.work, "i686-branded.exe")
        r = subprocess.run([self.a.sfxpack, "-q", "-o", branded, "--stub", self.a.stub32, "--icon", icon,
                            "--version-string", "ProductName=My Tool", "--file-version", "1.2",
                            "--execution-level", "requireAdministrator", source + "/"], capture_output=True)
        if self.check(r.returncode == 0, "sfxpack brands the 32-bit stub: " + r.stderr.decode()):
            info = subprocess.run([self.a.sfxpack, "info", branded], capture_output=True, timeout=60).stdout.decode()
            self.check("icons: 16x16 32-bit, 32x32 32-bit, 256x256 PNG" in info and "file-version: 1.2.0.0" in info and
                       "execution-level: requireAdministrator" in info, "the branded 32-bit file: " + info[:500])
            files.append(branded)
        key, cert = os.path.join(self.work, "key.pem"), os.path.join(self.work, "cert.pem")
        if shutil.which("osslsigncode") and os.path.isfile(key):
            signed = os.path.join(self.work, "i686-signed.exe")
            if os.path.exists(signed):
                os.remove(signed)
            subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-in", exe, "-out", signed],
                           capture_output=True, timeout=60)
            files.append(signed)
        for f in files:
            info = subprocess.run([self.a.sfxpack, "info", f], capture_output=True, timeout=60).stdout.decode()
            self.check("stub-kind: windows (PE32)" in info and "stub-crc-check: ok" in info,
                       "sfxpack info of %s: %s" % (os.path.basename(f), info[:300]))
        if self.wine.loader32 is None:
            print("wine32 is not installed (scripts/setup.sh installs it): the 32-bit stub is not run")
            return
        for n, f in enumerate(files):
            target = self.wine.drive_c("i686", str(n))
            shutil.rmtree(target, ignore_errors=True)
            run = self.wine.run([f, "-AUTO", "C:\\i686\\%d" % n], env={"WIN16_UNATTENDED": "1"}, timeout=60,
                                loader=self.wine.loader32)
            made = os.path.join(target, "x.txt")
            self.check(run.returncode == 0 and os.path.isfile(made) and open(made, "rb").read() == b"x",
                       "the 32-bit %s runs: status %d %s" % (os.path.basename(f), run.returncode,
                                                             run.stderr.decode(errors="replace")[-300:]))

    # ---- a screenshot (an artifact) ----------------------------------------------------------------
    def screenshot(self, png):
        rc, out = self.probe("rect", MAIN)
        if rc != 0 or shutil.which("xwd") is None:
            return False
        left, top, right, bottom = (int(v) for v in out.split())
        xwd = subprocess.run(["xwd", "-root", "-silent", "-display", self.wine.env["DISPLAY"]],
                             capture_output=True, timeout=30)
        if xwd.returncode != 0:
            return False
        write_png(png, *crop_xwd(xwd.stdout, left, top, right, bottom))
        print("screenshot: " + png)
        return True


STARTED = time.time() - 5


def tree(root):
    """Relative path -> (SHA-256 of the contents, modification time) of every file under root,
    the time "unset" when the file has the time it was written at (a run stopped inside it);
    folders are listed by name."""
    found = {}
    for folder, folders, files in os.walk(root):
        for f in files:
            path = os.path.join(folder, f)
            data = open(path, "rb").read()
            mtime = int(os.stat(path).st_mtime)
            found[os.path.relpath(path, root)] = (hashlib.sha256(data).hexdigest(), "unset" if mtime >= STARTED else mtime)
        for d in folders:
            found[os.path.relpath(os.path.join(folder, d), root) + "/"] = ("folder",)
    return found


def packed_entries(sfxpack, exe):
    """(size, CRC-32, name) of each entry of a self-extractor, from sfxpack info."""
    out = subprocess.run([sfxpack, "info", exe], capture_output=True, timeout=60).stdout.decode("latin-1")
    entries = []
    for line in out.splitlines():
        if line.startswith("entry: "):
            fields = dict(f.split("=", 1) for f in line.split() if "=" in f)
            entries.append((int(fields.get("size", "0")), fields.get("crc", ""), line.rsplit(" ", 1)[-1]))
    return entries


def entry_times(path):
    """Name -> the entry's DOS date and time (as UTC seconds), from the local headers in file
    order, as the stub reads them; a later entry of the same name wins."""
    data = open(path, "rb").read()
    stamps, at = {}, 0
    while at + 30 <= len(data) and data[at:at + 4] == b"PK\x03\x04":
        flags, _, tm, dt, _, packed, _, name_length, extra_length = struct.unpack_from("<HHHHIIIHH", data, at + 6)
        name = data[at + 30:at + 30 + name_length].decode("cp437").replace("\\", "/").lstrip("/")
        try:
            stamp = datetime.datetime(1980 + (dt >> 9), (dt >> 5) & 15, dt & 31, tm >> 11, (tm >> 5) & 63,
                                      (tm & 31) * 2, tzinfo=datetime.timezone.utc).timestamp()
            stamps[name] = stamp
        except ValueError:
            pass  # a field out of range: the stub brings it to the nearest valid value
        at += 30 + name_length + extra_length + packed + (16 if flags & 8 else 0)
    return stamps


def crop_xwd(data, left, top, right, bottom):
    """The pixels of a 24/32-bit ZPixmap XWD dump inside the rectangle, as RGB rows."""
    fields = struct.unpack_from(">25I", data, 0)
    header_size, width, height = fields[0], fields[4], fields[5]
    bits_per_pixel, line_bytes, byte_order = fields[11], fields[12], fields[7]
    colours = fields[19]
    pixels = data[header_size + colours * 12:]
    left, top = max(0, left), max(0, top)
    right, bottom = min(width, right), min(height, bottom)
    rows = []
    step = bits_per_pixel // 8
    for y in range(top, bottom):
        row = bytearray()
        base = y * line_bytes
        for x in range(left, right):
            p = pixels[base + x * step: base + x * step + step]
            v = int.from_bytes(p, "little" if byte_order == 0 else "big")
            row += bytes([(v >> 16) & 255, (v >> 8) & 255, v & 255])
        rows.append(bytes(row))
    return right - left, bottom - top, rows


def png_bytes(width, height, rows, alpha=False):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write_icon(path, colour, sizes):
    """An .ico file of a rounded square of one colour with a white bar: 32-bit bitmaps, and a
    PNG image for 256 px."""
    def rgba(x, y, n):
        inside = min(x, y, n - 1 - x, n - 1 - y) >= n // 16
        bar = n * 3 // 8 <= y < n * 5 // 8 and n // 4 <= x < n * 3 // 4
        return (255, 255, 255, 255) if bar else (colour + (255,) if inside else (0, 0, 0, 0))
    images = []
    for n in sizes:
        if n >= 256:
            images.append(png_bytes(n, n, [bytes(v for x in range(n) for v in rgba(x, y, n)) for y in range(n)], alpha=True))
            continue
        rows = [bytes(v for x in range(n) for v in (lambda c: (c[2], c[1], c[0], c[3]))(rgba(x, y, n))) for y in range(n - 1, -1, -1)]
        mask = bytes(((n + 31) // 32) * 4 * n)
        images.append(struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, n * n * 4 + len(mask), 0, 0, 0, 0) + b"".join(rows) + mask)
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + r for r in rows)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    ap = argparse.ArgumentParser()
    for name in ("stub", "probe", "sfxpack", "mkbuiltin", "pestub", "work"):
        ap.add_argument("--" + name, required=True)
    ap.add_argument("--corpus", default="")
    ap.add_argument("--stub32", default="", help="the 32-bit stub: packed, signed and checked (not run)")
    ap.add_argument("--boxprobe", default="", help="the message-box probe on the Windows layer")
    ap.add_argument("--boxprobe-native", default="", help="the same probe on the POSIX layer")
    ap.add_argument("--screenshot", default="", help="only make the README's screenshot into this file")
    ap.add_argument("--branded", action="store_true", help="with --screenshot: a publisher's icon and names")
    ap.add_argument("--sfxpack-exe", default="", help="sfxpack.exe, run under Wine beside sfxpack")
    ap.add_argument("--only", default="", help="run only these tests (comma-separated names after test_)")
    args = ap.parse_args()
    args.work = os.path.abspath(args.work)
    args.sfxpack = os.path.abspath(args.sfxpack)
    for name in ("stub", "probe"):
        if not os.path.isfile(getattr(args, name)):
            skip("the Windows build is missing " + getattr(args, name))
    started = time.time()
    wine = Wine(args.work)
    suite = Suite(args, wine)
    try:
        if args.screenshot:
            demo = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo")
            options = ["--folder", "C:\\demo", "--run", "notepad README.TXT"]
            exe = os.path.join(args.work, "demo.exe")
            if args.branded:
                # A publisher's file: its own icon (a blue square with a white bar) and names.
                exe = os.path.join(args.work, "mytool-setup.exe")
                icon = os.path.join(args.work, "mytool.ico")
                write_icon(icon, (30, 90, 200), (16, 24, 32, 48, 256))
                options = ["--folder", "C:\\Program Files\\MyTool", "--run", "notepad README.TXT", "--icon", icon,
                           "--execution-level",
                           "requireAdministrator"] + [a for k, v in BRAND_STRINGS for a in ("--version-string", k + "=" + v)]
            suite.pack(exe, *options, demo + "/")
            p = wine.start([exe])
            ok = suite.wait_for(MAIN) and suite.screenshot(args.screenshot)
            suite.probe("press", MAIN, "2")  # Close: nothing unzipped, so the exit status is 1
            p.wait(timeout=30)
            return 0 if ok else 1
        for name in ("dos_program", "main_dialog_and_overwrite", "password_dialog", "checkbox_limit_and_abort",
                     "folder_outside_code_page", "hostile_names", "names_in_every_script", "program_search", "links_and_read_only",
                     "unicode_program_and_folders", "signed", "branded", "windows_packager", "unattended_report",
                     "host_mode", "jobs", "odd_archives",
                     "32_bit_stub", "corpus"):
            if not args.only or name in args.only.split(","):
                getattr(suite, "test_" + name)()
    finally:
        wine.close()
    print("Windows stage: %.1f s, %d failure(s)" % (time.time() - started, len(suite.failures)))
    return 1 if suite.failures else 0


if __name__ == "__main__":
    sys.exit(main())
