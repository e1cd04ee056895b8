# The local services scripts/run starts for the program, as functions (sourced, bash):
# start_local_services starts each one that is not running and not replaced by a setting, and
# exports the program's settings for it; stop_local_services stops the ones started here.
# Run from the repository root.

# The program's identifier, from config/app.json (the one place for it).
app_identifier() {
  sed -n 's/^ *"identifier": *"\([^"]*\)".*/\1/p' config/app.json
}

# The local relay's address and port: the default of OV_VOICE_RELAY_URL in CMakeLists.txt.
local_relay_url() {
  sed -n 's/^set(OV_VOICE_RELAY_URL "\(ws:\/\/127\.0\.0\.1:[0-9]*\/[^"]*\)".*/\1/p' CMakeLists.txt
}
local_relay_port() {
  local_relay_url | sed -n 's/^ws:\/\/127\.0\.0\.1:\([0-9]*\)\/.*/\1/p'
}

# The services' logs: the XDG state folder.
local_services_log_dir() {
  local state_home="${XDG_STATE_HOME:-}"
  [[ "$state_home" == /* ]] || state_home="$HOME/.local/state"
  echo "$state_home/$(app_identifier)"
}

started=() # process ids of the services started here
stop_local_services() {
  local pid
  for pid in "${started[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
}

# start_service NAME LOG READY-CHECK... -- COMMAND...
# Starts COMMAND in the background with its output appended to LOG (the previous one kept as
# LOG.1 once it passes 1 MiB) and waits until READY-CHECK succeeds (it carries its own deadline).
start_service() {
  local name=$1 log=$2
  shift 2
  local check=()
  while [ "$1" != "--" ]; do check+=("$1"); shift; done
  shift
  mkdir -p -m 700 "$(dirname "$log")"
  if [ -f "$log" ] && [ "$(stat -c %s "$log")" -gt 1048576 ]; then mv -f "$log" "$log.1"; fi
  "$@" >>"$log" 2>&1 &
  local pid=$!
  started+=("$pid")
  if ! "${check[@]}"; then
    echo "The local $name did not start. Its log: $log" >&2
    tail -n 5 "$log" >&2 || true
    exit 1
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    # another start got there first and that one answers: use it, and leave it running
    unset 'started[-1]'
  fi
  echo "Started the local $name (log: $log)."
}

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# True when our relay answers on the port: it names itself in its Server header.
relay_answers() {
  timeout 2 bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1" && printf "GET / HTTP/1.0\r\n\r\n" >&3 && grep -qi "^server: orlavoce-relay" <&3' _ "$1" 2>/dev/null
}

# wait_relay PORT SECONDS: until our relay answers on the port, at most SECONDS.
wait_relay() {
  local deadline=$((SECONDS + $2))
  until relay_answers "$1"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# Starts what is not running yet and exports the program's settings for it (KV_API_BASE).
start_local_services() {
  local log_dir account_url probe
  log_dir="$(local_services_log_dir)"

  # Account service.
  if [ -n "${KV_API_BASE:-}" ]; then
    echo "Using the account service at $KV_API_BASE."
  else
    # The port is written once, as the service's default (services/account/server.js).
    account_url="http://127.0.0.1:$(node --input-type=module -e \
      "import { DEFAULT_PORT } from './services/account/server.js'; console.log(DEFAULT_PORT);")"
    probe=0
    node services/account/probe.js "$account_url" || probe=$?
    case $probe in
      0) echo "Using the local account service already running at $account_url." ;;
      3)
        echo "Something other than Orlavoce's account service answers at $account_url." \
          "Stop it, or set KV_API_BASE to the account service to use." >&2
        exit 1
        ;;
      *)
        start_service "account service" "$log_dir/account-service.log" \
          node services/account/probe.js "$account_url" --wait 10000 -- \
          node services/account/main.js
        ;;
    esac
    export KV_API_BASE="$account_url"
  fi

  # Voice relay, unless the program was built for another one.
  local relay_url local_url relay_port
  relay_url="$(sed -n 's/^OV_VOICE_RELAY_URL:[A-Z]*=//p' build/CMakeCache.txt 2>/dev/null)"
  local_url="$(local_relay_url)"
  relay_port="$(local_relay_port)"
  if [ -n "$relay_url" ] && [ "$relay_url" != "$local_url" ]; then
    echo "Using the voice relay at $relay_url."
  elif relay_answers "$relay_port"; then
    echo "Using the local voice relay already running at $local_url."
  elif port_open "$relay_port"; then
    echo "Something other than Orlavoce's voice relay listens on 127.0.0.1:$relay_port; voice following" \
      "will not work until it is stopped." >&2
  else
    start_service "voice relay" "$log_dir/voice-relay.log" wait_relay "$relay_port" 10 -- \
      build/orlavoce-relay --port "$relay_port"
  fi
}
