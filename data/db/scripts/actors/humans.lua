-- The programs of the human units. Their class tables take what they lack
-- from Unit (and so from Actor).
Trooper = Trooper or {}
if getmetatable(Trooper) == nil then
	setmetatable(Trooper, { __index = Unit })
end

Technician = Technician or {}
if getmetatable(Technician) == nil then
	setmetatable(Technician, { __index = Unit })
end

RepairDrone = RepairDrone or {}
if getmetatable(RepairDrone) == nil then
	setmetatable(RepairDrone, { __index = Unit })
end

Constructor = Constructor or {}
if getmetatable(Constructor) == nil then
	setmetatable(Constructor, { __index = Unit })
end

Judge = Judge or {}
if getmetatable(Judge) == nil then
	setmetatable(Judge, { __index = Unit })
end

-- Works on the site args.h: takes a build spot, walks there and builds
-- until the site is finished; a new phase asks for a new spot.
function Technician:PrgBuild(args)
	local site = args and args.h
	if not site then
		return
	end
	while true do
		local pos, spot = self:FindBuildSpot(site)
		if not pos then
			return
		end
		self:MoveTo({ pos })
		local result = self:Build(site, spot)
		self:FreeBuildSpot(site, spot)
		if result ~= "NEXT_PHASE" then
			return
		end
	end
end

-- Repairs args.h up to args.stop_at percent (all of it without one) from
-- one of its repair spots. The repair state mends buildings and disabled
-- units; a unit at work is mended pulse by pulse ("mend_heal" a second).
function Technician:PrgRepair(args)
	local target = args and args.h
	if not target then
		return
	end
	local stop = args.stop_at or 100
	local pos, index = self:FindRepairSpot(target)
	if index ~= 0 then
		self:MoveTo({ pos })
	else
		self:MoveTo({ target, maxRange = 200 })
	end
	target:RegisterRepairActor(self)
	while target:IsValid() and target:GetHP() < target:GetMaxHP() * stop / 100 do
		local result = self:Repair(target, 1)
		if result == "FAIL" or result == "INSUFFICIENT_RESOURCES" then
			break
		end
		if result == "FINISHED" and target:IsValid() and target:GetHP() < target:GetMaxHP() * stop / 100 then
			local before = target:GetHP()
			self:Mend(target)
			if target:GetHP() <= before then
				break
			end
			self:Idle(1)
		end
	end
	if target:IsValid() then
		target:UnRegisterRepairActor(self)
		self:UnlockRepairSpot(target, index)
	end
end

-- Repairs until its time runs out or it is recalled, then goes.
function RepairDrone:PrgIdle(args)
	self:RepairUnits()
	self:Disappear()
	self:Die()
end

-- Restores the nearest damaged ally in sight, pulse by pulse; idles while
-- every ally is whole.
function Constructor:PrgIdle(args)
	while true do
		local ally = self:FindNearestAlly(self:GetPos(), self:GetSight())
		if ally and self:NanoRestore(ally) then
			self:Idle(0.5)
		else
			self:Idle(1)
		end
	end
end
