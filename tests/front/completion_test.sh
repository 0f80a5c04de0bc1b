#!/usr/bin/env bash
# The bash completion, sourced as bash-completion would: each case is the
# words typed so far and what must be offered for the last one.
set -u
completion=$1
source "$completion" || exit 1
failures=0

offers() {
  local want=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _VellQor
  local got=" ${COMPREPLY[*]} "
  if [[ $got != *" $want "* ]]; then
    echo "FAIL: '${COMP_WORDS[*]}' offers [${COMPREPLY[*]}], not $want"
    failures=$((failures + 1))
  fi
}

offers rename VellQor ren
offers scand VellQor rename scan
offers --dry-run VellQor rename --dr
offers --threads= VellQor --thr
offers --verify VellQor list --ver
offers 4 VellQor scand --threads=4
# A file name after an option that takes one; the typed line as bash has it.
work=$(mktemp -d)
touch "$work/extra.dat"
COMP_LINE="VellQor --demo=$work/ex"
COMP_POINT=${#COMP_LINE}
offers "$work/extra.dat" VellQor --demo "=" "$work/ex"
unset COMP_LINE COMP_POINT
rm -rf "$work"
exit $((failures > 0))
