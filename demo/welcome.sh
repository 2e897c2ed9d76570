#!/bin/sh
# The demo's command run when done (sfxpack --run welcome.sh): the self-extractor starts it,
# without a shell in between, in the folder it has just unpacked into, so it needs this #! line
# and its execute bit, which the packager keeps.
echo "welcome.sh: the demo is unpacked in $(pwd):"
find . -type f | LC_ALL=C sort | sed 's|^\./|  |'
