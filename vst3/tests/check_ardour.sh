#!/bin/sh
# Ardour 7, headless (ardour7-lua with the Dummy backend), with the built
# bundle: its VST3 scanner lists the plug-in; a session finds it with its ten
# parameters and 21 factory programs, adds it to a track, loads a factory
# program (its values arrive as the VST 2.4 build's), renders a sine through
# it (Volume moves the track's meter), turns Model and sees Bits and Rate
# follow, changes values, saves the session, closes it, reopens it and finds
# the changed values.
# Usage: check_ardour.sh BUNDLE [WORK_DIR]
# Needs Debian's ardour package (large, so CI does not install it). The
# bundle is shown to Ardour as the only one in a private ~/.vst3.
set -eu
bundle=$(cd "$1" && pwd)
work=${2:-$(mktemp -d)}
command -v ardour7-lua >/dev/null || { echo "ardour7-lua not found: apt-get install ardour"; exit 2; }
libs=$(dirname "$(find /usr/lib -path '*ardour7*' -name ardour-vst3-scanner -print -quit)")
[ -x "$libs/ardour-vst3-scanner" ] || { echo "ardour-vst3-scanner not found"; exit 2; }
rm -rf "$work"
mkdir -p "$work/home/.vst3"
ln -s "$bundle" "$work/home/.vst3/palekiln.vst3"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"

LD_LIBRARY_PATH=$libs "$libs/ardour-vst3-scanner" -f -v "$work/home/.vst3/palekiln.vst3" >"$work/scan.log" 2>&1 || true
grep -q 'uid="5A1E4B117C3D4E8A9F2B6C05D14E7A63" name="Pale Kiln" vendor="Wexal Audio"' "$work/scan.log" \
  || { echo "Ardour's VST3 scanner does not list Pale Kiln; log: $work/scan.log"; exit 1; }
echo "ok: Ardour's VST3 scanner lists Pale Kiln"

cat >"$work/check.lua" <<LUA
local failures = 0
local function check(ok, what)
  if ok then print("ok: " .. what) else print("FAIL: " .. what); failures = failures + 1 end
end
local function param(proc, i)
  local v = ARDOUR.LuaAPI.get_processor_param(proc, i)  -- the value alone, not its companions
  return v
