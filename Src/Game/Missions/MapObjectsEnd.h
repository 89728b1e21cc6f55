#pragma once
// The end of a map's objects before the map itself goes: a closing game
// map, a headless run and a test's map end what was made on them this way.
class BaseMap;

// Ends every map object on the map's patches (kept objects stay); each is
// looked up anew by its handle, since ending one may end others.
void EndAllMapObjects(BaseMap& kMap);
