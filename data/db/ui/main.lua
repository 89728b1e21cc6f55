-- The main menu: a centred window with a title and three rows, and an About
-- window with two lines of text and a way back. Each row is a scripted
-- button: lighter under the pointer, darker while pressed, clicking on the
-- release.

DESKTOP = uiwnd {}

function _ERROR(text, caption)
	print((caption or "Error") .. ": " .. tostring(text))
end

-- A menu row: a plain rectangle for each state and, one layer up, its label.
MenuButton = uibtn {
	virtual = true,
	size = {320, 48},
	font = "DejaVu Sans,24b",
	NormalImage = uiimg { color = {60, 70, 90, 255} },
	HighImage = uiimg { color = {90, 105, 135, 255} },
	PushImage = uiimg { color = {35, 40, 55, 255} },
	NormalText = uitext { layer = 1, color = {230, 230, 230, 255} },
}

MainMenu = uiwnd {
	size = {400, 360},
	layer = layers.WINDOW,
	background = uiimg { color = {25, 30, 40, 255} },
	title = uitext { layer = 1, str = TEXT("menu.title"), font = "DejaVu Sans,32b", color = {255, 220, 120, 255},
		size = {400, 80}, anchors = { TOP = {"TOP", 0, 10} } },
	skirmish = MenuButton { str = TEXT("menu.skirmish"), anchors = { TOP = {"TOP", 0, 120} } },
	about = MenuButton { str = TEXT("menu.about"), anchors = { TOP = {"TOP", 0, 190} } },
	quit = MenuButton { str = TEXT("menu.quit"), anchors = { TOP = {"TOP", 0, 260} } },
}

function MainMenu:OnLoad()
	self:RegisterEvent("APP_START")
	self:RegisterEvent("MAP_STARTED")
	self:RegisterEvent("MAP_CLOSED")
end

-- Away while a map runs, back when it closes.
function MainMenu:OnEvent(name)
	if name == "APP_START" or name == "MAP_CLOSED" then
		self:Show()
	elseif name == "MAP_STARTED" then
		self:Hide()
	end
end

-- A skirmish of two players: the temporary map "skirmish" when there is one,
-- else a map generated from the point's seed; the tile set follows the
-- climate when no template is named.
function MainMenu.skirmish:OnClick()
	game.StartRandomMap("humans", 2, "skirmish", {0, 0, 0})
end

function MainMenu.about:OnClick()
	MainMenu:Hide()
	About:Show()
end

function MainMenu.quit:OnClick()
	game.Quit(false)
end

About = uiwnd {
	size = {500, 300},
	layer = layers.DIALOG,
	hidden = true,
	background = uiimg { color = {30, 40, 30, 255} },
	line1 = uitext { layer = 1, str = TEXT("about.line1"), font = "DejaVu Sans,20", size = {480, 40},
		anchors = { TOP = {"TOP", 0, 30} } },
	line2 = uitext { layer = 1, str = TEXT("about.line2"), font = "DejaVu Sans,20", size = {480, 40},
		anchors = { TOP = {"TOP", 0, 80} } },
	back = MenuButton { str = TEXT("menu.back"), anchors = { BOTTOM = {"BOTTOM", 0, -30} } },
}

function About.back:OnClick()
	About:Hide()
	MainMenu:Show()
end

-- Left of the menu: the profile, the campaign's missions and the skirmish
-- maps, each a screen of its own.
MenuMore = uiwnd {
	size = {360, 220},
	layer = layers.WINDOW,
	anchors = { LEFT = {"LEFT", 40, 0} },
	background = uiimg { color = {25, 30, 40, 255} },
	profile = MenuButton { str = "Profile", anchors = { TOP = {"TOP", 0, 16} } },
	missions = MenuButton { str = "Missions", anchors = { TOP = {"TOP", 0, 86} } },
	maps = MenuButton { str = "Skirmish maps", anchors = { TOP = {"TOP", 0, 156} } },
}

function MenuMore:OnLoad()
	self:RegisterEvent("APP_START")
	self:RegisterEvent("MAP_STARTED")
	self:RegisterEvent("MAP_CLOSED")
end

