#!/usr/bin/env bash
# The house style's checks (CONTRIBUTING.md, "Style"), run from the top of
# the tree:
#   the shell     every shell script of the tree (by its #! line or .sh),
#                 and the end-to-end cases' setup lines, as bash, with the
#                 files they source, through shellcheck (.shellcheckrc says
#                 what it leaves out): a finding fails the run;
#   the page      its scripts (web/), its tests (tests/web) and bench/page
#                 through node --check: a syntax error fails the run;
#   the layout    the C and C++ of src, tests, bench and fuzz against
#                 .clang-format: what clang-format would change is printed
#                 as a diff, and fails nothing.
# Exit status 0 when shellcheck and node find nothing, else 1.
set -u
cd "$(dirname "$0")/.." || exit 1

files() {  # the tree's files: git's list in a clone, else every file
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files
  else
    find . -path ./build -prune -o -path '*/node_modules' -prune -o -type f -print | sed 's|^\./||'
  fi
}
failed=0

scripts=() setups=()
while IFS= read -r f; do
  case $f in
    tests/*/cases/*/setup) setups+=("$f") ;;
    *.sh) scripts+=("$f") ;;
    *) head -n 1 "$f" 2>/dev/null | grep -qE '^#!.*[/ ](ba)?sh( |$)' && scripts+=("$f") ;;
  esac
done < <(files)
echo "lint: shellcheck on ${#scripts[@]} scripts and ${#setups[@]} case setups"
if ! command -v shellcheck >/dev/null; then
  echo "lint: no shellcheck (Debian: shellcheck)"; failed=1
else
  shellcheck -x "${scripts[@]}" || failed=1
  [ "${#setups[@]}" = 0 ] || shellcheck -s bash "${setups[@]}" || failed=1
fi

page=()
while IFS= read -r f; do
  case $f in web/*.js | tests/web/*.js | bench/page) page+=("$f") ;; esac
done < <(files)
echo "lint: node --check on ${#page[@]} scripts of the page"
if ! command -v node >/dev/null; then
  echo "lint: no node"; failed=1
else
  for f in "${page[@]}"; do node --check "$f" || { echo "lint: $f does not parse"; failed=1; }; done
fi

# Help, not a gate: the diff of each file that clang-format would lay out
# otherwise, and a count.
sources=()
while IFS= read -r f; do
  case $f in
    src/* | tests/* | bench/* | fuzz/*)
      case $f in *.cc | *.h | *.c | *.cpp) sources+=("$f") ;; esac ;;
  esac
done < <(files)
if command -v clang-format >/dev/null; then
  changed=0 lines=0
  diff=$(mktemp)
  trap 'rm -f "$diff"' EXIT
  for f in "${sources[@]}"; do
    clang-format --style=file "$f" | diff -u --label "$f" --label "$f (clang-format)" "$f" - >"$diff" && continue
    cat "$diff"
    changed=$((changed + 1))
    lines=$((lines + $(grep -c '^+[^+]' "$diff")))
  done
  echo "lint: clang-format would change $lines lines in $changed of ${#sources[@]} files (not a failure)"
else
  echo "lint: no clang-format: the layout is not checked (not a failure)"
fi

if [ "$failed" != 0 ]; then
  echo "lint: failed"
  exit 1
fi
echo "lint: passed"
