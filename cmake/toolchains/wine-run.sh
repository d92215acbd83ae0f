#!/usr/bin/env bash
# Runs a Windows program under Wine as the tests expect Windows to be: Wine
# silent, an English locale (ANSI code page 1252) from LANG with no LC_*
# variable overriding it, and the Mono and Gecko installers skipped.
#
# One Wine server serves each prefix while programs keep coming, and stays
# for an idle minute after the last one. Left to itself the server exits
# three seconds after its last program, and the next program then boots the
# prefix's Windows again (services, desktop) while other tests start beside
# it; a program started in that window, or as the server exits, can fail
# before it runs ("recvmsg: Connection reset by peer"). So the server is
# started here, and the prefix is made or booted before any program runs,
# once, however many tests start at the same time. `wineserver -k` with the
# same WINEPREFIX stops it early.
#
# Usage: wine-run.sh WINEARCH WINEPREFIX PROGRAM [ARGUMENT...]
set -euo pipefail

export WINEARCH=$1 WINEPREFIX=$2
shift 2
# Wine's debugger stays off: started on an unhandled exception, it now and
# then ends the program with status 0, so that a test that crashed passed.
export WINEDEBUG=-all LANG=en_US.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
for variable in $(compgen -e); do
  [[ $variable == LC_* ]] && unset "$variable"
done

mkdir -p "$WINEPREFIX"
(
  flock 9
  # Status 0: a new server; 2: one runs already. Neither the server nor
  # what the boot starts may inherit the lock, or they would hold it.
  status=0
  wineserver -p60 9>&- </dev/null >/dev/null 2>&1 || status=$?
  case $status in
    0) wineboot --init 9>&- </dev/null >/dev/null 2>&1 ;;
    2) ;;
    *) echo "wine-run.sh: wineserver failed with status $status" >&2; exit 1 ;;
  esac
) 9>"$WINEPREFIX.lock"

# A 64-bit program goes to the 64-bit loader itself. Given to `wine`, the
# 32-bit loader, it is started through start.exe, whose process creation
# now and then fails under load ("ShellExecuteEx failed: Internal error").
loader=wine
if [ "$WINEARCH" = win64 ]; then
  loader=$(command -v wine64 || echo /usr/lib/wine/wine64)
  [ -x "$loader" ] || loader=wine
fi
exec "$loader" "$@"
