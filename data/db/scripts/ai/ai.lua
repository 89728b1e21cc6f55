-- The computer player of skirmish games, one for each faction the computer
-- drives, in the map environment. It chooses a build list when it starts;
-- every 2 s it places a site on the nearest free deposit when it can pay
-- for one, sends a spare technician to each of its sites that nobody works
-- on and orders the next unit of its list; every 10 s it sends its
-- military units to the registry's regions. The players are kept in an
-- array, in the order they started, so every machine runs them alike.

AI_PLAYERS = {}

local SITE_PERIOD = 2
local ASSIGN_PERIOD = 10

function AIStart(faction, practice)
	local ai = {faction = faction, nextSite = 0, nextAssign = 0, sites = {}}
	map.AIPickBuildList(faction, practice)
	AI_PLAYERS[#AI_PLAYERS + 1] = ai
	return ai
end

-- The player's home, the first of its units that produces: its sites are
-- of the home's kind and the deposits are sought from where it stands.
local function FindHome(ai)
	local home = map.FindActorByActionByClass(ai.faction, "CProduceAction")
	if home and home:IsValid() then
		ai.site = home:GetName()
		ai.homePos = home:GetPos()
	end
end

local function PlaceSite(ai)
	FindHome(ai)
	if not ai.site or not ai.homePos then
		return
	end
	local res, points = map.GetCostHumans(ai.faction, ai.site)
	if not res or map.GetRes(ai.faction) < res or map.GetPoints(ai.faction) < points then
		return
	end
	local deposit = map.FindNearestXenolite(ai.homePos, nil, 0)
	if deposit then
		local site = map.SpawnConstruction(ai.faction, ai.site, deposit:GetPos())
		if site then
			ai.sites[#ai.sites + 1] = site
		end
	end
end

-- Sites that are gone leave the list; an idle site gets the spare
-- technician nearest to it.
local function SendBuilders(ai)
	local kept = {}
	for _, site in ipairs(ai.sites) do
		if site:IsValid() then
			kept[#kept + 1] = site
			if not map.IsAnyoneWorkingOn(site) then
				local builder = map.FindSpareTechnician(ai.faction, site:GetPos())
				if builder then
					builder:Execute("PrgBuild", {h = site})
				end
			end
		end
	end
	ai.sites = kept
end

local function Produce(ai)
	local unit = map.AIPickUnitToBuild(ai.faction)
	if unit then
		map.AIProduce(ai.faction, unit)
	end
end

-- One logic step of the player.
function AIStep(ai)
	local now = map.GetTime()
	if now >= ai.nextSite then
		ai.nextSite = now + SITE_PERIOD
		PlaceSite(ai)
		SendBuilders(ai)
		Produce(ai)
	end
	if now >= ai.nextAssign then
		ai.nextAssign = now + ASSIGN_PERIOD
		map.AIAssignUnits(ai.faction)
	end
end
