-- One Ardour run for tests/daw/daw_tests.py, through ardour7-lua on the Dummy backend. What it does
-- comes from the environment, and it reports on stdout in lines starting with "TORVEX ".
--   TORVEX_STEP    record: a new session with one stereo track that records the Dummy backend's
--                  test signal for TORVEX_SECONDS; insert: load the session, insert the plug-in, apply
--                  a preset, set parameters, bypass it, save it as the snapshot TORVEX_SNAPSHOT and
--                  export the master bus (TORVEX_EXPORT_DIR, TORVEX_EXPORT_PRESET) as a WAV file of
--                  that name (with TORVEX_PLUGIN_TYPE none, a snapshot TORVEX_LOAD that already holds
--                  the plug-in is exported as Ardour restored it); inspect: load the snapshot
--                  TORVEX_LOAD and print the plug-in's parameters.
--   TORVEX_SESSION_DIR, TORVEX_SESSION_NAME.
--   TORVEX_PLUGIN_TYPE (VST3, LV2 or none), TORVEX_PLUGIN_NAME, TORVEX_PARAMS ("index=value,...",
--   values as Ardour shows them), TORVEX_PRESET (a preset name), TORVEX_BYPASS (1: the DAW's bypass).

local function env (name, default)
	local value = os.getenv (name)
	if value == nil or value == "" then return default end
	return value
end

local function report (...)
	print ("TORVEX " .. table.concat ({...}, " "))
	io.stdout:flush ()
end

local function fail (message)
	report ("error", message)
	os.exit (3)
end

local step = env ("TORVEX_STEP", "")
local dir = env ("TORVEX_SESSION_DIR", "")
local name = env ("TORVEX_SESSION_NAME", "torvex")
local rate = 48000

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
if backend:isnil () then fail ("no Dummy backend") end
-- The Dummy backend's capture ports play one of its test signals; a rising and falling sine sweep
-- makes the compressor's gain move over the whole take.
backend:set_device_name (env ("TORVEX_SIGNAL", "Sine Sweep Swell"))
backend:set_sample_rate (rate)
backend:set_buffer_size (1024)

local function track_and_plugin (session)
	local track = session:route_by_name ("Torvex")
	if track:isnil () then fail ("no track named Torvex") end
	return track, track:nth_plugin (0)
end

local function print_parameters (proc)
	local plugin = proc:to_insert ():plugin (0)
	local n = plugin:parameter_count ()
	for i = 0, n - 1 do
		if plugin:parameter_is_input (i) and plugin:parameter_is_control (i) then
			local ok = false
			local value, valid = ARDOUR.LuaAPI.get_processor_param (proc, plugin:nth_parameter (i), ok)
			report ("param", tostring (plugin:nth_parameter (i)), string.format ("%.9g", value),
				plugin:parameter_label (i))
		end
	end
end

-- Ardour's control values of the plug-in's input parameters, in its order.
local function parameter_values (proc)
	local plugin = proc:to_insert ():plugin (0)
	local values = {}
	for i = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_is_input (i) and plugin:parameter_is_control (i) then
			local ok = false
			values[#values + 1] = ARDOUR.LuaAPI.get_processor_param (proc, plugin:nth_parameter (i), ok)
		end
	end
	return values
end

local function same_values (a, b)
	for i = 1, math.max (#a, #b) do
		if a[i] ~= b[i] then return false end
	end
	return true
end

local function wait_seconds (seconds)
	local until_time = ARDOUR.LuaAPI.monotonic_time () + seconds * 1e6
	while ARDOUR.LuaAPI.monotonic_time () < until_time do
		ARDOUR.LuaAPI.usleep (20000)
	end
end

if step == "record" then
	local session = create_session (dir, name, rate)
	if not session then fail ("cannot create the session") end
	local tracks = session:new_audio_track (2, 2, nil, 1, "Torvex", ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true)
	if tracks:size () ~= 1 then fail ("cannot add a stereo track") end
	local track = tracks:front ()
	track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
	-- The take starts a second into the timeline and the session (the export's range) at its start.
	-- Ardour compensates a plug-in's latency by feeding the track that much early and runs no
	-- pre-roll before an export: a take that began where the export begins would never reach the
	-- plug-in's first latency's worth of frames.
	session:request_locate (rate, false, ARDOUR.LocateTransportDisposition.MustStop,
		ARDOUR.TransportRequestSource.TRS_UI)
	wait_seconds (0.5)
	session:maybe_enable_record (false)
	session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	wait_seconds (tonumber (env ("TORVEX_SECONDS", "3")))
	session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	wait_seconds (1)
	track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
	session:disable_record (false, false)
	local range = session:locations ():session_range_location ()
	if range == nil then fail ("the take set no session range") end
	range:set_start (Temporal.timepos_t (0), false)
	report ("session", tostring (range:start ():samples ()), tostring (range:_end ():samples ()))
	local playlist = track:to_track ():playlist ()
	report ("regions", tostring (playlist:region_list ():size ()))
	for region in playlist:region_list ():iter () do
		report ("region", tostring (region:position ():samples ()), tostring (region:length ():samples ()))
	end
	session:save_state ("", false, false, false, false, false)
	report ("saved", name)
	close_session ()
	report ("closed")
	quit ()
end

local session = load_session (dir, env ("TORVEX_LOAD", name))
if not session then fail ("cannot load the session") end
report ("loaded", env ("TORVEX_LOAD", name))
local track, proc = track_and_plugin (session)

if step == "insert" then
	local plugin_type = env ("TORVEX_PLUGIN_TYPE", "none")
	if plugin_type ~= "none" then
		local kind = plugin_type == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
		proc = ARDOUR.LuaAPI.new_plugin (session, env ("TORVEX_PLUGIN_NAME", "Brannoway Torvex"), kind, "")
		if proc:isnil () then fail ("Ardour found no " .. plugin_type .. " plug-in of that name") end
		if track:add_processor_by_index (proc, 0, nil, true) ~= 0 then fail ("cannot insert the plug-in") end
		report ("inserted", plugin_type, proc:name ())

		local preset = env ("TORVEX_PRESET", "")
		if preset ~= "" then
			local plugin = proc:to_insert ():plugin (0)
			local record = plugin:preset_by_label (preset)
			if record == nil or not record.valid then fail ("no preset " .. preset) end
			local before = parameter_values (proc)
			if not plugin:load_preset (record) then fail ("cannot apply preset " .. preset) end
			report ("preset", preset)
			-- A VST 3 plug-in may tell Ardour its new values from its own message thread once
			-- load_preset has returned: Ardour's controls follow within a few milliseconds.
			local started = ARDOUR.LuaAPI.monotonic_time ()
			while same_values (parameter_values (proc), before)
				and ARDOUR.LuaAPI.monotonic_time () - started < 5e6 do
				ARDOUR.LuaAPI.usleep (5000)
			end
			report ("preset-values-after-ms", string.format ("%.0f", (ARDOUR.LuaAPI.monotonic_time () - started) / 1e3))
		end

		for setting in string.gmatch (env ("TORVEX_PARAMS", ""), "[^,]+") do
			local index, value = string.match (setting, "^(%d+)=(.+)$")
			if not ARDOUR.LuaAPI.set_processor_param (proc, tonumber (index), tonumber (value)) then
				fail ("cannot set parameter " .. index)
			end
		end

		if env ("TORVEX_BYPASS", "0") == "1" then
			proc:to_insert ():enable (false)
			report ("bypassed", tostring (not proc:to_insert ():enabled ()))
		end

		report ("latency", tostring (proc:signal_latency ()))
		print_parameters (proc)
	elseif not proc:isnil () then
		-- A snapshot that already holds the plug-in: what Ardour restored is what gets exported.
		report ("plugin", proc:name ())
		report ("latency", tostring (proc:signal_latency ()))
		print_parameters (proc)
	end

	local snapshot = env ("TORVEX_SNAPSHOT", "")
	session:save_state (snapshot, false, false, false, false, false)
	report ("saved", snapshot)

	local export = session:simple_export ()
	export:set_folder (env ("TORVEX_EXPORT_DIR", dir))
	export:set_name (snapshot)
	if not export:set_preset (env ("TORVEX_EXPORT_PRESET", "")) then fail ("no export preset") end
	if not export:run_export () then fail ("the export failed") end
	report ("exported", snapshot)
	export = nil
	collectgarbage ()
elseif step == "inspect" then
	if proc:isnil () then fail ("the session has no plug-in on the track") end
	report ("plugin", proc:name ())
	print_parameters (proc)
else
	fail ("unknown step " .. step)
end

close_session ()
report ("closed")
quit ()
