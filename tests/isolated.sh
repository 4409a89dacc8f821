#!/bin/sh
# Runs a test in a network namespace of its own where the system allows one, so that the
# services' fixed ports (8080, 9001) never meet another program holding them. Elsewhere the
# test runs as it is, and its fixture says so in one line when a port is taken.
# Root gets the namespace without a user namespace of its own: inside one, the PLC simulator
# could not take its real-time priority, and a loaded machine would make its answers late.
for how in -n -rn; do
    if command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1 \
       && unshare $how sh -c 'ip link set lo up' 2>/dev/null; then
        exec unshare $how sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
    fi
done
exec "$@"
