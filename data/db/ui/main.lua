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
