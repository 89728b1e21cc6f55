-- The programs of the mutants' units and ability objects and of the battle
-- yamu. The classes look up what their tables lack in Unit or Actor.
Unit = Unit or {}
local function Inherit(class, base)
	if getmetatable(class) == nil then
		setmetatable(class, { __index = base })
	end
	return class
end
Worker = Inherit(Worker or {}, Unit)
StoneGhost = Inherit(StoneGhost or {}, Unit)
Guardian = Inherit(Guardian or {}, Unit)
BattleYamu = Inherit(BattleYamu or {}, Unit)
RainOfFire = Inherit(RainOfFire or {}, Actor)
Thunder = Inherit(Thunder or {}, Actor)
DarkWind = Inherit(DarkWind or {}, Actor)
FogRevealer = Inherit(FogRevealer or {}, Actor)

-- The volley falls, then the object goes.
function RainOfFire:PrgIdle()
	self:Impact()
	self:Destroy()
end

-- Strikes and damage pulses, each on its own drawn interval, while the
-- storm lives; then it goes.
function Thunder:PrgIdle()
	local now = self:GetTime()
	local strike = now + self:GetLightningTime()
	local pulse = now + self:GetDamageTime()
	while self:IsAlive() do
		now = self:GetTime()
		if now >= strike then
			self:SpawnLightnings()
			strike = now + self:GetLightningTime()
		end
		if now >= pulse then
			self:SpawnDamage()
			pulse = now + self:GetDamageTime()
		end
		local wake = strike
		if pulse < wake then
			wake = pulse
		end
		local wait = wake - now
		if wait < 0.05 then
			wait = 0.05
		end
		self:Sleep(wait)
	end
	self:Destroy()
end

-- An illusion that must vanish leaves at once.
function Guardian:PrgDespawnIllusion()
	self:Destroy()
end
