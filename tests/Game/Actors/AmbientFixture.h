#pragma once
// The small placed objects' world: the actor tests' map and definitions,
// the ambient test definitions (data/db/test/ambient.dt) with their models,
// a decal "TestMolten", and services that record decals, their shader
// values and alpha, passability calls, camera shakes and sounds.
#include <cfloat>
#include <map>
#include <string>
#include <vector>

#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/World/AmbientObjectServices.h"
#include "tests/Game/Actors/ActorFixture.h"

// An actor that records the hits it takes.
class DamageProbe : public Actor
{
    QCLASS_DECLARE(DamageProbe)

public:
    struct Hit
    {
        double m_dAmount;
        std::string m_strKind;
        bool m_bNoAttacker;
        bool m_bParams;
    };
    bool TakeDamage(TDamageInfo* pDamage) override;
    std::vector<Hit> m_Hits;
};

class AmbientServices : public ActorServices, public IAmbientObjectServices
{
public:
    ~AmbientServices() override;
    CDecal* AddDecal(BaseMap& kMap, TDecalDef* pDef, const float* pfPos, float fSize, float fAngle) override;
    void RemoveDecal(BaseMap& kMap, CDecal* pDecal) override;
    void SetDecalAlpha(CDecal& kDecal, float fAlpha) override;
    void SetPassable(CMapObject& kObject, bool bBlock, bool bForce) override;
    CQObject* PlaySound(CMapObject& kObject, const char* pszFile, uint32_t uFlags) override;
    void ShakeCamera(const Vec3& kAt) override;
    bool SetDecalShaderFloat(CDecal& kDecal, const char* pszName, float fValue) override;
    CQString GetDecalShaderName(CDecal&) override { return CQString(m_strDecalShader.c_str()); }

    std::vector<std::string> m_Lines;
    std::vector<CDecal*> m_Decals;        // owned
    std::map<std::string, float> m_Values; // shader values and "alpha"
    std::string m_strDecalShader = "_Decal_Molten_Spot";
    int m_aiDecalRect[4] = {4, 4, 6, 6};
};

class AmbientFixture : public ActorFixture
{
protected:
    void AddDataFiles(const std::string& strData) override;
    void SetUp() override;
    void TearDown() override;

    // Created by definition at (x, y); the fixture ends it.
    CGameObject* MakeObject(const char* pszId, double x, double y);
    void SetTime(double dSeconds) { m_pMap->SetLogicTime(Fx(dSeconds)); }
    // The map's objects of that class (null: all), in the map's order.
    std::vector<CMapObject*> AllObjects(const TClassRecord* pRecord)
    {
        std::vector<CMapObject*> vecFound;
        const float afCentre[3] = {0.0f, 0.0f, 0.0f};
        CMap::CObjIterator kIterator(m_pMap, afCentre, FLT_MAX, pRecord, false);
        while (CMapObject* pObject = kIterator.Next())
            vecFound.push_back(pObject);
        return vecFound;
    }

    AmbientServices m_Ambient;
    std::vector<CGameObject*> m_Objects;
    bool m_bParticleLoaders = false;
    bool m_bAnimationLoaders = false;
};
