#!/usr/bin/env bash
# with_display.sh PROGRAM [ARGS...]: runs PROGRAM under a virtual X server of
# its own and ends the server with it; the exit status is PROGRAM's.  The
# server picks a free display itself and reports it (-displayfd), so any
# number of these run side by side without racing for a display number.
set -u
if [ $# -eq 0 ]; then
    echo "usage: with_display.sh PROGRAM [ARGS...]" >&2
    exit 2
fi

dir="$(mktemp -d "${TMPDIR:-/tmp}/kestro-display.XXXXXX")" || exit 1
xpid=
cpid=
clean_up() {
    [ -n "$cpid" ] && kill "$cpid" 2>/dev/null
    if [ -n "$xpid" ]; then
        kill "$xpid" 2>/dev/null
        wait "$xpid" 2>/dev/null
    fi
    rm -rf "$dir"
}
trap clean_up EXIT
trap 'exit 143' TERM
trap 'exit 129' HUP
trap 'exit 130' INT

# The same screen as xvfb-run's default; local connections only.  Without
# -noreset the server resets whenever its last client leaves, and a program
# that connects again at that moment (the next death test's child) fails.
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" >"$dir/log" 2>&1 &
xpid=$!
display=
read -r -t 60 display <"$dir/display"
case "$display" in
    ''|*[!0-9]*)
        echo "with_display.sh: the virtual X server did not start:" >&2
        cat "$dir/log" >&2
        exit 1
        ;;
esac

DISPLAY=":$display" "$@" &
cpid=$!
wait "$cpid"
rc=$?
cpid=
exit "$rc"
