#!/usr/bin/env bash
# Runs a Windows program under Wine as the tests expect Windows to be: Wine
# silent, an English locale (ANSI code page 1252) from LANG with no LC_*
# variable overriding it, and the Mono and Gecko installers skipped. The
# prefix is made on first use, once, however many tests start at the same time.
#
# Usage: wine-run.sh WINEARCH WINEPREFIX PROGRAM [ARGUMENT...]
set -euo pipefail

export WINEARCH=$1 WINEPREFIX=$2
shift 2
export WINEDEBUG=-all LANG=en_US.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="
for variable in $(compgen -e); do
  [[ $variable == LC_* ]] && unset "$variable"
done

if [ ! -f "$WINEPREFIX/.tskelvar-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.tskelvar-ready" ]; then
      wineboot --init >/dev/null 2>&1
      wineserver --wait
      touch "$WINEPREFIX/.tskelvar-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

exec wine "$@"
