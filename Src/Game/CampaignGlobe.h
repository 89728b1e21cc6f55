#pragma once
// The campaign globe shown when no map runs at start. Until the globe
// exists, showing it only logs; a handler may be installed in its place.
using CampaignGlobeHandler = void (*)();

void ShowCampaignGlobe();
// Null restores the default.
void SetCampaignGlobeHandler(CampaignGlobeHandler pfnHandler);
