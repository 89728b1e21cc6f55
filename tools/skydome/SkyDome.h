#pragma once
// The default sky model: a dome over the camera whose vertex colours run
// from the horizon colour through the middle colour to the zenith colour.
// Written with the scene stream's own writer.
#include <cstddef>
#include <vector>

class NiNode;

// The root "Sky" over one shape "SkyDome": 16 rings of 32 vertices from
// below the horizon to the top, radius 10000, vertex colours as emissive
// and ambient/diffuse, no lighting of its own, no shader.
NiNode* BuildSkyDome();
// The scene file bytes of BuildSkyDome (format 10.4.0.1); false when the
// writer fails.
bool WriteSkyDome(std::vector<char>& vecOut);
