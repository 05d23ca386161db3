#!/bin/sh
# Runs a command on an X display of its own: a new Xvfb, stopped when the
# command ends, whose exit status this returns. The server picks a free
# display number itself (-displayfd), so runs side by side, in this tree or
# another, never take the same one, and says the number only once it accepts
# connections. Without a window manager every window that appears takes the
# keyboard focus, so a program that sends input needs a display no other
# test opens windows on.
#   tests/support/xvfb_display.sh command [args...]
[ $# -gt 0 ] || { echo "usage: $0 command [args...]" >&2; exit 2; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb-display.XXXXXX") || exit 1
pid=""
stop() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    [ -n "$dir" ] && rm -rf "$dir"
}
trap stop EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

mkfifo "$dir/number"
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 3>"$dir/number" >"$dir/log" 2>&1 &
pid=$!
# The fifo closes without a number when the server fails to start.
read -r number <"$dir/number" || number=""
if [ -z "$number" ]; then
    echo "$0: Xvfb did not start:" >&2
    cat "$dir/log" >&2
    exit 1
fi
# Gone at once, so that a run killed outright leaves nothing behind but the
# server, which the killer's process-tree kill (ctest's) takes too.
rm -rf "$dir"
dir=""
DISPLAY=":$number" "$@"
