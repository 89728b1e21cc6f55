#pragma once
// The scene roots of a terrain patch. The patch knows its own sphere and
// box, so the subtree below never computes bounds or world transforms:
// CPatchRootNode passes updates straight to its children and offers each
// child to the camera; CPatchBoxRootNode first tests the patch's box (with
// its margins on the low sides) against the camera; CPatchGroupNode calls
// its children's visibility step without culling them one by one. They have
// no type records of their own: they answer NiNode's.
#include "engine/scene/NiNode.h"

class CTerrainPatch;

class CPatchRootNode : public NiNode
{
public:
    CPatchRootNode() = default;
    ~CPatchRootNode() override = default;

    // Time and controller flag to every child; nothing else.
    void UpdateDownward(float fTime, bool bRunControllers) override;
    // Children with the selective-update flag: their rigid update when
    // their rigid flag is set, else their selective update.
    void UpdateSelectedDownward(float fTime, bool bRunControllers) override;
    // Children with the selective-update flag: their rigid update. The
    // root's own bound (the patch's sphere) stays.
    void UpdateRigidDownward(float fTime, bool bRunControllers) override;
    void UpdateWorldBound() override {}
    void UpdateUpward() override {}
    void OnVisible(NiCamera* pkCamera) override;
};

class CPatchBoxRootNode : public CPatchRootNode
{
public:
    CPatchBoxRootNode(CTerrainPatch* pPatch, float fXYMargin, float fHeightMargin)
        : m_pPatch(pPatch), m_fXYMargin(fXYMargin), m_fHeightMargin(fHeightMargin)
    {
    }
    ~CPatchBoxRootNode() override = default;

    // Nothing below is drawn when the camera's frustum misses the box.
    void OnVisible(NiCamera* pkCamera) override;

    // The owning patch is gone: the root offers nothing any more.
    void ForgetPatch() { m_pPatch = nullptr; }
    CTerrainPatch* GetPatch() const { return m_pPatch; }
    float GetXYMargin() const { return m_fXYMargin; }
    float GetHeightMargin() const { return m_fHeightMargin; }
    // Min x, max x, min y, max y, min z, max z of the last test.
    const float* GetBox() const { return m_afBox; }

private:
    CTerrainPatch* m_pPatch;   // not owned
    float m_afBox[6] = {3.4028235e38f, -3.4028235e38f, 3.4028235e38f, -3.4028235e38f, 3.4028235e38f,
                        -3.4028235e38f};
    float m_fXYMargin;
    float m_fHeightMargin;
};

class CPatchGroupNode : public CPatchRootNode
{
public:
    void OnVisible(NiCamera* pkCamera) override;
};
