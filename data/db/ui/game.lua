-- The in-game layer: shown while a map runs, with a way back to the menu.

GameLayer = uiwnd {
	size = {200, 60},
	layer = layers.WINDOW,
	hidden = true,
	keyboard = true,
	anchors = { TOPRIGHT = {"TOPRIGHT", -10, 10} },
	leave = MenuButton { str = TEXT("menu.leave"), size = {180, 40}, font = "DejaVu Sans,20b",
		anchors = { CENTER = {"CENTER", 0, 0} } },
}

-- The gauges' bar colours as red, green, blue and alpha bytes: "left" fills
-- a bar up to its value, "right" the rest.
ProgressColors = {
	health = { left = {40, 220, 40, 255}, right = {200, 30, 30, 255} },
	health_enemy = { left = {230, 120, 20, 255}, right = {110, 20, 20, 255} },
	power = { left = {40, 120, 255, 255}, right = {20, 40, 90, 255} },
	shield = { left = {120, 220, 255, 255}, right = {40, 60, 90, 255} },
	capture = { left = {240, 240, 240, 255}, right = {60, 60, 60, 255} },
	upgrade = { left = {240, 200, 40, 255}, right = {60, 60, 60, 255} },
	pickitem = { left = {240, 200, 40, 255}, right = {60, 60, 60, 255} },
}

