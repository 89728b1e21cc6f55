-- A window with a button, an edit field and a scroll bar whose handlers
-- note what they saw in the list "seen".

DESKTOP = uiwnd { keyboard = true }

seen = {}
local function note(text)
	seen[#seen + 1] = text
end

local function Arrow(anchors)
	return uibtn { size = {20, 20}, anchors = anchors, NormalImage = uiimg { color = {90, 90, 90, 255} } }
end

-- Ok 20..120 x 20..60; Name 20..320 x 100..130; Volume 20..220 x 200..220
-- with its slider 40..200 and a 20-wide thumb (a track of 140 units).
Panel = uiwnd {
	hidden = false,
	size = {600, 400},
	anchors = { TOPLEFT = {"TOPLEFT", 0, 0} },
	Ok = uibtn { str = "OK", size = {100, 40}, anchors = { TOPLEFT = {"TOPLEFT", 20, 20} },
		NormalImage = uiimg { color = {80, 80, 80, 255} },
		HighImage = uiimg { color = {120, 120, 120, 255} },
		PushImage = uiimg { color = {40, 40, 40, 255} },
		NormalText = uitext { layer = 1 } },
	Name = uiedit { size = {300, 30}, anchors = { TOPLEFT = {"TOPLEFT", 20, 100} }, maxchars = 8 },
	Volume = uiscroll { mouse = true, size = {200, 20}, anchors = { TOPLEFT = {"TOPLEFT", 20, 200} },
		UpBtn = Arrow({ TOPLEFT = {"TOPLEFT", 0, 0} }),
		DownBtn = Arrow({ TOPRIGHT = {"TOPRIGHT", 0, 0} }),
		Slider = uislider { range = {0, 10, 1}, size = {160, 20}, anchors = { TOPLEFT = {"TOPLEFT", 20, 0} },
			ThumbBtn = uibtn { size = {20, 20}, anchors = { LEFT = {"LEFT", 0, 0} } } } },
}

function Panel:OnClick()
	note("panel saw " .. argBtn:GetName())
end

function Panel.Ok:OnClick()
	note("click " .. self:GetStr())
end

function Panel.Name:OnKeyEnter()
	note("enter " .. self:GetStr())
end

function Panel.Name:OnKeyDown(name)
	note("key " .. name)
end

function Panel.Volume:OnScroll()
	note("scroll " .. argPos)
end
