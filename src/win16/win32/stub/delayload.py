#!/usr/bin/env python3
"""Makes a delay-load import library for one system DLL from MinGW-w64's ordinary import
library: every function the import library offers, bound at its first call instead of when the
program is loaded. The stub imports USER32 and GDI32 this way, so that nothing but KERNEL32 and
the C runtime is resolved before its first line has fixed the loader's search order (a system
library loaded at start can pull in others by bare name, which the loader would then look for
beside the downloaded program first).

    delayload.py NM DLLTOOL IMPORT_LIBRARY DLL_NAME OUTPUT
"""
import os
import subprocess
import sys


def main():
    nm, dlltool, library, dll, output = sys.argv[1:6]
    listing = subprocess.run([nm, "-g", "--defined-only", library], check=True,
                             capture_output=True, text=True).stdout
    names = set()
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] == "T":
            names.add(fields[2])
    # 32-bit symbols carry the leading underscore and the stdcall size ("_MessageBoxW@16"):
    # the definition names them without the underscore, and -k imports them without the size.
    thirty_two = any("@" in n for n in names)
    if thirty_two:
        names = {n[1:] for n in names if n.startswith("_")}
    if not names:
        sys.exit("delayload.py: no functions in " + library)
    definition = output + ".def"
    with open(definition, "w") as f:
        f.write("LIBRARY %s\nEXPORTS\n" % dll)
        for name in sorted(names):
            f.write(name + "\n")
    command = [dlltool, "--input-def", definition, "--dllname", dll, "--output-delaylib", output]
    if thirty_two:
        command.append("-k")
    subprocess.run(command, check=True)
    os.remove(definition)


if __name__ == "__main__":
    main()
