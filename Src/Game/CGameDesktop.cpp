#include "Src/Game/CGameDesktop.h"

namespace
{
CGameDesktop* s_pGameDesktop = nullptr;
}

CGameDesktop::CGameDesktop()
{
    s_pGameDesktop = this;
}

CGameDesktop::~CGameDesktop()
{
    if (s_pGameDesktop == this)
        s_pGameDesktop = nullptr;
}

CGameDesktop* CGameDesktop::GetGameDesktop()
{
    return s_pGameDesktop;
}

QCLASS_REGISTER(CGameDesktop, CBaseDesktop)
