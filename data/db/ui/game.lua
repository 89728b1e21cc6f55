-- The in-game layer: shown while a map runs, with a way back to the menu.

GameLayer = uiwnd {
	size = {200, 60},
	layer = layers.WINDOW,
	hidden = true,
	anchors = { TOPRIGHT = {"TOPRIGHT", -10, 10} },
	leave = MenuButton { str = TEXT("menu.leave"), size = {180, 40}, font = "DejaVu Sans,20b",
		anchors = { CENTER = {"CENTER", 0, 0} } },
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
	elseif name == "MAP_CLOSED" then
		self:Hide()
	end
end

function GameLayer.leave:OnClick()
	game.PlayerQuit()
	game.CloseMap()
end
