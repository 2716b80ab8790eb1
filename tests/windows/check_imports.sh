#!/usr/bin/env bash
# mavo.exe must stand alone: it may import only DLLs that come with Windows.
#
#   check_imports.sh OBJDUMP MAVO_EXE
#
# Exit status 77 (skipped) without OBJDUMP.
set -u
objdump=$1 exe=$2
if [ -z "$objdump" ] || [ ! -x "$objdump" ]; then
  echo "skipped: no x86_64-w64-mingw32-objdump"
  exit 77
fi
imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p') || exit 1
[ -n "$imports" ] || { echo "FAIL: no imports read from $exe"; exit 1; }
echo "$imports"
foreign=$(grep -viE '^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+|advapi32|user32|shell32|ntdll|bcrypt)\.dll$' <<< "$imports")
if [ -n "$foreign" ]; then
  echo "FAIL: mavo.exe needs DLLs that Windows does not have:"
  echo "$foreign"
  exit 1
fi