-- The players' colours by 1-based player number, as red, green and blue
-- bytes: the minimap's squares, the chat's names and the lobby's colour
-- numbers; the same as the units' own faction tints.
PlayerColors = {
	{204, 26, 26},
	{26, 77, 230},
	{26, 179, 26},
	{230, 204, 26},
	{153, 26, 179},
	{26, 179, 179},
	{230, 128, 26},
	{128, 128, 128},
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

-- Stop for the selected own units (game.StopAction), above the command
-- panel's right end; its icon is Stop's cell (column 3, row 1, counted from
-- 1 as the actions' "icon" is) and shows while the panel offers the
-- selection's actions.
STOP_ICON = {76, 0, 114, 38}

GameStop = uibtn {
	size = {38, 38},
	layer = layers.WINDOW,
	hidden = true,
	mouse = true,
	anchors = { BOTTOMRIGHT = {"BOTTOMRIGHT", 0, -166} },
	background = uiimg { color = {20, 25, 30, 200} },
	Icon = uiimg { size = {38, 38}, layer = 1, hidden = true, anchors = { TOPLEFT = {"TOPLEFT", 0, 0} } },
}

function GameStop:OnUpdate()
	ShowActionIcon(self, GetAction(GameActions.Action1) and "Stop" or nil, STOP_ICON)
end

function GameStop:OnClick()
	game.StopAction()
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

-- The chat above the minimap: the last eight lines, newest at the bottom.
-- Return opens the chat line; Return in it sends the line (to everybody
-- unless the map decides otherwise) and closes it, Escape closes it.
CHAT_LINES = 8

GameChat = uiwnd {
	size = {520, CHAT_LINES * 20},
	layer = layers.WINDOW,
	hidden = true,
	anchors = { BOTTOMLEFT = {"BOTTOMLEFT", 10, -290} },
}
for i = 1, CHAT_LINES do
	GameChat["line" .. i] = uitext {
		layer = 1,
		size = {520, 20},
		font = "DejaVu Sans,16",
		color = {255, 255, 255, 255},
		anchors = { TOPLEFT = {"TOPLEFT", 0, (i - 1) * 20} },
	}
end
GameChat.lines = {}

function GameChat:AddLine(text)
	local lines = self.lines
	lines[#lines + 1] = text
	if #lines > CHAT_LINES then
		table.remove(lines, 1)
	end
	local first = #lines - CHAT_LINES
	for i = 1, CHAT_LINES do
		self["line" .. i]:SetStr(lines[first + i] or "")
	end
end
-- The chat window of the interface (ui.Chat).
Chat = GameChat

GameChatLine = uiedit {
	size = {520, 24},
	layer = layers.WINDOW,
	hidden = true,
	mouse = true,
	keyboard = true,
	font = "DejaVu Sans,16",
	color = {255, 255, 255, 255},
	anchors = { BOTTOMLEFT = {"BOTTOMLEFT", 10, -262} },
	background = uiimg { layer = -1, color = {20, 25, 30, 200} },
}

function GameChatLine:OnKeyEnter()
	local text = self:GetStr()
	self:SetStr("")
	self:RemoveFocus()
	self:Hide()
	if text and text ~= "" then
		game.SendMessage(text, true)
	end
end

function GameChatLine:OnKeyEscape()
	self:SetStr("")
	self:RemoveFocus()
	self:Hide()
end

function GameLayer:OnKeyEnter()
	if not GameChat:IsHidden() and GameChatLine:IsHidden() then
		GameChatLine:Show()
		GameChatLine:SetFocus()
	end
end

-- The units' health bars show while Alt is held (the global gauge).
function GameLayer:OnKeyDown(name, mods)
	if mods.key == "Alt" then
		game.ToggleGlobalGauge(true)
	end
end

function GameLayer:OnKeyUp(name, mods)
	if mods.key == "Alt" then
		game.ToggleGlobalGauge(false)
	end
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
		SetModel(self, selection[selection.active])
	else
		ClearModel(self)
	end
end

local function ShowGamePanels(shown)
	for _, window in ipairs({GameMinimap, GameActions, GameAreaActions, GameStop, GameSelectionLine, GameCostLine, GameChat, GamePortrait}) do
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
		-- The map starts paused: the game runs once the layer is up.
		game.Pause(false)
		game.EnableSelection(true)
		game.EnableUnitSelection(true)
		self:Show()
		ShowGamePanels(true)
	elseif name == "MAP_CLOSED" then
		self:Hide()
		ShowGamePanels(false)
		GameChatLine:Hide()
		GameChat.lines = {}
		for i = 1, CHAT_LINES do
			GameChat["line" .. i]:SetStr("")
		end
		GameSelectionLine:SetStr("")
		GameCostLine:SetStr("")
	end
end

-- Back to the main menu, the campaign globe behind it again: the globe map
-- loads once the closed map is gone (while "MAP_CLOSED" is posted the map
-- still runs, and game.LoadEarth does nothing).
function GameLayer.leave:OnClick()
	game.PlayerQuit()
	game.CloseMap()
	game.LoadEarth()
end

-- After a game: the human players' statistics of each kind, highest first.
OUTCOME_KINDS = { "Damage dealt", "Healing", "Enemies killed", "Units lost", "Commands", "Damage taken" }

EndScreen = uiwnd {
	size = {360, 260},
	layer = layers.DIALOG,
	hidden = true,
	anchors = { TOPRIGHT = {"TOPRIGHT", -20, 20} },
	background = uiimg { color = {25, 30, 40, 235} },
	lines = uitext { layer = 1, font = "DejaVu Sans,16", color = {230, 230, 230, 255}, size = {340, 200},
		anchors = { TOP = {"TOP", 0, 10} } },
	close = MenuButton { str = "Close", size = {160, 36}, font = "DejaVu Sans,18b",
		anchors = { BOTTOM = {"BOTTOM", 0, -10} } },
}

function EndScreen:OnLoad()
	self:RegisterEvent("MAP_STARTED")
	self:RegisterEvent("MAP_CLOSED")
end

function EndScreen:OnEvent(name)
	if name == "MAP_STARTED" then
		self.played = true
		self:Hide()
	elseif name == "MAP_CLOSED" and self.played then
		local text = ""
		for kind = 1, 6 do
			local best = (game.GetOutcomeStats(kind) or {})[1]
			text = text .. OUTCOME_KINDS[kind] .. ": " .. (best and (best.name .. " " .. best.value) or "-") .. "\n"
		end
		self.lines:SetStr(text)
		self:Show()
	end
end

function EndScreen.close:OnClick()
	EndScreen:Hide()
end
