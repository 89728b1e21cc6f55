-- The alien classes' programs. Each class looks up what it lacks in its
-- base: Shifter, Arbiter, Harvester, Dominator and Master in Alien, Alien
-- in Unit.
Unit = Unit or {}
if getmetatable(Unit) == nil then
	setmetatable(Unit, { __index = Actor })
end

Alien = Alien or {}
if getmetatable(Alien) == nil then
	setmetatable(Alien, { __index = Unit })
end

Shifter = Shifter or {}
if getmetatable(Shifter) == nil then
	setmetatable(Shifter, { __index = Alien })
end

Arbiter = Arbiter or {}
if getmetatable(Arbiter) == nil then
	setmetatable(Arbiter, { __index = Alien })
end

Harvester = Harvester or {}
if getmetatable(Harvester) == nil then
	setmetatable(Harvester, { __index = Alien })
end

Dominator = Dominator or {}
if getmetatable(Dominator) == nil then
	setmetatable(Dominator, { __index = Alien })
end

Master = Master or {}
if getmetatable(Master) == nil then
	setmetatable(Master, { __index = Alien })
end

-- A consumed minion walks to its consumer (args.h), gives it a charge,
-- waits while it vanishes and leaves the map.
function Shifter:PrgCharge(args)
	local consumer = args and args.h
	if consumer == nil then
		return
	end
	self:MoveTo(consumer)
	local vanish = self:Charge(consumer)
	if vanish == nil then
		return
	end
	if vanish > 0 then
		self:Idle(vanish)
	end
	self:Destroy()
end

-- The master's abilities, started by its actions.
function Master:PrgWreakHavoc()
	self:WreakHavoc()
end

function Master:PrgPlasmaSeed(args)
	self:PlasmaSeed(args and args.h, args and args.pt)
end

function Master:PrgDrainEnemy(args)
	if args and args.h then
		self:DrainEnemy(args.h)
	end
end

function Master:PrgConsumeMinions()
	self:ConsumeMinions()
end
