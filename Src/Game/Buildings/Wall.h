#pragma once
// CWall: a wall segment. Its model is cut to -L <= x <= L in its own space
// (L = "half_length", kept also in the shared model data) by two world-space
// clip planes, written as "clip1" and "clip2" for the rendering, and its
// geometry is bent onto the terrain. Every move or turn recomputes the
// planes and bends the model again.
#include "Src/Game/Buildings/Building.h"

class CWall : public Building
{
    QCLASS_DECLARE(CWall)

public:
    CWall();

    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    bool LoadVars(CQVarObject& kTree) override;
    bool Init(BaseMap* pMap, const Vec3& kPos, const char* pszModel, int iFaction) override;
    bool Start() override;
    bool OnModelChanged(TModelData* pOldModel, CQObject* pToken) override;
    bool SetPos(const Vec3& p) override;
    void SetDirection(const Vec3& kDirection, const Vec3& kUp) override;
    void SetAngles(TFixp a, TFixp b, TFixp c) override;
    void SetOrientation(const Mat3& m) override;

    // The actor's save, then "half_length".
    virtual bool SaveState(CQVarObject& kTree);

    void UpdateClipPlanes();
    TFixp GetHalfLength() const { return m_xHalfLength; }
    const float* GetClipPlane1() const { return m_afClip1; }
    const float* GetClipPlane2() const { return m_afClip2; }

private:
    void StoreHalfLengthInModel();
    void Reshape();

    TFixp m_xHalfLength{};
    float m_afClip1[4] = {};
    float m_afClip2[4] = {};
};

// Bends the object's model onto the map's terrain (visual only).
void ConformModelToTerrain(CMapObject& kObject, BaseMap& kMap);
