-- The programs of the mobs: a mob walks its behaviour path from waypoint to
-- waypoint, stays at each for the path's time while its herd catches up,
-- wanders around its waypoint when its path chooses no next one, fights the
-- nearest enemy it sees and goes back to its path when none is left. The
-- class looks up what its table lacks in Unit or Actor.
Unit = Unit or {}
Mob = Mob or {}
if getmetatable(Mob) == nil then
	setmetatable(Mob, { __index = Unit })
end

-- How near a mob counts as standing at its waypoint, and how long it stays.
local function MobWaypointRadius(self)
	local radius = self:GetBehaviorVar("waypoint_radius")
	if radius == nil or radius <= 0 then
		radius = self:GetBehaviorVar("def_waypoint_radius")
	end
	if radius == nil or radius <= 0 then
		radius = 200
	end
	return radius
end

local function MobStayTime(self)
	local stay = self:GetBehaviorVar("time_stay")
	if stay == nil then
		stay = self:GetBehaviorVar("def_time_stay")
	end
	return stay or 2
end

-- A newly spawned or respawned mob takes up its path.
function Mob:PrgSpawn(args)
	return self:PrgIdle(args)
end

function Mob:PrgRespawn(args)
	return self:PrgIdle(args)
end

function Mob:PrgIdle(args)
	while true do
		local enemy = self:FindNearestEnemy(self:GetPos(), self:GetSight())
		if enemy then
			return self:PrgCombat({ h = enemy })
		end
		local point = self:GetBehaviorPointPos()
		if self:InRange(point, MobWaypointRadius(self)) then
			self:MobOnWaypoint()
			self:Idle(MobStayTime(self))
			while self:ShouldWaitForOthers() do
				self:Idle(1)
			end
			self:MobLeavingWaypoint()
			if not self:ChooseNextBehaviorPoint() then
				-- The path turned, wrapped or chooses nothing: a look around first.
				self:MoveTo({ self:GetWanderDest(), timeout = 4 })
			end
		elseif self:MoveTo({ point, timeout = 2 }) == "IMMOVABLE" then
			self:Idle(1)
		end
	end
end

-- Fights args.h until it is gone, then looks for the next enemy.
function Mob:PrgCombat(args)
	self:SetVar("InCombat", true)
	self:SetVar("combat_start_time", self:GetTime())
	self:PrgAttack(args)
	self:SetVar("InCombat", false)
	return self:PrgIdle(args)
end

function Mob:onNoEnemiesInSight()
	self:SetVar("InCombat", false)
end

-- The dead mob's last program: it lies still.
function Mob:PrgDie(args)
	self:SetVar("InCombat", false)
end
