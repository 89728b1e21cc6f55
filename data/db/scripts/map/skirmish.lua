-- The skirmish: on maps that are no mission, the sides are the factions 1
-- to 11 that have units when the game starts; those the computer drives
-- get a computer player. Every step runs the players in faction order, and
-- the game ends when a side is defeated (the coroutine's result is that
-- side): the local player has lost when that side is his, else won. A
-- map's own script may replace _CRT with its own.

local function RunSkirmish()
	local mapType = map.GetType()
	if mapType == "mission" or mapType == "special_location" then
		return nil
	end
	local sides = {}
	for f = 1, 11 do
		if not map.IsFactionDefeated(f) then
			sides[#sides + 1] = f
			if map.IsFactionAIEnabled(f) then
				AIStart(f)
			end
		end
	end
	while true do
		for _, ai in ipairs(AI_PLAYERS) do
			AIStep(ai)
		end
		for _, f in ipairs(sides) do
			if map.IsFactionDefeated(f) then
				map.Log("MISSION", "skirmish: faction " .. f .. " is defeated at " .. map.SecondsToStr(map.GetTime()))
				map.SetPlayerWin(f ~= map.GetPlayerFaction())
				return f
			end
		end
		coroutine.yield()
	end
end

_CRT = coroutine.create(RunSkirmish)
