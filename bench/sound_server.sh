#!/usr/bin/env bash
# Sound as a person hears it: the intro in a 640x400 window under Xvfb,
# its sound through a real sound server with a null sink (a machine without
# a sound card), on two cores that a load keeps busy. Prints the audio
# figures of the run's report: underruns (callbacks that found too few
# samples), the latency (a sample's age when the device takes it, plus the
# device buffer ahead of it), samples left out, and the rate at which the
# device took samples (48,000 a second when it keeps time).
#
#   bash bench/sound_server.sh [BUILD_DIR]        (default: build)
#
# SERVER=pipewire (default) or pulseaudio; RUN_SECONDS=60; CORES=0,1 (the
# cores the server, the intro and the load share; empty: all); LOAD=2 (busy
# loops on those cores). The server runs in a private runtime folder (with
# its own session bus for PipeWire's session manager) and is ended with the
# script; nothing of the user's own sound setup is used or changed.
set -euo pipefail
build=${1:-build}
exe="$build/intro"
[ -x "$exe" ] || { echo "no $exe: build first" >&2; exit 1; }
server=${SERVER:-pipewire}
run_seconds=${RUN_SECONDS:-60}
cores=${CORES-0,1}
load=${LOAD:-2}
for tool in Xvfb python3 $([ "$server" = pipewire ] && echo pipewire wireplumber dbus-daemon || echo pulseaudio); do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work/run" HOME="$work/home"
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$HOME"

source "$(dirname "$0")/xvfb.sh"
start_xvfb
pids+=("$xvfb_pid")

case "$server" in
  pipewire)
    # A null sink that drives the graph at 48 kHz; the session manager
    # links the intro's stream to it and needs a session bus.
    mkdir -p "$HOME/.config/pipewire/pipewire.conf.d"
    cat > "$HOME/.config/pipewire/pipewire.conf.d/null-sink.conf" <<'EOF'
context.objects = [
  { factory = adapter
    args = {
      factory.name = support.null-audio-sink
      node.name = "null"
      media.class = "Audio/Sink"
      audio.position = [ FL FR ]
      audio.rate = 48000
      object.linger = true
      priority.session = 1000
      node.driver = true
    }
  }
]
EOF
    dbus-daemon --session --fork --address="unix:path=$XDG_RUNTIME_DIR/bus" --print-pid=1 > "$work/dbus.pid"
    pids+=("$(cat "$work/dbus.pid")")
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
    "${pin[@]}" pipewire >"$work/server.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do [ -e "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.1; done
    "${pin[@]}" wireplumber >"$work/session.log" 2>&1 &
    pids+=($!)
    driver=pipewire
    ;;
  pulseaudio)
    # Run as root it warns but works; it never exits on its own here.
    "${pin[@]}" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
      -L "module-null-sink sink_name=null rate=48000" -L module-native-protocol-unix >"$work/server.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do [ -e "$XDG_RUNTIME_DIR/pulse/native" ] && break; sleep 0.1; done
    driver=pulseaudio
    ;;
  *) echo "SERVER is pipewire or pulseaudio" >&2; exit 1 ;;
esac
sleep 2 # the session manager has found the sink

for _ in $(seq "$load"); do
  "${pin[@]}" sh -c 'while :; do :; done' &
  pids+=($!)
done

DISPLAY=$display SDL_AUDIODRIVER=$driver "${pin[@]}" "$exe" --window-size 640x400 --exit-at-end \
  --until "$run_seconds" --report "$work/report.json" >/dev/null 2>"$work/intro.err" || true
if ! python3 - "$work/report.json" "$server" "$run_seconds" "${cores:-all}" "$load" <<'EOF'
import json, sys
report, server, seconds, cores, load = sys.argv[1:]
j = json.load(open(report))
a = j.get("audio")
if not a or not a["callbacks"]:
    sys.exit(1)
rate = a["callbacks"] * a["device_buffer_ms"] * 48 / j["virtual_seconds"]
print(f"{server}, {seconds} s of the intro, cores {cores}, {load} busy loops beside it:")
print(f"  underruns {a['underruns']} of {a['callbacks']} callbacks; latency mean {a['latency_mean_ms']:.1f} ms, "
      f"max {a['latency_max_ms']:.1f} ms (device buffer {a['device_buffer_ms']:.1f} ms); "
      f"samples left out {a['dropped_samples']}; the device took {rate:.0f} samples/s; "
      f"feeding thread {a.get('thread_priority', '?')}")
EOF
then
  echo "the run reported no sound:" >&2
  cat "$work/intro.err" "$work/server.log" >&2
  exit 1
fi
