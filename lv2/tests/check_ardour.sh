#!/bin/sh
# Ardour 7, headless (ardour7-lua with the Dummy backend), with the built
# bundle: finds the plug-in and its presets, adds it to a track, loads a
# factory preset (its values arrive as the exact floats the bundle holds),
# renders a sine through it (Volume moves the track's meter), changes values,
# saves the session, closes it, reopens it and finds the changed values.
# Usage: check_ardour.sh BUNDLES_DIR [WORK_DIR]
# Needs Debian's ardour package (large, so CI does not install it).
set -eu
bundles=$(cd "$1" && pwd)
work=${2:-$(mktemp -d)}
command -v ardour7-lua >/dev/null || { echo "ardour7-lua not found: apt-get install ardour"; exit 2; }
rm -rf "$work"
mkdir -p "$work"

cat >"$work/check.lua" <<LUA
local failures = 0
local function check(ok, what)
  if ok then print("ok: " .. what) else print("FAIL: " .. what); failures = failures + 1 end
end
local function param(proc, i)
  local v = ARDOUR.LuaAPI.get_processor_param(proc, i)
  return v
end

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
backend:set_device_name("Sine Wave")
assert(create_session("$work/session", "palekiln", 48000), "no session")
local track = Session:new_audio_track(2, 2, nil, 1, "Kiln", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
local proc = ARDOUR.LuaAPI.new_plugin(Session, "urn:wexal:palekiln", ARDOUR.PluginType.LV2, "")
check(not proc:isnil(), "Ardour loads urn:wexal:palekiln")
check(track:add_processor_by_index(proc, 0, nil, true) == 0, "the plug-in goes onto a track")
local plugin = proc:to_insert():plugin(0)

local presets = 0
for _ in plugin:get_info():get_presets(false):iter() do presets = presets + 1 end
check(presets == 21, "21 presets listed (" .. presets .. ")")
local preset = plugin:preset_by_label("Golden Era")
check(preset ~= nil and plugin:load_preset(preset), "the preset Golden Era loads")
-- Model SP-1200, Tone -30.0000019, Room Hall, Rate 26.0400009: the floats the
-- VST 2.4 build's cells give after selecting the program.
check(param(proc, 1) == 2 and param(proc, 5) == 3, "Model and Room from the preset")
check(string.format("%.9g %.9g", param(proc, 2), param(proc, 9)) == "-30.0000019 26.0400009",
      "Tone and Rate as the exact floats of the preset")

track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1500000)
local loud = track:peak_meter():meter_level(0, ARDOUR.MeterType.MeterPeak)
ARDOUR.LuaAPI.set_processor_param(proc, 0, -24)
ARDOUR.LuaAPI.usleep(3000000)
local quiet = track:peak_meter():meter_level(0, ARDOUR.MeterType.MeterPeak)
check(loud > -40 and quiet < loud - 6, string.format("renders: the meter reads %.1f dB, %.1f dB at Volume -24", loud, quiet))
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(300000)

ARDOUR.LuaAPI.set_processor_param(proc, 8, 9.5)
ARDOUR.LuaAPI.set_processor_param(proc, 5, 5)
ARDOUR.LuaAPI.set_processor_param(proc, 7, 12.25)
check(Session:save_state("", false, false, false, false, false) == 0, "the session saves")
close_session()

assert(load_session("$work/session", "palekiln"), "the session does not reopen")
local reopened = Session:route_by_name("Kiln"):nth_plugin(0)
check(not reopened:isnil(), "the reopened session holds the plug-in")
check(param(reopened, 8) == 9.5 and param(reopened, 5) == 5 and param(reopened, 7) == 12.25,
      "the changed Bits, Room and Swirl come back")
check(param(reopened, 1) == 2 and string.format("%.9g", param(reopened, 9)) == "26.0400009",
      "the preset's Model and Rate come back")
close_session()
print(failures == 0 and "ALL PASSED" or (failures .. " FAILED"))
LUA

LV2_PATH=$bundles ardour7-lua "$work/check.lua" >"$work/ardour.log" 2>&1 || true
grep -E '^(ok|FAIL|Error)' "$work/ardour.log" || true
grep -q '^ALL PASSED$' "$work/ardour.log" || { echo "Ardour check failed; log: $work/ardour.log"; exit 1; }
echo "ok: Ardour 7 loads, renders, loads a preset, saves and reopens a session"
