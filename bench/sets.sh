# The benchmark sets, made from files of this machine (sourced by bench/peers.sh and
# bench/pack.sh, so that both measure the same data): in folder $1,
#   text    C and C++ headers cut into 4 MiB files, $2 MiB in all
#   binary  the machine's larger programs and shared objects, up to $2 MiB
#   small   at least $3 small files in their folders
# Only plain names of at most 100 characters, one file per name regardless of case, so that
# every tool writes the same tree. Made once and kept (with the size they were made for).
make_text_set() {  # folder, mib: the text set alone (bench/jobs.sh)
  local work=$1 mib=$2
  mkdir -p "$work"
  if [ ! -d "$work/text" ] || [ "$(cat "$work/text.mib" 2>/dev/null)" != "$mib" ]; then
    rm -rf "$work/text" "$work"/text-*.zip && mkdir -p "$work/text"
    (set +o pipefail   # head stops the pipe early: its writers' SIGPIPE is expected
     find /usr/include -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.tcc' \) -print0 | sort -z |
       xargs -0 cat 2>/dev/null | head -c $((mib << 20)) | split -b $((4 << 20)) - "$work/text/part-")
    echo "$mib" >"$work/text.mib"
  fi
}

make_sets() {  # folder, mib, small-count
  local work=$1 mib=$2 small_count=$3
  make_text_set "$work" "$mib"
  if [ ! -d "$work/binary" ] || [ "$(cat "$work/binary.mib" 2>/dev/null)" != "$mib" ]; then
    rm -rf "$work/binary" "$work"/binary-*.zip && mkdir -p "$work/binary"
    local total=0 size name f
    while IFS= read -r f; do
      size=$(stat -c %s "$f")
      [ $((total + size)) -gt $((mib << 20)) ] && continue
      name=$(basename "$f")
      [ -e "$work/binary/$name" ] && continue
      cp "$f" "$work/binary/$name" && total=$((total + size))
    done < <(find /usr/lib/x86_64-linux-gnu /usr/bin /usr/lib -maxdepth 2 -type f -size +1M -size -16M \
               -regex '.*/[A-Za-z0-9._+-]*$' 2>/dev/null | sort)
    echo "$mib" >"$work/binary.mib"
  fi
  if [ ! -d "$work/small" ] || [ "$(cat "$work/small.count" 2>/dev/null)" != "$small_count" ]; then
    rm -rf "$work/small" "$work"/small-*.zip && mkdir -p "$work/small"
    (set +o pipefail; cd / && find usr/include usr/share usr/lib/python3 -type f -size -64k 2>/dev/null |
       grep -E '^[A-Za-z0-9._/+-]{1,100}$' | awk '!seen[tolower($0)]++' | head -n "$small_count" |
       tar -cf - -T - 2>/dev/null) | tar -xf - -C "$work/small"
    local have
    have=$(find "$work/small" -type f | wc -l)
    [ "$have" -ge "$small_count" ] || { echo "sets.sh: only $have small files found" >&2; return 1; }
    echo "$small_count" >"$work/small.count"
  fi
}
