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

-- Away while a map runs, back when it closes; at start the logo shows it
-- when it ends (at once without a logo widget).
function MainMenu:OnEvent(name)
	if name == "MAP_CLOSED" or (name == "APP_START" and not LogoMovie) then
		self:Show()
	elseif name == "MAP_STARTED" then
		self:Hide()
	end
	-- The campaign globe turns behind the menu from the start.
	if name == "APP_START" then
		game.LoadEarth()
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
	options = MenuButton { str = TEXT("menu.options"), anchors = { TOP = {"TOP", 0, 140} } },
	logo = MenuButton { str = TEXT("menu.logo"), size = {150, 40}, font = "DejaVu Sans,16b",
		anchors = { TOPRIGHT = {"TOPRIGHT", -10, 10} } },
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
	if name == "MAP_CLOSED" or (name == "APP_START" and not LogoMovie) then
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

-- The campaign's missions are the humans': the globe behind flies to their
-- region while the list is open.
function MenuMore.missions:OnClick()
	MissionList:Fill()
	MissionList:Show()
	game.SelectScene("humans")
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
function MissionList.close:OnClick()
	MissionList:Hide()
	game.SelectScene("earth_start")
end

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

-- The logo movie: it plays at start before the menus, and from About's
-- "Logo"; shown, it plays once and hides itself at its end. A click on it
-- or a key skips it; a map that starts hides it.
LogoMovie = uibink {
	size = {1024, 768},
	layer = layers.DIALOG,
	hidden = true,
	mouse = true,
	keyboard = true,
	movie = "data/movies/logos/TXQ_LOGO_HD720p.bik",
}

function LogoMovie:OnLoad()
	self:RegisterEvent("APP_START")
	self:RegisterEvent("MOVIE_END")
	self:RegisterEvent("MAP_STARTED")
end

function LogoMovie:OnEvent(name)
	if name == "APP_START" then
		self.beforeMenus = true
		self:Show()
	elseif name == "MOVIE_END" then
		if not self:IsHidden() then
			self:Hide()
		end
		-- Also when the start's logo was hidden before its end.
		if self.beforeMenus then
			self.beforeMenus = nil
			MainMenu:Show()
			MenuMore:Show()
		end
	elseif name == "MAP_STARTED" then
		self.beforeMenus = nil
		self:Hide()
	end
end

-- Hidden, it posts its end, which brings the menus at start.
function LogoMovie:OnMouseDown()
	self:Hide()
end

function LogoMovie:OnKeyDown()
	self:Hide()
end

-- The options: display mode, vertical sync, detail and volume. Each row
-- steps its value; Apply saves the settings and applies the video ones.
Options = uiwnd {
	size = {500, 480},
	layer = layers.DIALOG,
	hidden = true,
	background = uiimg { color = {30, 35, 45, 255} },
	display = MenuButton { size = {440, 48}, anchors = { TOP = {"TOP", 0, 30} } },
	vsync = MenuButton { size = {440, 48}, anchors = { TOP = {"TOP", 0, 100} } },
	detail = MenuButton { size = {440, 48}, anchors = { TOP = {"TOP", 0, 170} } },
	volume = MenuButton { size = {440, 48}, anchors = { TOP = {"TOP", 0, 240} } },
	apply = MenuButton { str = TEXT("options.apply"), anchors = { TOP = {"TOP", 0, 320} } },
	back = MenuButton { str = TEXT("menu.back"), anchors = { TOP = {"TOP", 0, 390} } },
}

function Options:Refresh()
	local s = self.settings
	local mode = self.modes[self.mode]
	self.display:SetStr(TEXT("options.display") .. ": " .. (mode and (mode.width .. " x " .. mode.height) or "-"))
	self.vsync:SetStr(TEXT("options.vsync") .. ": " .. TEXT(s.vsync ~= 0 and "options.on" or "options.off"))
	self.detail:SetStr(TEXT("options.detail") .. ": " .. TEXT(s.tex_lod ~= 0 and "options.high" or "options.low"))
	self.volume:SetStr(TEXT("options.volume") .. ": " .. s.audiovolume)
end

function Options:OnShow()
	self.settings = game.GetSettings()
	self.modes = game.EnumDisplaySettings()
	self.mode = #self.modes
	for i, m in ipairs(self.modes) do
		if m.width == self.settings.window.width and m.height == self.settings.window.height then
			self.mode = i
		end
	end
	self:Refresh()
end

function Options.display:OnClick()
	if #Options.modes > 0 then
		Options.mode = Options.mode % #Options.modes + 1
	end
	Options:Refresh()
end

function Options.vsync:OnClick()
	Options.settings.vsync = Options.settings.vsync ~= 0 and 0 or 1
	Options:Refresh()
end

function Options.detail:OnClick()
	Options.settings.tex_lod = Options.settings.tex_lod ~= 0 and 0 or 1
	Options:Refresh()
end

function Options.volume:OnClick()
	Options.settings.audiovolume = (Options.settings.audiovolume + 25) % 125
	Options:Refresh()
end

function Options.apply:OnClick()
	local s = Options.settings
	local mode = Options.modes[Options.mode]
	local saved = {vsync = s.vsync, tex_lod = s.tex_lod, audiovolume = s.audiovolume}
	local video = {vsync = s.vsync, tex_lod = s.tex_lod, anisotropy = s.anisotropy, postprocess = s.postprocess,
		reflections = s.reflections, shadow_lod = s.shadow_lod, models_lod = s.models_lod,
		shader_detail = s.shader_detail, effects_lod = s.effects_lod, multi_sample = s.multi_sample}
	if mode then
		saved.rect_fullscreen = "0,0," .. mode.width .. "," .. mode.height
		video.rc = saved.rect_fullscreen
		video.fulscreen = s.stratfullscreen
	end
	game.ApplyVideoSettings(video)
	game.SaveSettings(saved)
end

function About.options:OnClick()
	About:Hide()
	Options:Show()
end

function About.logo:OnClick()
	LogoMovie:Show()
end

function Options.back:OnClick()
	Options:Hide()
	MainMenu:Show()
end
