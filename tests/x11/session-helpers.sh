# Sourced by the X server tests, after they set `work` (their folder) and
# `pids` (what they start, oldest first).

# Ends what the test started, newest first (the program, the window manager,
# then the server), and removes its folder, however the test ends.
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# poll SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds or the
# bound passes.
poll() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
