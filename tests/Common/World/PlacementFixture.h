#pragma once
// The placement tests' world: a 32 x 32-cell map of 8-cell patches (1600
// world units) on flat ground at height 0, and map objects whose model bounds
// the test sets directly (kind, centre, half extents, radius, the collision
// volume flag), filed in the patch of their position.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/MapObject.h"
#include "engine/scene/collision/CQBroadphaseShape.h"
#include "library/foundation/CQRandom.h"
#include "tests/Common/Map/MovementTestSupport.h"

class PlacementObject : public CMapObject
{
public:
    PlacementObject(BaseMap* pMap, int iKind, const Vec3& kHalfExtents, double dRadius)
    {
        m_pMap = pMap;
        m_kModel.m_iBoundKind = iKind;
        m_kModel.m_afExtents[0] = MapF(kHalfExtents.x);
        m_kModel.m_afExtents[1] = MapF(kHalfExtents.y);
        m_kModel.m_afExtents[2] = MapF(kHalfExtents.z);
        m_kModel.m_fRadius = static_cast<float>(dRadius);
        m_kModel.m_uFlags |= TModelData::FLAG_COLLISION_BOUND;
        m_pModel = &m_kModel;
    }
    Mat3 GetRotation() override { return m_kRotation; }
    void Done() override
    {
        RemoveFromPatchList(*this);
        m_pModel = nullptr;
        CMapObject::Done();
    }
    void PlaceAt(double x, double y, double z) { RefileAt(MoveV(x, y, z)); }
    void SetScaleField(double s) { m_xScale = MoveX(s); }
    void SetModel(bool bOn) { m_pModel = bOn ? &m_kModel : nullptr; }
    void SetSilent(bool bOn)
    {
        SetStateBits(bOn ? GetStateBits() | STATE_SILENT : GetStateBits() & ~uint32_t(STATE_SILENT));
    }

    TModelData m_kModel;
    Mat3 m_kRotation = MoveIdentity();
};

class PlacementFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pMap = new MoveTestMap;
        m_pMap->AddRef();
        ASSERT_TRUE(m_pMap->AllocTerrainArrays(8, 32, 32));
        m_pMap->GetRandomQuiet()->Seed(4711);
    }
    void TearDown() override
    {
        for (PlacementObject* p : m_Objects)
        {
            p->Done();
            p->Release();
        }
        m_Objects.clear();
        if (m_pMap)
            m_pMap->Release();
        m_pMap = nullptr;
    }
    // A sphere model of the radius at (x, y, z): half extents (r, r, r).
    PlacementObject* Sphere(double x, double y, double z, double r)
    {
        return Object(COLLISION_KIND_SPHERE, x, y, z, MoveV(r, r, r), r);
    }
    PlacementObject* Object(int iKind, double x, double y, double z, const Vec3& kHalfExtents, double dRadius)
    {
        PlacementObject* p = new PlacementObject(m_pMap, iKind, kHalfExtents, dRadius);
        p->AddRef();
        p->PlaceAt(x, y, z);
        m_Objects.push_back(p);
        return p;
    }
    void SetHeight(int i, int j, double h) { m_pMap->SetVertexHeight(i, j, static_cast<float>(h)); }

    enum : int
    {
        COLLISION_KIND_SPHERE = 0,
        COLLISION_KIND_CAPSULE = 1,
        COLLISION_KIND_BOX = 2,
    };

    HostScope m_Scope;
    MoveTestMap* m_pMap = nullptr;
    std::vector<PlacementObject*> m_Objects;
};
