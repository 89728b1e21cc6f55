-- A test panel of 30 action buttons in three rows of ten, each with an
-- icon. Every frame a button notes the name of its action (GetAction of the
-- module ui); a click presses it (DoAction) with the modifiers "mods".
DESKTOP = uiwnd {}
names = {}
mods = nil
ActionPanel = uiwnd { hidden = false, size = {380, 114}, anchors = { TOPLEFT = {'TOPLEFT', 0, 0} } }
for i = 1, 30 do
	local column = (i - 1) % 10
	local row = math.floor((i - 1) / 10)
	local button = uiactbtn {
		index = i,
		size = {38, 38},
		anchors = { TOPLEFT = {'TOPLEFT', column * 38, row * 38} },
		Icon = uiimg { size = {38, 38}, anchors = { TOPLEFT = {'TOPLEFT', 0, 0} } },
	}
	function button:OnUpdate()
		names[i] = GetAction(self) or false
	end
	function button:OnClick()
		DoAction(self, mods)
	end
	ActionPanel['Action' .. i] = button
end
