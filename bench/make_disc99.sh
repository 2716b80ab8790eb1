#!/usr/bin/env bash
# Writes the benchmark disc twice: DISC99.TOC, the track listing the tool
# reads (DOS text), and disc99.cdrdao.toc, the same disc as a cdrdao TOC for
# cueconvert.  A data track, then 98 audio tracks of varied lengths.
#
#   make_disc99.sh [DIR]      (default: the folder of this script)
set -euo pipefail
dir=${1:-$(dirname "$0")}
awk -v listing="$dir/DISC99.TOC" -v toc="$dir/disc99.cdrdao.toc" '
function msf(s) { return sprintf("%02d:%02d:%02d", int(s / 4500), int(s / 75) % 60, s % 75) }
BEGIN {
  crlf = "\r\n"
  printf "Table of contents, disc-at-once%sDrive E:  session 1 of 1%s%s", crlf, crlf, crlf > listing
  printf "Trk  Typ     MM:SS:FF       LBA%s", crlf > listing
  print "CD_ROM\n" > toc
  lba = 0
  for (t = 1; t <= 99; t++) {
    len = t == 1 ? 30000 : 2800 + (t * 7919) % 1400
    start[t] = lba; size[t] = len; lba += len
  }
  leadout = lba
  audio_at = 0
  for (t = 1; t <= 99; t++) {
    printf "%02d   %s   %s    %06d%s", t, t == 1 ? "Mode1" : "Audio", msf(start[t] + 150), start[t], crlf > listing
    printf "// Track %d\n", t > toc
    if (t == 1) {
      printf "TRACK MODE1_RAW\nFILE \"LOPAX01.RAW\" 0 %s\n\n", msf(size[t] - 150) > toc
    } else {
      # The audio image starts at the pregap of track 2; every audio track
      # has a two-second pregap at the end of the track before it.
      printf "TRACK AUDIO\nFILE \"LOPAX02.WAV\" %s %s\nSTART 00:02:00\n\n", msf(audio_at), msf(size[t] + (t == 99 ? 150 : 0)) > toc
      audio_at += size[t]
    }
  }
  printf "Leadout: %s      %06d%s", msf(leadout + 150), leadout, crlf > listing
}'
