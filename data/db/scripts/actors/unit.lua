-- Units and buildings run the programs of Actor until their own classes
-- define them: what their class tables lack they look up in Actor.
Unit = Unit or {}
if getmetatable(Unit) == nil then
	setmetatable(Unit, { __index = Actor })
end

Building = Building or {}
if getmetatable(Building) == nil then
	setmetatable(Building, { __index = Actor })
end
