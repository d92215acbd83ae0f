#!/usr/bin/env bash
# Builds the plug-in and the stand-in host, then runs the host's default
# session: what a host receives from the plug-in, one line per event. It
# installs only what the native build needs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --native >&2
cmake --preset default >&2
cmake --build --preset default -j "$(nproc)" --target tskelvar tskelvar-host >&2
exec build/default/bin/tskelvar-host "$@"
