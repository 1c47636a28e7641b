# The whole program on this machine, shared by tests/e2e/run and scripts/run (sourced, bash):
# the demo build, a display, the stand-in service in demo mode, the browser bridge, and Lirelle.exe
# under Wine with the stand-in web runtime in bridge mode beside it. Every process started here is
# ended by e2e_stop, which the callers run on exit.
# In: ROOT, E2E_WORK (a scratch folder), E2E_ARTIFACTS, E2E_HEADLESS (1 or empty), and optionally
# E2E_APPDATA_NAME (the settings folder's name in the prefix), E2E_RATE (the reading speed of a new
# settings folder), E2E_FRESH (1: a new settings folder), E2E_JOBS, E2E_MICROPHONE (a WAV file that
# the browser's microphone plays, in a session without the bridge's own roads).
SERVICE_PORT=47311   # the demo build's service address (CMakePresets.json, preset demo)
E2E_PIDS=()
E2E_XVFB=""
E2E_HOLD_FD=""
E2E_PROGRAM=""
E2E_SERVER_STARTED=""

e2e_log() { echo "e2e: $*" >&2; }

# Bounded wait for a condition (a command), polled every 0.1 s.
e2e_wait() {
  local seconds=$1; shift
  local i
  for ((i = 0; i < seconds * 10; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}

e2e_build() {
  cmake --preset demo >/dev/null &&
    cmake --build --preset demo -j "${E2E_JOBS:-8}" --target Lirelle fake_webview2_loader drop_drag_helper e2e_helper \
      tar_standin mapi_standin >/dev/null
}

e2e_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  local display_file="$E2E_WORK/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  E2E_XVFB=$!
  e2e_wait 10 test -s "$display_file" || return 1
  export DISPLAY=":$(head -n 1 "$display_file")"
}

windows_path() { echo "Z:${1//\//\\}"; }

# Everything but the program: a display, the service, the bridge, the Wine server, a settings folder.
e2e_start() {
  local prefix user_dir
  mkdir -p "$E2E_ARTIFACTS"
  e2e_display || { e2e_log "no display"; return 1; }

  python3 "$ROOT/tests/stand-ins/service/service.py" --demo --port "$SERVICE_PORT" --port-file "$E2E_WORK/service.port" \
    --idle-seconds 600 --lifetime-seconds 1800 >"$E2E_WORK/service.out" 2>&1 &
  E2E_PIDS+=($!)
  e2e_wait 20 test -s "$E2E_WORK/service.port" || { e2e_log "the stand-in service did not start"; cat "$E2E_WORK/service.out" >&2; return 1; }

  local headless=()
  [ -n "${E2E_HEADLESS:-}" ] && headless=(--headless)
  [ -n "${E2E_MICROPHONE:-}" ] && headless+=(--microphone "$E2E_MICROPHONE" --no-roads)
  node "$ROOT/tests/e2e/bridge.js" --port 0 --ready "$E2E_WORK/bridge.ready" --journal "$E2E_WORK/journal.jsonl" \
    --artifacts "$E2E_ARTIFACTS" "${headless[@]}" >"$E2E_WORK/bridge.out" 2>&1 &
  E2E_PIDS+=($!)
  e2e_wait 60 test -s "$E2E_WORK/bridge.ready" || { e2e_log "the browser bridge did not start"; cat "$E2E_WORK/bridge.out" >&2; return 1; }
  E2E_BRIDGE_PORT=$(cut -d' ' -f1 "$E2E_WORK/bridge.ready")

  prefix=$("$ROOT/scripts/wine" --prefix)
  # A persistent Wine server for the session, stopped at the end only when it was not running before.
  local server
  server=$(printf 'server-%x-%x' $(stat -c '%d %i' "$prefix"))
  if ! compgen -G "/tmp/.wine-$(id -u)/$server/socket" >/dev/null && ! compgen -G "/tmp/wine-*/$server/socket" >/dev/null; then
    # Not holding the turn of the runs (descriptor 8): the server may outlive this session.
    "$ROOT/scripts/wine" --server-start 8>&-
    E2E_SERVER_STARTED=1
  fi

  # Wine has no tar.exe: the stand-in takes its place in the System folder, for the support report.
  cp "$ROOT/build/demo/stand-ins/tar.exe" "$prefix/drive_c/windows/system32/tar.exe" || { e2e_log "tar.exe could not be put in the prefix"; return 1; }

  # The program's own settings folder: set-up done, so that a drop is read at once.
  user_dir=$(ls -d "$prefix"/drive_c/users/*/ | grep -v /Public/ | head -n 1)
  E2E_APPDATA="${user_dir}${E2E_APPDATA_NAME:-lirelle-e2e}"
  [ -n "${E2E_FRESH:-}" ] && rm -rf "$E2E_APPDATA"
  mkdir -p "$E2E_APPDATA/Lirelle"
  [ -f "$E2E_APPDATA/Lirelle/settings.json" ] || printf '{\n  "onboarded": true,\n  "rate": %s\n}\n' "${E2E_RATE:-2}" >"$E2E_APPDATA/Lirelle/settings.json"
}

# The program's reader window alone against the bridge (see e2e_helper probe).
e2e_probe() {
  LIRELLE_WEBVIEW2_BRIDGE="$E2E_BRIDGE_PORT" "$ROOT/scripts/wine" "$ROOT/build/demo/e2e_helper.exe" probe 60
}

# Lirelle.exe, under the test programs' turn, with the settings folder made by e2e_start.
e2e_start_program() {
  mkfifo "$E2E_WORK/hold"
  MISTRAL_API_KEY="${MISTRAL_API_KEY:-demo-key-0000}" LIRELLE_WEBVIEW2_BRIDGE="$E2E_BRIDGE_PORT" \
    "$ROOT/scripts/wine" "$ROOT/build/demo/e2e_helper.exe" run "$(windows_path "$E2E_APPDATA")" \
    "$(windows_path "$ROOT/build/demo/Lirelle.exe")" <"$E2E_WORK/hold" >"$E2E_WORK/program.out" 2>&1 &
  E2E_PROGRAM=$!
  exec {E2E_HOLD_FD}>"$E2E_WORK/hold"
}

e2e_journal_has() { grep -qF -- "$1" "$E2E_WORK/journal.jsonl" 2>/dev/null; }

e2e_logs() { find "$E2E_APPDATA/Lirelle/logs" -name '*.log' -print0 2>/dev/null | xargs -0 -r cat; }

# Drags PATH from a second Windows process onto the bubble, as a file manager does.
e2e_drop() {
  local where
  where=$("$ROOT/scripts/wine" "$ROOT/build/demo/e2e_helper.exe" bubble 60 | tr -d '\r') || { e2e_log "no bubble"; return 1; }
  # shellcheck disable=SC2086
  "$ROOT/scripts/wine" "$ROOT/build/demo/drop_drag_helper.exe" $where "$(windows_path "$1")"
}

e2e_stop() {
  local pid i
  # Closing the helper's input ends Lirelle.exe and the helper.
  if [ -n "$E2E_HOLD_FD" ]; then exec {E2E_HOLD_FD}>&-; E2E_HOLD_FD=""; fi
  if [ -n "$E2E_PROGRAM" ]; then
    for ((i = 0; i < 100; i++)); do kill -0 "$E2E_PROGRAM" 2>/dev/null || break; sleep 0.1; done
    E2E_PIDS+=("$E2E_PROGRAM")
    E2E_PROGRAM=""
  fi
  for pid in "${E2E_PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${E2E_PIDS[@]}"; do
    for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  E2E_PIDS=()
  [ -n "$E2E_SERVER_STARTED" ] && "$ROOT/scripts/wine" --server-stop >/dev/null 2>&1
  # The display was this session's own: the next session makes a new one.
  [ -n "$E2E_XVFB" ] && { kill "$E2E_XVFB" 2>/dev/null; unset DISPLAY; }
  E2E_SERVER_STARTED=""
  E2E_XVFB=""
  true
}
