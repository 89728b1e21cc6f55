-- The program of the ambient birds: each round one decision step of the
-- bird (actors.Process), which also waits while it flies or lands; on the
-- ground it pecks and walks about; the flight animation follows the
-- bird's template.
Actor = Actor or {}
Bird = Bird or {}
if getmetatable(Bird) == nil then
	setmetatable(Bird, { __index = Actor })
end

-- Template numbers of actors.GetFlyTemplate and the gull's clips.
local BirdClips = { [1] = "fly1", [2] = "fly2", [3] = "land", [5] = "walk" }

local function BirdFly(self)
	local template = self:GetFlyTemplate()
	local clip = template and BirdClips[template]
	if clip then
		self:SetAnim(clip)
	end
end

local function BirdWalk(self)
	local delay, target, walk = self:GetGroundPattern()
	if not delay then
		return
	end
	self:SetAnim("walk")
	self:Idle(delay)
	if target then
		self:MoveTo({ target, timeout = walk })
	end
end

function Bird:PrgBird(args)
	while true do
		BirdFly(self)
		self:Process()
		BirdWalk(self)
	end
end
