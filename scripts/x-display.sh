# shellcheck shell=bash
# Sourced by the scripts that open windows: without an X display, a private Xvfb serves the run and
# is stopped at the end (its screen is QUILLMERE_XVFB_SCREEN, 1920x1080x24 by default). A bare Xvfb
# lacks the window-manager atoms that the framework only looks up and never creates, and a window
# made without them is refused; interning them once is enough, as long as the server does not reset
# when its last client leaves (-noreset).
start_display() {
  local display_file
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${QUILLMERE_XVFB_SCREEN:-1920x1080x24}" -nolisten tcp -noreset 3>"$display_file" 2>/dev/null &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT

  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done

  export DISPLAY=":$(head -n 1 "$display_file")"
  rm -f "$display_file"

  local atom
  for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW WM_CHANGE_STATE WM_STATE \
              _NET_WM_PING _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_COMBO \
              _NET_WM_STATE _NET_WM_STATE_HIDDEN _NET_WM_STATE_FULLSCREEN _NET_WM_STATE_SKIP_TASKBAR \
              _NET_WM_STATE_ABOVE _NET_WM_ALLOWED_ACTIONS _NET_WM_ACTION_RESIZE _NET_WM_ACTION_FULLSCREEN \
              _NET_WM_ACTION_MINIMIZE _NET_WM_ACTION_CLOSE _NET_FRAME_EXTENTS _NET_WORKAREA \
              _MOTIF_WM_HINTS _KDE_NET_WM_WINDOW_TYPE_OVERRIDE KWM_WIN_DECORATION _WIN_HINTS; do
    xprop -root -f "$atom" 8s -set "$atom" 1 && xprop -root -remove "$atom"
  done
}

if [ -z "${DISPLAY:-}" ]; then
  start_display
fi
