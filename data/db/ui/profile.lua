-- The profile screen, opened from the menu: the commander's five item slots
-- in a row, the stash (the first five reward slots) below them and the
-- recycler beside it. An item is dragged from slot to slot with the mouse;
-- a refused drop flashes the target's frame red.

-- The slot draws its item's icon at its own layer: its background lies one
-- below, so that the icon shows over it.
ItemSlot = uislot {
	virtual = true,
	size = {64, 64},
	layer = 1,
	mouse = true,
	background = uiimg { layer = -1, color = {45, 50, 60, 255} },
}

Profile = uiwnd {
	size = {440, 300},
	layer = layers.DIALOG,
	hidden = true,
	background = uiimg { color = {25, 30, 40, 255} },
	title = uitext { layer = 1, str = "Profile", font = "DejaVu Sans,24b", color = {255, 220, 120, 255},
		size = {440, 40}, anchors = { TOP = {"TOP", 0, 6} } },
	commander1 = ItemSlot { repo = "COMMANDER", index = 1, anchors = { TOPLEFT = {"TOPLEFT", 20, 60} } },
	commander2 = ItemSlot { repo = "COMMANDER", index = 2, anchors = { TOPLEFT = {"TOPLEFT", 100, 60} } },
	commander3 = ItemSlot { repo = "COMMANDER", index = 3, anchors = { TOPLEFT = {"TOPLEFT", 180, 60} } },
	commander4 = ItemSlot { repo = "COMMANDER", index = 4, anchors = { TOPLEFT = {"TOPLEFT", 260, 60} } },
	commander5 = ItemSlot { repo = "COMMANDER", index = 5, anchors = { TOPLEFT = {"TOPLEFT", 340, 60} } },
	stash1 = ItemSlot { repo = "REWARDS", index = 1, anchors = { TOPLEFT = {"TOPLEFT", 20, 150} } },
	stash2 = ItemSlot { repo = "REWARDS", index = 2, anchors = { TOPLEFT = {"TOPLEFT", 100, 150} } },
	stash3 = ItemSlot { repo = "REWARDS", index = 3, anchors = { TOPLEFT = {"TOPLEFT", 180, 150} } },
	stash4 = ItemSlot { repo = "REWARDS", index = 4, anchors = { TOPLEFT = {"TOPLEFT", 260, 150} } },
	recycle = ItemSlot { repo = "RECYCLE", index = 1, anchors = { TOPLEFT = {"TOPLEFT", 340, 150} },
		background = uiimg { layer = -1, color = {80, 35, 35, 255} } },
	back = MenuButton { str = "Back", size = {200, 40}, font = "DejaVu Sans,20b",
		anchors = { BOTTOM = {"BOTTOM", 0, -16} } },
}

function Profile:OnLoad()
	self:RegisterEvent("ITEM_DRAGBEGIN")
	self:RegisterEvent("ITEM_DRAGEND")
	self:RegisterEvent("ITEM_REJECT")
end

-- The state of the drag, for whoever looks (and the process run).
function Profile:OnEvent(name)
	if name == "ITEM_DRAGBEGIN" then
		Profile.dragging = true
		print("Item drag begins")
	elseif name == "ITEM_DRAGEND" then
		Profile.dragging = false
	elseif name == "ITEM_REJECT" then
		print("Item refused by " .. tostring(ui.GetRepo(ui.argDestSlot)))
	end
end

function Profile.back:OnClick()
	game.CancelItemDrag()
	Profile:Hide()
	MainMenu:Show()
end
