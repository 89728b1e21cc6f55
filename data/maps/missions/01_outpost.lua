-- The outpost: the player's troopers reach the camp, hold it for three
-- seconds and go on to the ridge. The map's conditions "Entered", "Held"
-- and "Ridge" follow the units; the script raises "Flag" once the camp is
-- held, keeps a checkpoint there and logs each stage; the ridge wins the
-- mission and gives its rewards. Light rain falls, the camp is pinged, the
-- enemy's post is shown as the boss until the ridge is reached, and the
-- held camp flashes its shield and marks the troopers' weapons blue. It
-- runs in the environment map, whose fields are the module's functions.

function onConditionChanging(owner, name, value, time)
	if value then
		Log("MISSION", "condition " .. name .. " true at " .. SecondsToStr(time))
	end
end

_CRT = coroutine.create(function()
	Log("MISSION", "outpost: 0% of the objectives")
	SetWeatherPreset(3)
	CreateMapPing({1800, 1800, 50})
	ShowBossInfo(GetNamedObject("post"))
	while not CheckCondition("Held") do
		coroutine.yield()
	end
	SetCondition("Flag", true)
	local _, _, flash = PlayAnim({1800, 1800, 50}, "data/models/effects/shield/shield_sphere.nif")
	local trooper = GetNearestFromGroup("PlayerUnits", {1800, 1800, 50})
	if trooper then
		SetLZWeapon(trooper, "blue")
	end
	CheckpointSave("camp")
	Log("MISSION", "outpost: the camp is held (50% done)")
	while not CheckCondition("Ridge") do
		coroutine.yield()
	end
	Log("MISSION", "outpost: the ridge is reached at " .. SecondsToStr(GetTime()))
	if flash then
		StopAnim(flash)
	end
	ShowBossInfo()
	GiveMissionRewards()
	SetPlayerWin(true)
end)
