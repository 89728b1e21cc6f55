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

-- The command panels in the lower right corner: 30 action buttons in three
-- rows of ten and, left of them, the 3 area buttons. A button shows its
-- action's icon cell of ACTION_ICONS; a left click presses it with the held
-- modifiers; pointing at it shows the action's cost.
ACTION_ICONS = "data/textures/ui/actions.dds"

GameActions = uiwnd {
	size = {380, 114},
	layer = layers.WINDOW,
	hidden = true,
	anchors = { BOTTOMRIGHT = {"BOTTOMRIGHT", 0, 0} },
	background = uiimg { color = {20, 25, 30, 200} },
}

GameAreaActions = uiwnd {
	size = {38, 114},
	layer = layers.WINDOW,
	hidden = true,
	anchors = { BOTTOMRIGHT = {"BOTTOMRIGHT", -386, 0} },
	background = uiimg { color = {20, 25, 30, 200} },
}

-- The names of the selected units and the cost of the pointed action.
GameSelectionLine = uitext {
	size = {424, 22},
	layer = layers.WINDOW,
	hidden = true,
	font = "DejaVu Sans,16",
	color = {230, 230, 230, 255},
	anchors = { BOTTOMRIGHT = {"BOTTOMRIGHT", 0, -118} },
}
GameCostLine = uitext {
	size = {424, 22},
	layer = layers.WINDOW,
	hidden = true,
	font = "DejaVu Sans,16",
	color = {255, 220, 120, 255},
	anchors = { BOTTOMRIGHT = {"BOTTOMRIGHT", 0, -142} },
}

-- Shows the button's action (its name and icon rectangle from GetAction)
-- or an empty button.
function ShowActionIcon(button, name, rect)
	if not name then
		if button.shown then
			button.Icon:Hide()
			button.shown = nil
		end
		return
	end
	local key = name .. ":" .. rect[1] .. "," .. rect[2]
	if button.shown ~= key then
		button.Icon:SetTexture(ACTION_ICONS, {rect[1], rect[2], rect[3] - rect[1], rect[4] - rect[2]})
		button.Icon:Show()
		button.shown = key
	end
end

local function MakeActionButton(parent, i, area, column, row)
	local button = uiactbtn {
		index = i,
		type = area and "area" or nil,
		size = {38, 38},
		layer = 1,
		mouse = true,
		anchors = { TOPLEFT = {"TOPLEFT", column * 38, row * 38} },
		Icon = uiimg { size = {38, 38}, hidden = true, anchors = { TOPLEFT = {"TOPLEFT", 0, 0} } },
	}
	function button:OnUpdate()
		local name, rect = GetAction(self)
		ShowActionIcon(self, name, rect)
		if self.pointed then
			GameCostLine:SetStr(name and game.GetFmtCost(name) or "")
		end
	end
	function button:OnClick()
		DoAction(self, argMods)
	end
	function button:OnMouseEnter()
		self.pointed = true
	end
	function button:OnMouseLeave()
		self.pointed = nil
		GameCostLine:SetStr("")
	end
	parent[(area and "Area" or "Action") .. i] = button
	return button
end

for i = 1, 30 do
	MakeActionButton(GameActions, i, false, (i - 1) % 10, math.floor((i - 1) / 10))
end
for i = 1, 3 do
	MakeActionButton(GameAreaActions, i, true, 0, i - 1)
end

-- "Name" for one unit, "Name x3" for several.
function SelectionLineText()
	local selection = game.GetSelection()
	local count = selection and selection.count or 0
	if count == 0 then
		return ""
	end
	local name = game.GetActorName(selection.active) or ""
	if count == 1 then
		return name
	end
	return name .. " x" .. count
end

function GameSelectionLine:OnLoad()
	self:RegisterEvent("SEL_SELECT")
end

function GameSelectionLine:OnEvent(name)
	self:SetStr(SelectionLineText())
end

-- The first selected unit's portrait above the command panels.
GamePortrait = uimodel {
	size = {128, 128},
	layer = layers.WINDOW,
	hidden = true,
	anchors = { BOTTOMRIGHT = {"BOTTOMRIGHT", -430, 0} },
}

function GamePortrait:OnLoad()
	self:RegisterEvent("SEL_SELECT")
end

function GamePortrait:OnEvent(name)
	local selection = game.GetSelection()
	if selection and selection.count and selection.count > 0 then
		ui.SetModel(self, selection[selection.active])
	else
		ui.ClearModel(self)
	end
end

local function ShowGamePanels(shown)
	for _, window in ipairs({GameMinimap, GameActions, GameAreaActions, GameSelectionLine, GameCostLine, GamePortrait}) do
		if shown then
			window:Show()
		else
			window:Hide()
		end
	end
end

function GameLayer:OnLoad()
	self:RegisterEvent("MAP_STARTED")
	self:RegisterEvent("MAP_CLOSED")
end

function GameLayer:OnEvent(name)
	if name == "MAP_STARTED" then
		game.EnableSelection(true)
		game.EnableUnitSelection(true)
		self:Show()
		ShowGamePanels(true)
	elseif name == "MAP_CLOSED" then
		self:Hide()
		ShowGamePanels(false)
		GameSelectionLine:SetStr("")
		GameCostLine:SetStr("")
	end
end

function GameLayer.leave:OnClick()
	game.PlayerQuit()
	game.CloseMap()
end
