#pragma once
// The campaign globe shown when no map runs at start. Until the globe
// exists, showing it only logs; a handler may be installed in its place.
using CampaignGlobeHandler = void (*)();

void ShowCampaignGlobe();
// Deletes the globe's window when one is open (a map closes).
void DestroyEarthUI();
// Null restores the defaults.
void SetCampaignGlobeHandler(CampaignGlobeHandler pfnHandler);
void SetEarthUIDestroyHandler(CampaignGlobeHandler pfnHandler);
