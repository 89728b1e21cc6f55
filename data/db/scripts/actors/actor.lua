-- The programs every actor class reaches through actors.Actor.

-- Stands idle until another program starts.
function Actor:PrgIdle(args)
	while true do
		self:Idle()
	end
end

-- Moves to args.pt, then idles.
function Actor:PrgMove(args)
	if args and args.pt then
		self:MoveTo(args.pt)
	end
end

-- Fights the current target (args.h when given), closing in while it is out
-- of range, until it is gone.
function Actor:PrgAttack(args)
	if args and args.h then
		self:SetPrimaryTarget(nil, args.h)
	end
	while true do
		local result = self:Fight()
		if result == "OUTOFRANGE" and args and args.h then
			-- A move that cannot start ends the attack rather than retry at once.
			if self:MoveTo({args.h}) ~= nil then
				return
			end
		elseif result == "NOTARGET" or result == "NOWEAPON" then
			return
		end
	end
end
