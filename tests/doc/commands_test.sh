#!/usr/bin/env bash
# Every command of the docs is run by something, as written: each line of
# each ``` block of README.md, CONTRIBUTING.md, doc/*.md and bench/README.md
# is an entry of tests/doc/commands (or its block, by the block's first
# line, is a sample that something else checks), every entry is still in its
# file, and each entry says what runs it.  This test runs the cheap ones
# itself ("here"), in a scratch folder, with MAVO as the installed tool; for
# those of .ci/run it checks that .ci/run runs the list's stage.  The last
# lines list every command and where it runs.
#
#   commands_test.sh MAVO SOURCE_DIR
set -u
mavo=$1 src=$2
list=$src/tests/doc/commands
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mavo-doc-commands.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

docs=(README.md CONTRIBUTING.md bench/README.md)
for f in "$src"/doc/*.md; do docs+=("doc/${f##*/}"); done

# The list's entries: file, where, text.
entries=$(sed -e '/^#/d' -e '/^$/d' "$list")
entry_of() {  # entry_of FILE LINE [FIRST]: where the list says LINE runs
  awk -F'\t' -v f="$1" -v l="$2" -v first="${3:-}" '
    $1 == f {
      t = $0; sub(/^[^\t]*\t[^\t]*\t/, "", t)
      if (t == l || (first != "" && $2 ~ /^shown:/ && (t == l || (t ~ /\*$/ && index(l, substr(t, 1, length(t) - 1)) == 1)))) { print $2; exit }
    }' <<< "$entries"
}

