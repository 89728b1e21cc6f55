#include "Src/Game/CampaignGlobe.h"

#include <cstdio>

namespace
{
void LogCampaignGlobe()
{
    fputs("Campaign globe: not shown (no globe map yet)\n", stdout);
}

CampaignGlobeHandler s_pfnCampaignGlobe = &LogCampaignGlobe;
}

void ShowCampaignGlobe()
{
    s_pfnCampaignGlobe();
}

void SetCampaignGlobeHandler(CampaignGlobeHandler pfnHandler)
{
    s_pfnCampaignGlobe = pfnHandler ? pfnHandler : &LogCampaignGlobe;
}
