-- Developer tools: F11 opens the camera-movie editor (the old-style layout
-- "movie_timeline"), which asks here for the name of the movie file
-- ("local/movies/<name>") it loads or saves.

DevKeys = uiwnd {
	keyboard = true,
}

function DevKeys:OnLoad()
	self:Show()
end

function DevKeys:OnKeyDown(name)
	if name == "F11" then
		OpenLayout("movie_timeline")
		return true
	end
end

-- The name field; its background lies a layer below it, so that the typed
-- text (the field draws itself at its own layer) shows over it.
MovieName = uiedit {
	size = {320, 24},
	layer = layers.WINDOW,
	hidden = true,
	mouse = true,
	keyboard = true,
	font = "DejaVu Sans,16",
	color = {255, 255, 255, 255},
	anchors = { CENTER = {"CENTER", 0, 0} },
	background = uiimg { layer = -1, color = {20, 25, 30, 220} },
}

function MovieName:OnLoad()
	self:RegisterEvent("MOVIE_LOAD")
	self:RegisterEvent("MOVIE_SAVE")
end

function MovieName:OnEvent(name)
	self.action = name
	self:SetStr("")
	self:Show()
	self:SetFocus()
end

function MovieName:OnKeyEnter()
	local text = self:GetStr()
	self:SetStr("")
	self:RemoveFocus()
	self:Hide()
	if text and text ~= "" then
		if self.action == "MOVIE_SAVE" then
			game.SaveMovie(text)
		else
			game.LoadMovie(text)
		end
	end
end

function MovieName:OnKeyEscape()
	self:SetStr("")
	self:RemoveFocus()
	self:Hide()
end
