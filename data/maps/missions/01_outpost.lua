-- The outpost: the player's troopers reach the camp, hold it for three
-- seconds and go on to the ridge. The map's conditions "Entered", "Held"
-- and "Ridge" follow the units; the script raises "Flag" once the camp is
-- held and logs each stage.

function map.onConditionChanging(owner, name, value, time)
	if value then
		map.Log("MISSION", "condition " .. name .. " true at " .. map.SecondsToStr(time))
	end
end

_CRT = coroutine.create(function()
	map.Log("MISSION", "outpost: 0% of the objectives")
	while not map.CheckCondition("Held") do
		coroutine.yield()
	end
	map.SetCondition("Flag", true)
	map.Log("MISSION", "outpost: the camp is held (50% done)")
	while not map.CheckCondition("Ridge") do
		coroutine.yield()
	end
	map.Log("MISSION", "outpost: the ridge is reached at " .. map.SecondsToStr(map.GetTime()))
end)
