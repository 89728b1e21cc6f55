#pragma once
// The detail objects' scene side.
class CWorldObject;

// Clears the no-shadow bit of the object's change flags when it casts a
// shadow, sets it otherwise.
void SetCastsShadow(CWorldObject& kObject, bool bCasts);