function MenuMore:OnEvent(name)
	if name == "APP_START" or name == "MAP_CLOSED" then
		self:Show()
	elseif name == "MAP_STARTED" then
		self:Hide()
		MissionList:Hide()
		SkirmishMaps:Hide()
		LoadingShot:Hide()
	end
end

function MenuMore.profile:OnClick()
	MainMenu:Hide()
	Profile:Show()
end

function MenuMore.missions:OnClick()
	MissionList:Fill()
	MissionList:Show()
end

function MenuMore.maps:OnClick()
	SkirmishMaps:Fill()
	SkirmishMaps:Show()
end

-- The campaign's missions (only the first is open); a click on an open one
-- shows a loading picture and starts it.
MissionList = uiwnd {
	size = {360, 200},
	layer = layers.DIALOG,
	hidden = true,
	anchors = { BOTTOMLEFT = {"BOTTOMLEFT", 40, -40} },
	background = uiimg { color = {30, 35, 45, 255} },
	row1 = MenuButton { font = "DejaVu Sans,18b", anchors = { TOP = {"TOP", 0, 16} } },
	row2 = MenuButton { font = "DejaVu Sans,18b", anchors = { TOP = {"TOP", 0, 76} } },
	close = MenuButton { str = "Close", anchors = { TOP = {"TOP", 0, 136} } },
}

function MissionList:Fill()
	self.missions = game.LoadMissionsList() or {}
	for i, row in ipairs({self.row1, self.row2}) do
		local mission = self.missions[i]
		local info = mission and game.GetLocationInfo(mission.map)
		row:SetStr(mission and (((info and info.title) or mission.map) .. " (" .. mission.state .. ")") or "")
	end
end

local function StartMission(i)
	local mission = MissionList.missions and MissionList.missions[i]
	if mission and mission.state == "open" then
		LoadingShot:ShowFor("missions")
		game.LoadMap(mission.map, "humans")
	end
end

function MissionList.row1:OnClick() StartMission(1) end
function MissionList.row2:OnClick() StartMission(2) end
function MissionList.close:OnClick() MissionList:Hide() end

-- The random-map templates and the climate point each is generated at.
SKIRMISH_CLIMATES = { Desert = {0, 0, 0}, Jungle = {1, 0, 1}, Snow = {0, 0, 1} }

SkirmishMaps = uiwnd {
	size = {360, 260},
	layer = layers.DIALOG,
	hidden = true,
	anchors = { TOPLEFT = {"TOPLEFT", 40, 40} },
	background = uiimg { color = {30, 35, 45, 255} },
	row1 = MenuButton { anchors = { TOP = {"TOP", 0, 16} } },
	row2 = MenuButton { anchors = { TOP = {"TOP", 0, 76} } },
	row3 = MenuButton { anchors = { TOP = {"TOP", 0, 136} } },
	close = MenuButton { str = "Close", anchors = { TOP = {"TOP", 0, 196} } },
}

function SkirmishMaps:Fill()
	self.templates = game.EnumMapTemplates() or {}
	for i, row in ipairs({self.row1, self.row2, self.row3}) do
		local entry = self.templates[i]
		row:SetStr(entry and entry.name or "")
	end
end

local function StartSkirmish(i)
	local entry = SkirmishMaps.templates and SkirmishMaps.templates[i]
	if entry then
		LoadingShot:ShowFor(entry.template)
		game.StartRandomMap("humans", 2, "skirmish", SKIRMISH_CLIMATES[entry.template] or {0, 0, 0})
	end
end

function SkirmishMaps.row1:OnClick() StartSkirmish(1) end
function SkirmishMaps.row2:OnClick() StartSkirmish(2) end
function SkirmishMaps.row3:OnClick() StartSkirmish(3) end
function SkirmishMaps.close:OnClick() SkirmishMaps:Hide() end

-- The map-start screen: a loading picture of the map's kind (or a general
-- one) until the map runs.
LoadingShot = uiwnd {
	size = {640, 480},
	layer = layers.TOPMOST,
	hidden = true,
	picture = uiimg { color = {255, 255, 255, 255} },
}

function LoadingShot:ShowFor(prefix)
	local shots = game.EnumLoadingShots(prefix)
	if shots then
		self.picture:SetTexture(shots[1])
		self:Show()
	end
end
