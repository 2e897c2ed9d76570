"""Names in every script, for the name tests of both stubs: one tree of files whose names are
Latin, Greek, Cyrillic, CJK, box drawing and an emoji (and two that only an old code page
wrote alike, Σ.txt and S.txt), and the same tree as a ZIP archive made by each peer that is
installed: Python's zipfile, 7-Zip, Info-ZIP's zip and bsdtar (whose names begin with "./").

    tree = make_tree(folder)                  -> {relative name: bytes}
    archives = make_archives(folder, tree)    -> {tool: archive path}
    found = read_tree(folder)                 -> {relative name: bytes}, files only
    listing(tool, archive)                    -> the names a peer lists, "./" dropped
"""

import os
import shutil
import subprocess
import zipfile

NAMES = [
    "Latin/\u00c6r\u00f8 caf\u00e9 \u00fc\u00df.txt",                 # Ærø café üß.txt
    "\u0395\u03bb\u03bb\u03ac\u03b4\u03b1/\u03b1\u03a3\u03c0 \u03a9\u2248\u00bd.txt",  # Ελλάδα/αΣπ Ω≈½.txt
    "\u041a\u0438\u0440\u0438\u043b\u043b\u0438\u0446\u0430/\u041f\u0440\u0438\u0432\u0435\u0442.txt",  # Кириллица/Привет.txt
    "\u65e5\u672c\u8a9e/\u65e5\u672c.txt",                             # 日本語/日本.txt
    "box\u2500\u2502\u253c.txt",                                         # box─│┼.txt
    "\U0001f600.txt",                                                    # 😀.txt
    "\u03a3.txt",                                                        # Σ.txt
    "S.txt",
]


def make_tree(folder):
    tree = {}
    for n, name in enumerate(NAMES):
        data = ("%d %s\n" % (n, name)).encode("utf-8") + bytes(range(n * 7, n * 7 + 40))
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        tree[name] = data
    return tree


def seven_zip():
    return shutil.which("7zz") or shutil.which("7z")


def make_archives(folder, tree):
    """The tree (already under folder/tree) as archives in folder; tools that are missing are
    left out."""
    folder = os.path.abspath(folder)
    src = os.path.join(folder, "tree")
    archives = {}
    path = os.path.join(folder, "zipfile.zip")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in tree.items():
            z.writestr(name, data)
    archives["zipfile"] = path
    env = dict(os.environ, LC_ALL="C.UTF-8")
    makers = {
        "7zz": [seven_zip(), "a", "-tzip", "-bd", "-bso0", os.path.join(folder, "7zz.zip"), "."],
        "zip": [shutil.which("zip"), "-qr", os.path.join(folder, "zip.zip"), "."],
        "bsdtar": [shutil.which("bsdtar"), "--format", "zip", "-cf", os.path.join(folder, "bsdtar.zip"), "."],
    }
    for tool, argv in makers.items():
        if argv[0] is None:
            continue
        r = subprocess.run(argv, cwd=src, env=env, capture_output=True, timeout=120)
        if r.returncode != 0:
            raise RuntimeError("%s: %s" % (tool, r.stderr.decode(errors="replace")))
        archives[tool] = argv[-2]
    return archives


def read_tree(folder):
    found = {}
    for d, _, files in os.walk(folder):
        for f in files:
            p = os.path.join(d, f)
            with open(p, "rb") as h:
                found[os.path.relpath(p, folder)] = h.read()
    return found


def listing(tool, archive):
    """The file names (not folders) a peer lists for archive, decoded as UTF-8, "./" dropped."""
    env = dict(os.environ, LC_ALL="C.UTF-8")
    if tool == "zipfile":
        names = [i.filename for i in zipfile.ZipFile(archive).infolist()]
    elif tool == "unzip":
        out = subprocess.run(["unzip", "-Z1", archive], env=env, capture_output=True, timeout=60).stdout
        names = out.decode("utf-8", errors="replace").splitlines()
    elif tool == "7zz":
        out = subprocess.run([seven_zip(), "l", "-ba", "-slt", archive], env=env, capture_output=True, timeout=60).stdout
        names = [line[7:] for line in out.decode("utf-8", errors="replace").splitlines() if line.startswith("Path = ")]
    elif tool == "bsdtar":
        out = subprocess.run(["bsdtar", "-tf", archive], env=env, capture_output=True, timeout=60).stdout
        names = out.decode("utf-8", errors="replace").splitlines()
    else:
        raise ValueError(tool)
    result = set()
    for name in names:
        name = name.replace("\\", "/")
        while name.startswith("./"):
            name = name[2:]
        if name and name != "." and not name.endswith("/"):
            result.add(name)
    # Folders that a peer lists without a trailing '/' (7-Zip) are the ones that hold others.
    return {n for n in result if not any(o.startswith(n + "/") for o in result)}
