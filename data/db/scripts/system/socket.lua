-- The LuaSocket cores are open as the globals socket and mime: the
-- interface reaches them under these names.
socket = socket or {}
mime = mime or {}