# Each block's lines, with the line number of the block's first.
for doc in "${docs[@]}"; do
  [ -f "$src/$doc" ] || { fail "no $doc"; continue; }
  awk -v doc="$doc" '
    /^```/ { inside = !inside; first = 1; next }
    inside { print NR "\t" first "\t" $0; first = 0 }' "$src/$doc" > "$scratch/lines"
  shown=
  while IFS=$'\t' read -r n first line; do
    if [ "$first" = 1 ]; then
      shown=
      where=$(entry_of "$doc" "$line" first)
      case $where in shown:*) shown=1; continue ;; esac
    fi
    [ -z "$shown" ] || continue
    [ -n "${line// }" ] || continue
    where=$(entry_of "$doc" "$line")
    [ -n "$where" ] || fail "$doc:$n: a command that tests/doc/commands does not list: $line"
  done < "$scratch/lines"
done

# Every entry still in its file: a block's line (or first line), or a span.
while IFS=$'\t' read -r doc where text; do
  pattern=${text%\*}
  if [ "$pattern" != "$text" ]; then
    grep -qF -- "$pattern" "$src/$doc" || fail "$doc no longer holds: $text"
  else
    grep -qxF -- "$text" "$src/$doc" || grep -qF -- "\`$text\`" "$src/$doc" ||
      fail "$doc no longer holds: $text"
  fi
done <<< "$entries"

# .ci/run runs each stage of the list, and the commands named as its own.
ci=$src/.ci/run
while IFS=$'\t' read -r doc where text; do
  case $where in
    ci:*) grep -qE "(^| )doc_commands ${where#ci:}$" "$ci" ||
            fail ".ci/run runs no stage ${where#ci:} of the list (for: $text)" ;;
    ci) [ "$text" = "bash .ci/run" ] || grep -qF -- "$text" "$ci" ||
          fail ".ci/run does not run: $text" ;;
    all-platforms)
      # shellcheck disable=SC2016  # the script's own words, $platform unexpanded
      { grep -qF 'cmake --workflow --preset "$platform"' "$src/tests/all-platforms" &&
          grep -qE "\\|\\| platforms=\\(.*\\b${text##* }\\b" "$src/tests/all-platforms"; } ||
        fail "tests/all-platforms does not run: $text" ;;
  esac
done <<< "$entries"

# The ones run here.
tooldir=$scratch/bin
mkdir "$tooldir"
ln -s "$mavo" "$tooldir/mavo"
run_here() {  # run_here TEXT: the command as written, in its setting
  local text=$1 dir=$scratch/here.$RANDOM
  mkdir "$dir"
  case $text in
    'tput sgr0')
      # In a terminal (an xterm's): it writes the sequence that ends bold.
      (cd "$dir" && TERM=xterm bash -c "$text" > out) || fail "$text: exit status $?"
      grep -q $'\033\[m' "$dir/out" || fail "$text: no end of bold from it" ;;
    "find discs -iname '*.toc' -print0 | xargs -0 -n 1 -P 8 mavo")
      # A folder of listings, some in folders of their own, one with small
      # letters and one without tracks: each gets the outputs of a run of
      # its own, and xargs says that one run failed.
      mkdir -p "$dir/discs/box1" "$dir/discs/box2/deep" "$dir/alone"
      cp "$src/examples/GAME.TOC" "$dir/discs/box1/"
      cp "$src/examples/ALBUM.TOC" "$dir/discs/box2/deep/album.toc"
      cp "$src/examples/MIXED.TOC" "$dir/discs/"
      printf 'no tracks here\r\n' > "$dir/discs/box1/EMPTY.TOC"
      local status listing base
      (cd "$dir" && PATH=$tooldir:$PATH bash -c "$text" >out 2>err)
      status=$?
      [ "$status" = 123 ] || fail "$text: exit status $status, expected 123 (one listing without tracks)"
      grep -q 'FILE READ ERR \[discs/box1/EMPTY.TOC\]' "$dir/out" ||
        fail "$text: no read error for the listing without tracks"
      for listing in discs/box1/GAME.TOC discs/box2/deep/album.toc discs/MIXED.TOC; do
        rm -rf "$dir/alone"/*
        cp "$dir/$listing" "$dir/alone/"
        (cd "$dir/alone" && "$mavo" "${listing##*/}" >/dev/null 2>&1)
        base=${listing%.*}
        for ext in TRC AUD CUE BAT; do
          if [ -f "$dir/alone/${base##*/}.$ext" ]; then
            cmp -s "$dir/alone/${base##*/}.$ext" "$dir/$base.$ext" || fail "$text: $base.$ext is not a lone run's"
          else
            [ ! -e "$dir/$base.$ext" ] || fail "$text: $base.$ext, which a lone run does not write"
          fi
        done
      done
      [ -z "$(find "$dir/discs/box1" -name 'EMPTY.*' ! -name EMPTY.TOC)" ] ||
        fail "$text: outputs for the listing without tracks" ;;
    'man -l doc/mavo.1')
      if command -v man >/dev/null; then
        (cd "$src" && MANPAGER=cat MANWIDTH=80 bash -c "$text" > "$dir/out" 2>"$dir/err") ||
          fail "$text: exit status $?: $(head -n 3 "$dir/err")"
        grep -q 'PROGRAMS THAT READ THE CUE SHEET' "$dir/out" || fail "$text: not the manual"
      else
        echo "note: no man here (Debian: man-db): $text not run"
      fi ;;
    'bash tests/faults/FILE.sh build/default/mavo NAME')
      # The row's command in a tree of its own, the tool where the default
      # build puts it, one row of one file.
      mkdir -p "$dir/build/default"
      ln -s "$src/tests" "$dir/tests"
      ln -s "$src/bench" "$dir/bench"
      cp "$mavo" "$dir/build/default/mavo"
      local row=${text/FILE/console}
      row=${row/NAME/old-outputs-replaced}
      (cd "$dir" && bash -c "$row" > out 2>&1) || fail "$row: exit status $?: $(tail -n 3 "$dir/out")"
      grep -q '^old-outputs-replaced: passed' "$dir/out" || fail "$row: $(tail -n 1 "$dir/out")" ;;
    *) fail "no way to run here: $text" ;;
  esac
}
while IFS=$'\t' read -r doc where text; do
  [ "$where" = here ] && run_here "$text"
done <<< "$entries"

echo "The commands of the docs, and what runs them:"
while IFS=$'\t' read -r doc where text; do
  case $where in shown:*) continue ;; esac
  printf '  %-16s %-14s %s\n' "$doc" "$where" "$text"
done <<< "$entries"
if [ "$failures" -gt 0 ]; then
  echo "doc.commands: $failures fault(s)"
  exit 1
fi
echo "doc.commands: passed"
