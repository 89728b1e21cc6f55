-- One window with a text and an image, shown at APP_START.
DESKTOP = uiwnd {}

Box = uiwnd {
	size = {400, 200},
	mouse = true,
	anchors = { TOPLEFT = {"TOPLEFT", 100, 50} },
	pic = uiimg { color = {255, 0, 0, 255}, size = {200, 100}, anchors = { BOTTOMRIGHT = {"BOTTOMRIGHT", -10, -10} } },
	caption = uitext { str = "Hi", font = "Test,20", color = {0, 255, 0, 255}, take_str_size = true,
		anchors = { TOPLEFT = {"TOPLEFT", 8, 6} } },
}

function Box:OnLoad()
	self:RegisterEvent("APP_START")
end

function Box:OnEvent(name)
	self:Show()
end
