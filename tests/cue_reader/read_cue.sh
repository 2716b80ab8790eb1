#!/usr/bin/env bash
# Has an outside CUE reader, cdrdao, read the cue sheet that the tool writes
# for one listing, and checks that it places the disc as the listing does.
#
#   read_cue.sh MAVO LISTING
#
# In a fresh scratch folder the tool runs on a copy of the listing.  For
# every KESTAL line of the clip batch an image file of the size that the
# line gives (END - START + 1 sectors of 2352 bytes) is made: a RAW image is
# the bare sectors, a WAV image a 44-byte PCM header (44.1 kHz, 16 bits,
# stereo) before them; the sectors are sparse.  Then `cdrdao show-toc` reads
# the cue sheet, and must finish without an error or a warning.
#
# show-toc prints, per track, "START  MM:SS:FF(LBA)": where the track's
# index 1 lies, in sectors from sector 0 of the disc (no lead-in offset),
# the time and the sector number saying the same; and "END" in the same
# form: the first sector after the track, where the next track's pregap
# begins, so that the last track's END is the lead-out.  Every track must start at the listing's
# start sector with the listing's mode, and the lead-out must be the
# listing's.  Exit status 77 (skipped) when cdrdao is not installed.
# MAVO_WRAPPER, when set, is put in front of the tool's command.
set -u
mavo=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
listing=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
name=$(basename "$listing")
base=${name%????}

readonly SKIPPED=77
readonly SECTOR_BYTES=2352
readonly WAV_HEADER_BYTES=44
readonly SECTORS_PER_SECOND=75
readonly SECTORS_PER_MINUTE=4500

if ! command -v cdrdao >/dev/null 2>&1; then
  echo "skipped: no cdrdao"
  exit "$SKIPPED"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mavo-cue-reader.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A decimal field with leading zeros and an optional minus sign.
decimal() {
  local text=$1 sign=1
  if [ "${text:0:1}" = "-" ]; then sign=-1; text=${text:1}; fi
  [[ $text =~ ^[0-9]+$ ]] || { echo "not a number: $1" >&2; return 1; }
  echo $((sign * 10#$text))
}

# The low byte of a number, then le16 and le32: two and four bytes,
# little-endian.
byte() { printf %b "\\x$(printf %02x $(($1 & 255)))"; }
le16() { byte "$1"; byte $(($1 >> 8)); }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16)); }

# make_wav FILE DATA_BYTES: canonical RIFF WAVE, PCM, 44.1 kHz, 16-bit stereo.
make_wav() {
  local rate=44100 channels=2 bits=16
  local align=$((channels * bits / 8))
  {
    printf RIFF; le32 $((WAV_HEADER_BYTES - 8 + $2)); printf WAVE
    printf 'fmt '; le32 16; le16 1; le16 "$channels"; le32 "$rate"
    le32 $((rate * align)); le16 "$align"; le16 "$bits"
    printf data; le32 "$2"
  } > "$1"
  truncate -s $((WAV_HEADER_BYTES + $2)) "$1"
}

# The listing, read by its columns: track number, type character, sector.
want_lba=()
want_mode=()
want_leadout=""
seen_header=0
while IFS= read -r line || [ -n "$line" ]; do
  line=${line//$'\r'/}
  if [ "${line:0:8}" = "Trk  Typ" ]; then seen_header=1; continue; fi
  [ "$seen_header" = 1 ] || continue
  if [[ ${line:0:1} =~ [0-9] ]]; then
    case ${line:9:1} in
      o) mode=AUDIO ;;
      1) mode=MODE1_RAW ;;
      2) mode=MODE2_RAW ;;
      *) mode="?" ;;
    esac
    want_mode+=("$mode")
    want_lba+=("$(decimal "${line:25:6}")")
  elif [ "${line:0:8}" = "Leadout:" ]; then
    want_leadout=$(decimal "${line:23:6}")
  fi
done < "$listing"
if [ "${#want_lba[@]}" = 0 ] || [ -z "$want_leadout" ]; then
  echo "FAIL: $name: no tracks or no lead-out in the listing"
  exit 1
fi

cp "$listing" "$scratch/"
# shellcheck disable=SC2086
(cd "$scratch" && timeout 20 ${MAVO_WRAPPER:-} "$mavo" "$name" </dev/null >/dev/null 2>&1)
status=$?
[ "$status" = 0 ] || { echo "FAIL: the tool ended with status $status"; exit 1; }
for output in "$base.CUE" "$base.BAT"; do
  [ -f "$scratch/$output" ] || { echo "FAIL: no $output written"; exit 1; }
