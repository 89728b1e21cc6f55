-- The main menu: a centred window with a title and three rows, and an About
-- window with two lines of text and a way back.

DESKTOP = uiwnd {}

function _ERROR(text, caption)
	print((caption or "Error") .. ": " .. tostring(text))
end

local ROW_FONT = "DejaVu Sans,24b"

-- A mouse-enabled row: its background and, one layer up, its label.
MenuRow = uiwnd {
	virtual = true,
	mouse = true,
	size = {320, 48},
	label = uitext { layer = 1, font = ROW_FONT, color = {230, 230, 230, 255} },
	back = uiimg { color = {60, 70, 90, 255} },
}

MainMenu = uiwnd {
	size = {400, 360},
	layer = layers.WINDOW,
	background = uiimg { color = {25, 30, 40, 255} },
	title = uitext { layer = 1, str = TEXT("menu.title"), font = "DejaVu Sans,32b", color = {255, 220, 120, 255},
		size = {400, 80}, anchors = { TOP = {"TOP", 0, 10} } },
	about = MenuRow { anchors = { TOP = {"TOP", 0, 120} } },
	quit = MenuRow { anchors = { TOP = {"TOP", 0, 190} } },
}

function MainMenu:OnLoad()
	self.about.label:SetStr(TEXT("menu.about"))
	self.quit.label:SetStr(TEXT("menu.quit"))
	self:RegisterEvent("APP_START")
end

function MainMenu:OnEvent(name)
	if name == "APP_START" then
		self:Show()
	end
end

function MainMenu.about:OnMouseUp()
	MainMenu:Hide()
	About:Show()
end

function MainMenu.quit:OnMouseUp()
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
	back = MenuRow { anchors = { BOTTOM = {"BOTTOM", 0, -30} } },
}

function About:OnLoad()
	self.back.label:SetStr(TEXT("menu.back"))
end

function About.back:OnMouseUp()
	About:Hide()
	MainMenu:Show()
end