end

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
backend:set_device_name("Sine Wave")
assert(create_session("$work/session", "palekiln", 48000), "no session")
local track = Session:new_audio_track(2, 2, nil, 1, "Kiln", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
local proc = ARDOUR.LuaAPI.new_plugin(Session, "Pale Kiln", ARDOUR.PluginType.VST3, "")
check(not proc:isnil(), "Ardour loads Pale Kiln as a VST3 plug-in")
check(track:add_processor_by_index(proc, 0, nil, true) == 0, "the plug-in goes onto a track")
local plugin = proc:to_insert():plugin(0)
-- Ardour shows the ten (the program change it keeps for its preset menu).
local names = {}
for i = 0, plugin:parameter_count() - 1 do names[#names + 1] = plugin:parameter_label(i) end
print("parameters: " .. table.concat(names, ", "))
check(table.concat(names, ",") == "Volume,Model,Tone,Verb,Drive,Room,Mix,Swirl,Bits,Rate",
      "the ten parameters, in order")

local programs = {"Midnight Jazz", "Basement Crunch", "92 Flava", "Crate Diggin'", "Dusty Horns",
                  "12-Bit Soul", "SP Grit", "Dirty Vinyl", "Tunnel Vision", "Ghost Chops",
                  "Golden Era", "Straight Off Wax", "Pale Kiln", "MPC60 Basement", "S950 Room",
                  "Thin & Wet", "Big Hall Horn", "8-Bit Smash", "Seasick Tape", "Cathedral Horn",
                  "Clean Room"}
local found = 0
for _, name in ipairs(programs) do if plugin:preset_by_label(name) then found = found + 1 end end
check(found == 21, "the 21 factory programs are presets (" .. found .. ")")
local preset = plugin:preset_by_label("Golden Era")
check(preset ~= nil and plugin:load_preset(preset), "the program Golden Era loads")
ARDOUR.LuaAPI.usleep(200000)
-- Model SP-1200, Room Hall, Tone -30.0000019, Rate 26.0400009: the VST 2.4
-- build's values after selecting the program, in their own units.
check(param(proc, 1) == 2 and param(proc, 5) == 3, "Model and Room from the program")
check(string.format("%.9g %.9g", param(proc, 2), param(proc, 9)) == "-30.0000019 26.0400009",
      "Tone and Rate as the program's exact values")

track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1500000)
local loud = track:peak_meter():meter_level(0, ARDOUR.MeterType.MeterPeak)
ARDOUR.LuaAPI.set_processor_param(proc, 0, -24)
ARDOUR.LuaAPI.usleep(3000000)
local quiet = track:peak_meter():meter_level(0, ARDOUR.MeterType.MeterPeak)
check(loud > -40 and quiet < loud - 6, string.format("renders: the meter reads %.1f dB, %.1f dB at Volume -24", loud, quiet))

-- The model coupling: 8-Bit moves Bits and Rate in the host to 8 bit, 11 kHz.
ARDOUR.LuaAPI.set_processor_param(proc, 1, 7)
ARDOUR.LuaAPI.usleep(1000000)
print(string.format("Model 8-Bit: Bits %.9g, Rate %.9g", param(proc, 8), param(proc, 9)))
check(param(proc, 8) == 8 and string.format("%.9g", param(proc, 9)) == "11",
      "turning Model to 8-Bit moves Bits to 8 and Rate to 11 kHz in the host")
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(300000)

ARDOUR.LuaAPI.set_processor_param(proc, 8, 9.5)
ARDOUR.LuaAPI.set_processor_param(proc, 5, 5)
ARDOUR.LuaAPI.set_processor_param(proc, 7, 12.25)
ARDOUR.LuaAPI.usleep(300000)
local saved = {param(proc, 1), param(proc, 5), param(proc, 7), param(proc, 8), param(proc, 9)}
check(Session:save_state("", false, false, false, false, false) == 0, "the session saves")
close_session()

assert(load_session("$work/session", "palekiln"), "the session does not reopen")
local reopened = Session:route_by_name("Kiln"):nth_plugin(0)
check(not reopened:isnil(), "the reopened session holds the plug-in")
local back = {param(reopened, 1), param(reopened, 5), param(reopened, 7), param(reopened, 8), param(reopened, 9)}
local same = true
for i = 1, #saved do same = same and string.format("%.9g", back[i]) == string.format("%.9g", saved[i]) end
print(string.format("saved: %.9g %.9g %.9g %.9g %.9g; reopened: %.9g %.9g %.9g %.9g %.9g",
                    saved[1], saved[2], saved[3], saved[4], saved[5], back[1], back[2], back[3], back[4], back[5]))
check(saved[1] == 7 and saved[2] == 5 and saved[4] == 9.5, "the values set before saving")
check(same, "Model, Room, Swirl, Bits and Rate come back as saved")
close_session()
print(failures == 0 and "ALL PASSED" or (failures .. " FAILED"))
LUA

# ardour7-lua 7.3 now and then crashes while starting its engine, before the
# script's first line runs; such a run is repeated.
for attempt in 1 2 3; do
  rm -rf "$work/session"
  ardour7-lua "$work/check.lua" >"$work/ardour.log" 2>&1 || true
  grep -q '^ok: ' "$work/ardour.log" && break
done
grep -E '^(ok|FAIL|Error|parameters|after|Model|saved)' "$work/ardour.log" || true
grep -q '^ALL PASSED$' "$work/ardour.log" || { echo "Ardour check failed; log: $work/ardour.log"; exit 1; }
echo "ok: Ardour 7 loads, renders, loads a program, follows the coupling, saves and reopens a session"