done

# The images, as the clip batch cuts them.
images=0
while read -r command image option start end rest; do
  [ "$command" = KESTAL ] || continue
  images=$((images + 1))
  if ! [[ $start =~ ^/START= && $end =~ ^/END= && -z $rest ]]; then
    fail "batch line not understood: $command $image $option $start $end $rest"
    continue
  fi
  if ! first=$(decimal "${start#/START=}") || ! last=$(decimal "${end#/END=}"); then
    fail "batch line not understood: $image $start $end"
    continue
  fi
  sectors=$((last - first + 1))
  [ "$sectors" -gt 0 ] || { fail "$image: $sectors sectors"; continue; }
  case $image in
    *.RAW) truncate -s $((sectors * SECTOR_BYTES)) "$scratch/$image" ;;
    *.WAV) make_wav "$scratch/$image" $((sectors * SECTOR_BYTES)) ;;
    *) fail "$image: an image of unknown kind" ;;
  esac
done < <(tr -d '\r' < "$scratch/$base.BAT")
[ "$images" -gt 0 ] || fail "no KESTAL line in $base.BAT"

(cd "$scratch" && cdrdao show-toc "$base.CUE" >toc.out 2>toc.err)
status=$?
[ "$status" = 0 ] || fail "cdrdao show-toc ended with status $status"
if grep -v -e '^Cdrdao version' -e '^[[:space:]]*$' "$scratch/toc.err" >"$scratch/complaints"; then
  fail "cdrdao complained:"
  cat "$scratch/complaints"
fi

# cdrdao's placing: the mode, the START and the END of each track.
got_lba=()
got_mode=()
got_end=""
msf_lba_re='([0-9]+):([0-9]{2}):([0-9]{2})\( *(-?[0-9]+)\)'
while IFS= read -r line; do
  if [[ $line =~ ^TRACK\ +[0-9]+\ +Mode\ ([A-Z0-9_]+) ]]; then
    got_mode+=("${BASH_REMATCH[1]}")
  elif [[ $line =~ ^\ +(START|END\*?)\ +$msf_lba_re ]]; then
    what=${BASH_REMATCH[1]}
    lba=${BASH_REMATCH[5]}
    # The time and the sector number must say the same.
    msf=$((10#${BASH_REMATCH[2]} * SECTORS_PER_MINUTE + 10#${BASH_REMATCH[3]} * SECTORS_PER_SECOND
           + 10#${BASH_REMATCH[4]}))
    [ "$msf" = "$lba" ] || fail "cdrdao line not understood: $line"
    if [ "$what" = START ]; then got_lba+=("$lba"); else got_end=$lba; fi
  fi
done < "$scratch/toc.out"

if [ "${#got_lba[@]}" != "${#want_lba[@]}" ] || [ "${#got_mode[@]}" != "${#want_lba[@]}" ]; then
  fail "cdrdao read ${#got_lba[@]} track starts and ${#got_mode[@]} modes, the listing has ${#want_lba[@]} tracks"
fi
for i in "${!want_lba[@]}"; do
  track=$(printf %02d $((i + 1)))
  got=${got_lba[$i]:-none}
  [ "$got" = "${want_lba[$i]}" ] ||
    fail "track $track starts at $got, the listing says ${want_lba[$i]}"
  [ "${got_mode[$i]:-none}" = "${want_mode[$i]}" ] ||
    fail "track $track has mode ${got_mode[$i]:-none}, the listing says ${want_mode[$i]}"
done
[ "$got_end" = "$want_leadout" ] ||
  fail "the lead-out is at ${got_end:-none}, the listing says $want_leadout"

if [ "$failures" -gt 0 ]; then
  echo "--- $base.CUE"; tr -d '\r' < "$scratch/$base.CUE"
  echo "--- $base.BAT"; tr -d '\r' < "$scratch/$base.BAT"
  echo "--- cdrdao show-toc"; cat "$scratch/toc.out"
  echo "$name: $failures fault(s)"
  exit 1
fi
echo "$name: cdrdao places ${#want_lba[@]} track(s) and the lead-out at $want_leadout as listed"
exit 0
