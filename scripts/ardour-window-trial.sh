#!/bin/bash
# scripts/ardour-window-trial.sh BUNDLE.vst3 OUTDIR
#
# Runs Debian's Ardour 7 under Xvfb with the given VST3 bundle on the master bus,
# opens the plug-in's own window, and tries to resize it (1) through the X server /
# window manager (xdotool windowsize) and (2) by dragging the editor's bottom-right
# corner resizer. Prints the window sizes after every attempt and writes PNGs of the
# plug-in window to OUTDIR.
#
# Env: DISPLAY_NUM (default 95), WM=openbox|none (default openbox),
#      KEEP=1 keeps the scratch folder (HOME, session, logs).
# A trial to look at by hand, not part of the suite: a run takes about 25 s.
set -u
PARLEX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$PARLEX_ROOT/scripts/dependencies.sh"
parlex_ensure_packages "${PARLEX_ARDOUR_TRIAL_PACKAGES[@]}"
BUNDLE=${1:?usage: $0 BUNDLE.vst3 OUTDIR}
OUT=${2:?usage: $0 BUNDLE.vst3 OUTDIR}
DNUM=${DISPLAY_NUM:-95}
WM=${WM:-openbox}
T0=$(date +%s)

BUNDLE=$(readlink -f "$BUNDLE"); mkdir -p "$OUT"; OUT=$(readlink -f "$OUT")
[ -d "$BUNDLE" ] || { echo "no bundle: $BUNDLE" >&2; exit 2; }
BNAME=$(basename "$BUNDLE")
WORK=$(mktemp -d)
export HOME=$WORK/home
mkdir -p "$HOME/.vst3" "$HOME/.config/ardour7"
cp -r --preserve=timestamps "$BUNDLE" "$HOME/.vst3/"
sleep 1  # Ardour ignores a cache file that is not newer than the .so (1 s resolution)

