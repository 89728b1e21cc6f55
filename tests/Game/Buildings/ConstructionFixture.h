#pragma once
// The construction-site tests' world: the building fixture with the test
// sites of construction_test.dt, deposits, the map's passes of one step and
// a clean-up of every site, deposit and building left on the map.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Buildings/Building.h"
#include "Src/Game/Buildings/Construction.h"
#include "Src/Game/Buildings/Xenolite.h"
#include "library/foundation/CQObjectIDTable.h"
#include "tests/Game/Buildings/BuildingFixture.h"

class ConstructionFixture : public BuildingFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        AddBuildingFiles(strData);
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/buildings/construction_test.dt",
                                   strData + "/db/test/construction_test.dt");
    }
    void TearDown() override
    {
        // Sites, deposits and finished buildings are the map's, not the fixture's.
        std::vector<uint32_t> vecLeft;
        CMap::CObjIterator it(m_pMap, nullptr, 3.4028235e38f, &CMapObject::s_ClassRecord, false);
        while (CMapObject* p = it.Next())
            if (std::find(m_Actors.begin(), m_Actors.end(), p) == m_Actors.end())
                vecLeft.push_back(p->GetHandle());
        for (uint32_t h : vecLeft)
            if (CMapObject* p = Living(h))
                DestroyMapObject(p);
        IWorkSubjects::SetCurrent(nullptr);
        BuildingFixture::TearDown();
    }
    static CMapObject* Living(uint32_t h)
    {
        CMapObject* p = h ? CMapObject::DynamicCast(FindObjectByID(h)) : nullptr;
        return p && !(p->GetStateBits() & CMapObject::STATE_DEAD) ? p : nullptr;
    }
    CFaction* Faction(int i) { return dynamic_cast<CFaction*>(m_pMap->GetFaction(static_cast<uint8_t>(i))); }
    CConstruction* Site(const char* pszId, double x, double y, int iFaction)
    {
        CConstruction* p = CConstruction::Create(iFaction, Vec3{Fx(x), Fx(y), TFixp{}}, nullptr, K(pszId));
        return p;
    }
    // A deposit with a site of the faction on it.
    CConstruction* SiteOnDeposit(const char* pszId, double x, double y, int iFaction)
    {
        Deposit(x, y);
        return Site(pszId, x, y, iFaction);
    }
    void Deposit(double x, double y)
    {
        CMapObject::Create(K("Xenolite"), Vec3{Fx(x), Fx(y), TFixp{}}, 0, nullptr, "", nullptr, 0);
    }
    static TFixp StepTime(int iStep) { return FixpFromInt(iStep) / FixpFromInt(20); }
    // The map's passes of one step; ends the site as the map would.
    int Step(CConstruction*& rpSite, int iStep)
    {
        const TFixp xTime = StepTime(iStep);
        m_pMap->SetLogicTime(xTime);
        int iResult = rpSite->UpdatePhase2(xTime);
        if (iResult < 4)
            iResult = rpSite->UpdatePhase3(xTime);
        if (iResult >= 4) {
            DestroyMapObject(rpSite);
            rpSite = nullptr;
        }
        return iResult;
    }
    std::vector<Building*> Buildings(const char* pszId)
    {
        std::vector<Building*> vec;
        CMap::CObjIterator it(m_pMap, nullptr, 3.4028235e38f, &Building::s_ClassRecord, false);
        while (CMapObject* p = it.Next())
            if (Building* b = CastToBuilding(p); b && !(b->GetStateBits() & CMapObject::STATE_DEAD) &&
                                                 b->GetDefinition() && b->GetDefinition()->m_kId == K(pszId))
                vec.push_back(b);
        return vec;
    }
    static int DepositHolder(CMapObject& kDeposit)
    {
        int i = -7;
        kDeposit.GetInt(K("construction"), i);
        return i;
    }
    CMapObject* DepositAt(double x, double y)
    {
        const float af[3] = {static_cast<float>(x), static_cast<float>(y), 0.0f};
        CMap::CObjIterator it(m_pMap, af, 10.0f, &CXenolite::s_ClassRecord, false);
        return it.Next();
    }
    // Progress to the fraction of the maximum through a builder's call.
    int ProgressTo(CConstruction& kSite, double dFraction, int iHandle = -1)
    {
        return kSite.UpdateProgress(kSite.GetMaxPower() * Fx(dFraction) - kSite.GetCurPower(), iHandle);
    }
};

