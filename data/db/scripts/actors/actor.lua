-- The programs every actor class reaches through actors.Actor.

-- Stands idle; attacks the nearest listed enemy within sight, or, when the
-- enemy its target choice prefers is already within attack range, that one.
-- A unit that a computer player assigned to a region walks there, looking
-- for enemies every 2 s on the way.
function Actor:PrgIdle(args)
	while true do
		local enemy = self:FindNearestEnemy(self:GetPos(), self:GetSight())
		if enemy then
			local chosen = self:FindEnemy(nil, self:GetSight())
			if chosen and chosen.h ~= enemy.h then
				local _, reach = self:GetAttackRanges(chosen)
				if reach >= 0 and self:InRange(chosen, reach) then
					enemy = chosen
				end
			end
			return self:PrgAttack({ h = enemy })
		end
		if not self:PrgIdleWalkToRegion() then
			self:Idle(1)
		end
	end
end

-- True when the unit has a region point farther than 300 and took a step of
-- its walk there.
function Actor:PrgIdleWalkToRegion()
	if self:GetGIRL() == 0 then
		return false
	end
	local dest, at = self:GetAIIdleDest(), self:GetPos()
	local dx, dy = dest.x - at.x, dest.y - at.y
	if dx * dx + dy * dy <= 300 * 300 then
		return false
	end
	return self:MoveTo({ dest, timeout = 2 }) ~= "IMMOVABLE"
end

-- Moves to args.pt, then idles.
function Actor:PrgMove(args)
	if args and args.pt then
		self:MoveTo(args.pt)
	end
end

-- Fights args.h (else the current target), closing in while it is out of
-- range, until it is gone. It closes in to its attack range, not to the
-- target's edge: a building's outline can block the ground up to its edge,
-- and attackers then stand on cells of their own around it.
function Actor:PrgAttack(args)
	if args and args.h then
		self:SetPrimaryTarget(nil, args.h)
	end
	while true do
		local result = self:Fight()
		if result == "OUTOFRANGE" and args and args.h then
			local _, reach = self:GetAttackRanges(args.h)
			-- A move that cannot start ends the attack rather than retry at once.
			if self:MoveTo({ args.h, maxRange = reach > 0 and reach or nil }) == "IMMOVABLE" then
				return
			end
		elseif result ~= nil then
			return
		end
	end
end

-- Casts the spell args.str (else the action that started the program) at
-- args.h, else at args.pt.
function Actor:PrgSpell(args)
	if args then
		self:CastSpell(args.h or args.pt, args.str or args.action)
	end
end

-- Upgrades the unit by the action named args.str.
function Actor:PrgUpgrade(args)
	if args and args.str then
		self:Upgrade(args.str)
	end
end

-- The alert's retreat: the unit walks back to its rally point in a program
-- of its own (the alert calls this outside any program).
function Actor:PrgRetreat(args)
	self:Execute("PrgRally", args)
end

function Actor:PrgRally(args)
	self:MoveTo(self:GetRallyPoint())
end

-- Flees from args.h2 (the one it fears): walks as far again away from it as
-- it stands, then idles.
function Actor:PrgFlee(args)
	local from = args and args.h2
	if from and from:IsValid() then
		local p, q = self:GetPos(), from:GetPos()
		self:MoveTo({ 2 * p.x - q.x, 2 * p.y - q.y, p.z })
	end
	return self:PrgIdle(args)
end

-- The program of a confirmed action sequence: each confirmed step goes on
-- to the next until the sequence finishes or fails.
function Actor:PrgActionSequence(args)
	while true do
		local result = self:ActionSequenceWaitFeedback()
		if result == nil or result == "FAIL" or result == "FINISHED" then
			return
		end
		self:ActionSequenceNextAction()
	end
end

-- A unit that a building produced walks out through the building's exit
-- (args.ptThrough) to its destination (args.ptFinal: the rally point, else
-- a point beside the building). The program then ends, and the unit idles
-- under its idle program, where a computer player finds it spare.
function Actor:PrgMoveThroughTeleport(args)
	if args and args.ptThrough then
		self:MoveTo(args.ptThrough)
	end
	if args and args.ptFinal then
		self:MoveTo(args.ptFinal)
	end
end