PIDS=()
cleanup() {
    for ((i=${#PIDS[@]}-1; i>=0; i--)); do kill "${PIDS[i]}" 2>/dev/null; done
    sleep 2
    for p in "${PIDS[@]}"; do kill -0 "$p" 2>/dev/null && kill -9 "$p" 2>/dev/null; done
    [ "${KEEP:-0}" = 1 ] && echo "scratch kept: $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT

# --- 1. index the plug-in (Ardour only finds VST3s that are in its cache) -------------
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/$BNAME" \
    > "$OUT/scanner.log" 2>&1 || { echo "scanner failed, see $OUT/scanner.log"; exit 3; }
PLUGNAME=$(grep -o 'Found Plugin: .*' "$OUT/scanner.log" | head -1 | sed 's/Found Plugin: //')
[ -n "$PLUGNAME" ] || { echo "scanner found no plug-in"; exit 3; }

# --- 2. Ardour config: no first-run wizard, dummy backend, autostart engine -------------
touch "$HOME/.config/ardour7/.a7"
cat > "$HOME/.config/ardour7/config" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="2" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="$(date +%s)"><MIDIDevices/></State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF

# --- 3. session with the plug-in on the master bus (headless Lua) ------------------------
SESS=$WORK/sess
cat > "$WORK/mk.lua" <<EOF
s = create_session ("$SESS", "trial", 48000)
assert (s, "create_session failed")
local p = ARDOUR.LuaAPI.new_plugin (Session, "$PLUGNAME", ARDOUR.PluginType.VST3, "")
assert (not p:isnil (), "plugin not found")
assert (Session:master_out ():add_processor_by_index (p, 0, nil, true) == 0, "add failed")
Session:save_state ("", false, false, false, false, false)
close_session ()
EOF
ardour7-lua "$WORK/mk.lua" > "$OUT/lua.log" 2>&1 || { echo "ardour7-lua failed, see $OUT/lua.log"; exit 4; }
# mark the plug-in's window as open, so Ardour shows it when the session loads
python3 - "$SESS/trial.ardour" <<'EOF' || exit 4
import sys, xml.etree.ElementTree as ET
p = sys.argv[1]; t = ET.parse(p); r = t.getroot()
master = [x for x in r.iter('Route') if x.get('name') == 'Master'][0]
proc = [x for x in master.iter('Processor') if x.get('type') == 'vst3'][0]
extra = r.find('Extra') if r.find('Extra') is not None else ET.SubElement(r, 'Extra')
ui = extra.find('UI') if extra.find('UI') is not None else ET.SubElement(extra, 'UI')
ET.SubElement(ui, 'Window', {'name': 'P-%s-%s' % (master.get('id'), proc.get('id')), 'visible': '1',
              'x-off': '60', 'y-off': '40', 'x-size': '-1', 'y-size': '-1', 'custom-ui': '1'})
t.write(p, encoding='UTF-8', xml_declaration=True)
EOF

# --- 4. X server, window manager, Ardour ----------------------------------------------------
[ -e /tmp/.X$DNUM-lock ] && { echo "display :$DNUM is in use"; exit 5; }
Xvfb :$DNUM -screen 0 1920x1200x24 -nolisten tcp > "$OUT/xvfb.log" 2>&1 & PIDS+=($!)
export DISPLAY=:$DNUM
for i in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
if [ "$WM" = openbox ]; then openbox > "$OUT/openbox.log" 2>&1 & PIDS+=($!); sleep 1; fi
# /usr/bin/ardour execs the real binary, so $! is the Ardour process
ardour -n "$SESS/trial.ardour" > "$OUT/ardour.log" 2>&1 &
PIDS+=($!)

P=
for i in $(seq 90); do
    P=$(xdotool search --onlyvisible --name '\[VST3\]' 2>/dev/null | head -1)
    [ -n "$P" ] && break; sleep 1
done
[ -n "$P" ] || { echo "plug-in window never appeared; see $OUT/ardour.log"; import -window root "$OUT/no-window.png"; exit 6; }
sleep 3   # let it paint
echo "plug-in window: $P \"$(xdotool getwindowname $P)\" (after $(( $(date +%s) - T0 )) s)"

# the GtkSocket is the top-level's child placed below Ardour's toolbar; the plug-in's
# (JUCE's) X window is the socket's child
read S J < <(xwininfo -tree -id $P | awk '/^     0x/ && $0 !~ /1x1\+/ {s=$1; getline; getline; print s, $1; exit}')
wh() { xwininfo -id "$1" | awk '/Width:/{w=$2}/Height:/{h=$2}END{print w"x"h}'; }
report() {
    local minh; minh=$(xprop -id $P WM_NORMAL_HINTS | awk '/minimum size/{print $(NF-2)"x"$NF}')
    printf '%-30s window=%-10s view(socket)=%-10s plug-in=%-10s min-hint=%s\n' "$1" "$(wh $P)" "$(wh $S)" "$(wh $J)" "${minh:-none}"
}
shot() { import -window $P "$OUT/$1.png"; }
drag() {  # drag the plug-in's bottom-right corner by dx dy in 20 steps
    local X Y W H cx cy i
    eval "$(xwininfo -id $J | awk '/Absolute upper-left X/{print "X="$4}/Absolute upper-left Y/{print "Y="$4}/Width:/{print "W="$2}/Height:/{print "H="$2}')"
    cx=$((X + W - 6)); cy=$((Y + H - 6))
    xdotool mousemove $cx $cy; sleep 0.3; xdotool mousedown 1
    for i in $(seq 1 20); do xdotool mousemove $((cx + $1 * i / 20)) $((cy + $2 * i / 20)); sleep 0.05; done
    sleep 0.3; xdotool mouseup 1; sleep 1.5
}

typeinto() {  # click the TRIM B box of the window at its default size, type a value and Return
    local X Y
    eval "$(xwininfo -id $J | awk '/Absolute upper-left X/{print "X="$4}/Absolute upper-left Y/{print "Y="$4}')"
    xdotool mousemove $((X + 619)) $((Y + 724)); sleep 0.3; xdotool click 1; sleep 0.5
    xdotool type --delay 80 -- "$1"; sleep 0.3; shot "$2-typing"; xdotool key Return; sleep 1
}

report "opened"; shot 01-opened
typeinto "-3.5 dB" 01b-trim; echo "typed -3.5 dB into TRIM B: see 01b-trim-typing.png and 01c-trim-typed.png"; shot 01c-trim-typed
xdotool windowsize $P 1400 950;  sleep 2; report "wm resize to 1400x950";  shot 02-wm-1400x950
xdotool windowsize $P 1000 780;  sleep 2; report "wm resize to 1000x780";  shot 03-wm-1000x780
xdotool windowsize $P 1120 824;  sleep 2; report "wm resize to 1120x824";
drag 200 100;                               report "corner drag +200,+100";  shot 04-drag-grow
drag -360 -200;                             report "corner drag -360,-200";  shot 05-drag-shrink
echo "PNGs in $OUT; run took $(( $(date +%s) - T0 )) s"
