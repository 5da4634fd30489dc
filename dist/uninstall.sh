#!/bin/sh
# make uninstall: removes the files that the last make install wrote, from its
# record (the DESTDIR and PREFIX it installed into, then cmake's manifest).
# Only files that really lie under that install's root (DESTDIR+PREFIX, with
# ".." and symbolic links resolved) are removed; any other line of the record
# is named on stderr and left alone, so that a damaged or tampered record
# cannot reach outside the root.
#
# usage: uninstall.sh RECORD [DESTDIR [PREFIX]]
#   DESTDIR and PREFIX: those given to make uninstall, empty when not given;
#   they must name the root the install used, which is the one used anyway.
set -u
record=$1
given_destdir=${2:-}
given_prefix=${3:-}

if [ ! -f "$record" ]; then
  echo "uninstall: nothing to uninstall: no record of an install ($record)" >&2
  exit 1
fi
{
  IFS= read -r destdir_line
  IFS= read -r prefix_line
} <"$record"
case "$destdir_line" in DESTDIR=*) destdir=${destdir_line#DESTDIR=} ;; *) destdir=-bad ;; esac
case "$prefix_line" in PREFIX=/*) prefix=${prefix_line#PREFIX=} ;; *) prefix=-bad ;; esac
if [ "$destdir" = -bad ] || [ "$prefix" = -bad ]; then
  echo "uninstall: $record does not start with the DESTDIR= and PREFIX= of an install" >&2
  exit 1
fi
case "$destdir" in "" | /*) ;; *)
  echo "uninstall: $record names a relative DESTDIR ($destdir)" >&2
  exit 1
  ;;
esac

# Removing from another root than the one installed into would remove files
# that install never wrote; say where it went instead.
mismatch=""
if [ -n "$given_destdir" ] && [ "$(realpath -m -- "$given_destdir")" != "$destdir" ]; then
  mismatch=" DESTDIR=$given_destdir"
fi
if [ -n "$given_prefix" ] && [ "$(realpath -m -- "$given_prefix")" != "$prefix" ]; then
  mismatch="$mismatch PREFIX=$given_prefix"
fi
if [ -n "$mismatch" ]; then
  echo "uninstall: the last install went to DESTDIR=$destdir PREFIX=$prefix, not$mismatch;" \
    "nothing removed (run make uninstall without them, or with those)" >&2
  exit 1
fi

root=$(realpath -m -- "$destdir$prefix")
case "$root" in /) under=/ ;; *) under=$root/ ;; esac

refused=0
line=0
# The manifest's last line has no newline: read it too.
while IFS= read -r f || [ -n "$f" ]; do
  line=$((line + 1))
  [ "$line" -le 2 ] && continue
  [ -z "$f" ] && continue
  case "$f" in
    /*) ;;
    *)
      echo "uninstall: left alone, not an absolute path: $f" >&2
      refused=1
      continue
      ;;
  esac
  base=$(basename -- "$f")
  # Where rm would really act: the folder with its links and ".." resolved; the
  # file itself is not followed, so that a link installed is removed as a link.
  dir=$(realpath -m -- "$(dirname -- "$destdir$f")")
  case "$base" in
    . | .. | /)
      echo "uninstall: left alone, not a file: $f" >&2
      refused=1
      continue
      ;;
  esac
  real=$dir/$base
  case "$real" in
    "$under"*) ;;
    *)
      echo "uninstall: left alone, not under $root: $f" >&2
      refused=1
      continue
      ;;
  esac
  if [ -d "$real" ] && [ ! -L "$real" ]; then
    echo "uninstall: left alone, a folder: $f" >&2
    refused=1
  elif [ -e "$real" ] || [ -L "$real" ]; then
    rm -f -- "$real" && echo "removed $real"
  fi
done <"$record"

# The folders that are the game's own, once empty.
for d in share/mojidan/se share/mojidan share/doc/mojidan; do
  rmdir -- "$root/$d" 2>/dev/null || true
done

if [ "$refused" -ne 0 ]; then
  echo "uninstall: some lines of $record were left alone (above); the record is kept" >&2
  exit 1
fi
rm -f -- "$record"
