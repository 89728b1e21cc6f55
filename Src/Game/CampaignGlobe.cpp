/*
 * Forwards both globe calls through function pointers that start at built-in defaults and return
 * to them when a setter is given null, so the callers can invoke either pointer without a check.
 */
#include "Src/Game/CampaignGlobe.h"

#include <cstdio>

namespace
{
void LogCampaignGlobe()
{
    fputs("Campaign globe: not shown (no globe map yet)\n", stdout);
}

// No globe window exists yet.
void NoEarthUI() {}

CampaignGlobeHandler s_pfnCampaignGlobe = &LogCampaignGlobe;
CampaignGlobeHandler s_pfnDestroyEarthUI = &NoEarthUI;
}

void ShowCampaignGlobe()
{
    s_pfnCampaignGlobe();
}

void SetCampaignGlobeHandler(CampaignGlobeHandler pfnHandler)
{
    s_pfnCampaignGlobe = pfnHandler ? pfnHandler : &LogCampaignGlobe;
}

void DestroyEarthUI()
{
    s_pfnDestroyEarthUI();
}

void SetEarthUIDestroyHandler(CampaignGlobeHandler pfnHandler)
{
    s_pfnDestroyEarthUI = pfnHandler ? pfnHandler : &NoEarthUI;
}
