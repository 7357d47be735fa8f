-- Builds and re-saves the Ardour sessions of scripts/daw-check.sh; run by ardour7-lua:
--   ardour7-lua session.lua create   DIR NAME
--   ardour7-lua session.lua populate DIR NAME vst3|lv2 PLUGIN-ID SAMPLES
--   ardour7-lua session.lua reopen   DIR NAME FROM-SNAPSHOT TO-SNAPSHOT
--   ardour7-lua session.lua reactivate DIR NAME FROM-SNAPSHOT TO-SNAPSHOT
-- ardour7-lua exits 0 even when a script fails, so success is the last line printed:
-- "daw-check lua: ok".

local RATE = 48000
local TRACK = "In"

-- Real ranges of our parameters. Ardour shows VST3 parameters normalised (0..1) and LV2
-- properties in real units, so values are given in real units and mapped onto whatever
-- range the control has.
local RANGES = {
    mud = { "Mud", 0, 100 },
    tightness = { "Tightness", 0, 100 },
    focus = { "Focus", 0, 100 },
    mix = { "Mix", 0, 100 },
    outputGain = { "Output Gain", -24, 12 },
}

local function fail(msg)
    print("daw-check lua: FAIL: " .. msg)
    error(msg, 0)
end

local function start_engine()
    if AudioEngine:set_backend("None (Dummy)", "", ""):isnil() then
        fail("the None (Dummy) backend is missing")
    end
end

local function save(name)
    if Session:save_state(name, false, false, false, false, false) ~= 0 then
        fail("could not save snapshot " .. name)
    end
    print("saved snapshot " .. name)
end

