#!/usr/bin/env bash
# Runs a test on a virtual X display of its own. Xvfb picks a free display number itself
# (-displayfd), so runs side by side, from other build folders too, never race for one; the
# server ends with the test. The screen is larger than the window so that it can grow, unless
# KR71_XVFB_SCREEN names another (WIDTHxHEIGHTxDEPTH), as a panel PC's small display.
# The server runs in a session of its own: a Ctrl-C in the terminal reaches the program, which
# shuts down in order on its display, and not the server, which would cut the program short.
set -u
dir=$(mktemp -d)
setsid Xvfb -displayfd 3 -screen 0 "${KR71_XVFB_SCREEN:-1920x1200x24}" -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$dir"' EXIT

# The number is written once the server accepts clients.
for _ in $(seq 300); do
    grep -qx '[0-9][0-9]*' "$dir/display" 2>/dev/null && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
done
display=$(grep -x '[0-9][0-9]*' "$dir/display" 2>/dev/null)
if [ -z "$display" ]; then
    echo "on_xvfb.sh: Xvfb gave no display within 30 s; its output:" >&2
    cat "$dir/log" >&2
    exit 1
fi
DISPLAY=":$display" "$@"
