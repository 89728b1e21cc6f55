#pragma once
// A world object that keeps its position and rotation in plain fields, a
// grid map whose logic time the test sets, and the conversions between
// doubles and TFixp that the movement tests compare with.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/WorldObject.h"
#include "tests/Common/Map/MapTestFixture.h"

inline TFixp MoveX(double d)
{
    return FixpFromBits(std::bit_cast<uint32_t>(static_cast<float>(d)));
}
inline double MoveD(TFixp x)
{
    return static_cast<double>(std::bit_cast<float>(x.m_uBits));
}
inline Vec3 MoveV(double x, double y, double z)
{
    return Vec3{MoveX(x), MoveX(y), MoveX(z)};
}

// Row-major rotation about a unit axis by degrees (double precision).
inline Mat3 MoveRotation(double ax, double ay, double az, double dDegrees)
{
    const double a = dDegrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a), s = std::sin(a), t = 1.0 - c;
    return Mat3{{{MoveX(t * ax * ax + c), MoveX(t * ax * ay - s * az), MoveX(t * ax * az + s * ay)},
                 {MoveX(t * ax * ay + s * az), MoveX(t * ay * ay + c), MoveX(t * ay * az - s * ax)},
                 {MoveX(t * ax * az - s * ay), MoveX(t * ay * az + s * ax), MoveX(t * az * az + c)}}};
}

inline Mat3 MoveIdentity()
{
    return MoveRotation(0, 0, 1, 0);
}

class MoverObject : public CWorldObject
{
public:
    void GetPos(Vec3& out) override { out = m_kPos; }
    bool SetPos(const Vec3& p) override
    {
        m_kPos = p;
        return true;
    }
    Mat3 GetRotation() override { return m_kRot; }
    void SetOrientation(const Mat3& m) override { m_kRot = m; }
    void ApplyLogicRotation(const Mat3& m) override
    {
        m_kRot = m;
        ++m_iApplied;
    }
    uint32_t GetObjectHandle() const override { return 7; }

    Vec3 m_kPos{};
    Mat3 m_kRot = MoveIdentity();
    int m_iApplied = 0;
};

class MoveTestMap : public CMap
{
public:
    void SetLogicTime(double d) { m_xLogicTime = MoveX(d); }
};

// A W x H grid map (patch size 10) as the host's current map, and objects
// the fixture ends.
class MovementFixture : public ::testing::Test
{
protected:
    void MakeMap(int iCellsX, int iCellsY)
    {
        m_pMap = new MoveTestMap;
        m_pMap->AddRef();
        ASSERT_TRUE(m_pMap->AllocTerrainArrays(10, iCellsX, iCellsY));
        m_Scope.m_Host.SetCurrentMap(m_pMap);
    }
    MoverObject* MakeMover(const Vec3& kPos)
    {
        MoverObject* p = new MoverObject;
        p->AddRef();
        p->m_kPos = kPos;
        m_Objects.push_back(p);
        return p;
    }
    void TearDown() override
    {
        for (MoverObject* p : m_Objects) {
            p->Done();
            p->Release();
        }
        m_Objects.clear();
        m_Scope.m_Host.SetCurrentMap(nullptr);
        if (m_pMap)
            m_pMap->Release();
        m_pMap = nullptr;
    }

    HostScope m_Scope;
    MoveTestMap* m_pMap = nullptr;
    std::vector<MoverObject*> m_Objects;
};
