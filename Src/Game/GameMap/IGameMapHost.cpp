/*
 * Holds the installed map host and the fallbacks for hosts that override less. Get serves a static
 * default, built on first use, when none is installed. SetCurrent only borrows the pointer, so
 * pass null before the host is destroyed.
 */
#include "Src/Game/GameMap/IGameMapHost.h"

#include "Src/Common/Map/IMapWorld.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiShader.h"
#include "library/foundation/CQDeterministic.h"

namespace
{
IGameMapHost* s_pGameMapHost = nullptr;
}

void IGameMapHost::EnterDeterministic()
{
    CQDeterministic::Enter();
}

void IGameMapHost::LeaveDeterministic()
{
    CQDeterministic::Leave();
}

CQStringW IGameMapHost::GetText(const char* pszKey)
{
    return CQStringW::FromUtf8(pszKey);
}

void IGameMapHost::SetGeometryShader(NiGeometry* pkGeometry, const char* pszName)
{
    if (!pkGeometry)
        return;
    // Each call makes a new shader that is given just the name.
    NiShader* pkShader = new NiShader;
    pkShader->SetName(pszName);
    pkGeometry->SetShader(pkShader);
}

IGameMapHost& IGameMapHost::Get()
{
    static IGameMapHost s_Default;
    return s_pGameMapHost ? *s_pGameMapHost : s_Default;
}

void IGameMapHost::SetCurrent(IGameMapHost* pHost)
{
    s_pGameMapHost = pHost;
}

void IGameMapHost::PhysicsStep(TFixp xTime, int iFlag)
{
    IMapWorld::Get().PhysicsStep(xTime, iFlag);
}
