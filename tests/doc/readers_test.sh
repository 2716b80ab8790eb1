#!/usr/bin/env bash
# The manual's "PROGRAMS THAT READ THE CUE SHEET" and the page's list of
# them say the same, word for word: the section's opening paragraph is the
# page's paragraph under its heading, and each tagged paragraph (.TP, its
# tag the program) is an item of the page's list (<strong>PROGRAM:</strong>
# and the same sentences, the first letter in lower case).
#
#   readers_test.sh MANUAL PAGE
set -u
manual=$1 page=$2
{ [ -f "$manual" ] && [ -f "$page" ]; } || { echo "FAIL: no $manual or no $page"; exit 1; }

# One entry a line: TITLE, a tab, the text ("-" for the opening paragraph).
from_manual() {
  perl -ne '
    sub words { my $l = shift; $l =~ s/\\-/-/g;
      if ($l =~ s/^\.(B|I)\s+//) { $l =~ s/"//g }  # one font: the words as they are
      elsif ($l =~ s/^\.(BR|RB|IR|RI|BI|IB)\s+//) {  # alternating fonts: the words joined
        my @w = $l =~ /"([^"]*)"|(\S+)/g; $l = join "", grep { defined } @w }
      return $l }
    if (/^\.SH PROGRAMS THAT READ THE CUE SHEET/) { $in = 1; $title = "-"; next }
    next unless $in;
    last if /^\.SH/;
    chomp;
    if (/^\.TP/) { push @out, [$title, $text] if $text ne ""; $title = undef; $text = ""; next }
    if (!defined $title) { $title = words($_); next }
    $text .= " " . words($_);
    END { push @out, [$title, $text] if $in;
      for (@out) { my ($t, $x) = @$_; $x =~ s/\s+/ /g; $x =~ s/^ //; $x = lcfirst $x; print "$t\t$x\n" } }
  ' "$manual"
}

from_page() {
  perl -0777 -ne '
    sub text { my $h = shift; $h =~ s/<[^>]*>//g; $h =~ s/&lt;/</g; $h =~ s/&gt;/>/g;
      $h =~ s/&amp;/&/g; $h =~ s/\s+/ /g; $h =~ s/^ | $//g; return $h }
    /<h3 id="readers-heading">.*?<p>(.*?)<\/p>\s*<ul id="readers">(.*?)<\/ul>/s or exit 1;
    my ($intro, $list) = ($1, $2);
    print "-\t", lcfirst text($intro), "\n";
    while ($list =~ /<li>\s*<strong>(.*?)<\/strong>(.*?)<\/li>/gs) {
      my ($t, $x) = (text($1), text($2));
      $t =~ s/:$//; $x = lcfirst $x;
      print "$t\t$x\n" }
  ' "$page"
}

want=$(from_manual) got=$(from_page) || { echo "FAIL: no list of readers (ul#readers) in $page"; exit 1; }
[ "$(wc -l <<< "$want")" -ge 3 ] || { echo "FAIL: no PROGRAMS THAT READ THE CUE SHEET in $manual"; exit 1; }
if [ "$want" != "$got" ]; then
  echo "FAIL: the page's list of readers is not the manual's (< manual, > page)"
  diff <(echo "$want") <(echo "$got")
  exit 1
fi
echo "readers: the manual and the page agree on the opening and $(($(wc -l <<< "$want") - 1)) entries"