local function find_control(proc, id)
    local name = RANGES[id][1]
    local auto = proc:to_automatable()
    for p in auto:all_automatable_params():iter() do
        local ac = auto:automation_control(p, false)
        if not ac:isnil() then
            local n = ac:name()
            -- VST3: the parameter's name; LV2 property: "property-<URI>:<id>"
            if n == name or n:sub(-(#id + 1)) == ":" .. id then
                return ac
            end
        end
    end
    fail("no control for parameter " .. id)
end

local function to_control(ac, id, value)
    local r = RANGES[id]
    local frac = (value - r[2]) / (r[3] - r[2])
    return ac:lower() + frac * (ac:upper() - ac:lower())
end

local function set_param(proc, id, value)
    local ac = find_control(proc, id)
    ac:set_value(to_control(ac, id, value), PBD.GroupControlDisposition.NoGroup)
end

-- LV2 properties reach the plug-in as messages in the next cycles: let them arrive before
-- the plug-in is asked for its state.
local function settle()
    ARDOUR.LuaAPI.wait_for_process_callback(8, 2000)
end

local function automate(proc, id, points)
    local ac = find_control(proc, id)
    local al = ac:alist()
    local cl = al:list()
    cl:clear_list()
    for _, pt in ipairs(points) do
        cl:add(Temporal.timepos_t(math.floor(pt[1] * RATE + 0.5)), to_control(ac, id, pt[2]), false, false)
    end
    ac:set_automation_state(ARDOUR.AutoState.Play)
end

local function track()
    local r = Session:route_by_name(TRACK)
    if r:isnil() then fail("no track " .. TRACK) end
    return r:to_track()
end

local mode = arg[1]
local dir, name = arg[2], arg[3]
start_engine()

if mode == "create" then
    if not create_session(dir, name, RATE) then fail("could not create " .. dir) end
    local tl = Session:new_audio_track(2, 2, nil, 1, TRACK, ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true)
    if tl:size() ~= 1 then fail("could not add a stereo track") end
    -- Without a GUI nothing auto-connects the track; the export taps the master bus.
    local out = tl:front():output()
    local master = Session:master_out():input()
    for c = 0, 1 do
        if out:audio(c):connect(master:audio(c):name()) ~= 0 then
            fail("could not connect the track to the master bus")
        end
    end
    save("")

elseif mode == "populate" then
    local format, uid, samples = arg[4], arg[5], tonumber(arg[6])
    if not load_session(dir, name) then fail("could not load " .. dir) end

    -- The region was written into the session file by hand: prove Ardour took it.
    local t = track()
    local regions = t:playlist():region_list()
    if regions:size() ~= 1 then fail("the track holds " .. regions:size() .. " regions, not 1") end
    local len = -1
    for r in regions:iter() do len = r:length():samples() end
    if len ~= samples then fail("the region is " .. len .. " samples long, not " .. samples) end
    print("region on track " .. TRACK .. ": " .. len .. " samples")

    save("dry")

    local ptype = format == "vst3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
    local proc = ARDOUR.LuaAPI.new_plugin(Session, uid, ptype, "")
    if proc:isnil() then fail("Ardour cannot instantiate the " .. format .. " plug-in " .. uid) end
    if t:add_processor_by_index(proc, 0, nil, true) ~= 0 then fail("could not add the plug-in") end
    local pi = proc:to_insert()
    if pi:input_streams():n_audio() ~= 2 or pi:output_streams():n_audio() ~= 2 then
        fail("the plug-in is not configured stereo in, stereo out")
    end
    print("plug-in: " .. pi:plugin(0):name() .. " (" .. format .. ")")
    settle()
    save("defaults")

    set_param(proc, "mud", 100)
    settle()
    save("mud100")

    set_param(proc, "mud", 0)
    -- Slow rise, hold, then a 20 ms fall: both a gradual and an almost instant change.
    automate(proc, "mud", { { 0, 0 }, { 0.5, 0 }, { 1.0, 100 }, { 1.5, 100 }, { 1.52, 0 }, { 2.5, 0 } })
    settle()
    save("ramp")

    -- Settings away from the defaults, so that lost state shows in the render.
    set_param(proc, "tightness", 40)
    set_param(proc, "focus", 80)
    set_param(proc, "outputGain", -3)
    settle()
    save("settings")

elseif mode == "reopen" then
    local from, to = arg[4], arg[5]
    if not load_session(dir, from) then fail("could not load snapshot " .. from) end
    settle()
    save(to)

elseif mode == "reactivate" then
    -- Plays the session and records the plug-in's output on a second track while the
    -- plug-in is switched off and on again, as a user does with its active button; the
    -- host then releases and prepares it in the middle of the audio.
    local from, to = arg[4], arg[5]
    if not load_session(dir, from) then fail("could not load snapshot " .. from) end
    local src = track()
    local proc = src:nth_plugin(0)
    if proc:isnil() then fail("the track has no plug-in") end
    local tl = Session:new_audio_track(2, 2, nil, 1, "Capture", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true)
    if tl:size() ~= 1 then fail("could not add the capture track") end
    local cap = tl:front()
    cap:input():disconnect_all(nil)
    cap:output():disconnect_all(nil)
    for c = 0, 1 do
        if cap:input():audio(c):connect(src:output():audio(c):name()) ~= 0 then
            fail("could not connect the capture track")
        end
    end
    cap:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
    Session:goto_start(false)
    settle()
    Session:maybe_enable_record(false)
    Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    local function wait_until(seconds)
        local deadline = ARDOUR.LuaAPI.monotonic_time() + 20000000
        while Session:transport_sample() < seconds * RATE do
            if ARDOUR.LuaAPI.monotonic_time() > deadline then fail("the transport does not roll") end
            ARDOUR.LuaAPI.usleep(2000)
        end
    end
    wait_until(1.0)
    proc:deactivate()
    print(string.format("deactivated at %.3f s", Session:transport_sample() / RATE))
    wait_until(1.1)
    proc:activate()
    print(string.format("activated at %.3f s", Session:transport_sample() / RATE))
    wait_until(3.6)
    Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    settle()
    ARDOUR.LuaAPI.usleep(500000)
    local n = 0
    for r in cap:playlist():region_list():iter() do n = n + 1 end
    if n ~= 1 then fail("the capture track recorded " .. n .. " regions, not 1") end
    save(to)

else
    fail("unknown mode " .. tostring(mode))
end

close_session()
print("daw-check lua: ok")
