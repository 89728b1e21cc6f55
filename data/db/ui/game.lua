-- The in-game layer: shown while a map runs, with a way back to the menu.

GameLayer = uiwnd {
	size = {200, 60},
	layer = layers.WINDOW,
	hidden = true,
	anchors = { TOPRIGHT = {"TOPRIGHT", -10, 10} },
	leave = MenuButton { str = TEXT("menu.leave"), size = {180, 40}, font = "DejaVu Sans,20b",
		anchors = { CENTER = {"CENTER", 0, 0} } },
}

-- The whole battlefield in the lower left corner: a left click moves the
-- camera, Alt + left click pings the map for the allies.
GameMinimap = uiminimap {
	size = {256, 256},
	layer = layers.WINDOW,
	hidden = true,
	mouse = true,
	anchors = { BOTTOMLEFT = {"BOTTOMLEFT", 0, 0} },
}

function GameLayer:OnLoad()
	self:RegisterEvent("MAP_STARTED")
	self:RegisterEvent("MAP_CLOSED")
end

function GameLayer:OnEvent(name)
	if name == "MAP_STARTED" then
		game.EnableSelection(true)
		game.EnableUnitSelection(true)
		self:Show()
		GameMinimap:Show()
	elseif name == "MAP_CLOSED" then
		self:Hide()
		GameMinimap:Hide()
	end
end

function GameLayer.leave:OnClick()
	game.PlayerQuit()
	game.CloseMap()
end
