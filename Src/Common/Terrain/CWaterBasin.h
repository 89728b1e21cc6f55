#pragma once
// CWaterBasin: one body of water. Its look parameters are values of the var
// list; its own fields are the water level, the count of vertices that hold
// the basin and their bounds, the shore fields over the bounds, and the
// camera of its planar reflection. "water_level" reads the level and cannot
// be set through the variables.
//
// All basins show one reflection texture (512 x 512), rendered at most once
// per game time for all of them.
#include <cstdint>
#include <vector>

#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQVarList.h"

class NiAccumulator;
class NiAVObject;
class NiCamera;
class NiRenderedTexture;
class NiRenderer;

class CWaterBasin : public CQVarList
{
    QCLASS_DECLARE(CWaterBasin)

public:
    CWaterBasin();
    // A basin at the level whose values come from the source: merged, then
    // the seven look keys the source holds set again (refreshing the
    // terrain under the basin on the current map); then InitReflection.
    CWaterBasin(float fLevel, CQVarObject& kSource);
    ~CWaterBasin() override;

    bool GetVar(CQSID sidName, CQVariant& out) override;
    // "water_level" is refused; on success the terrain of the bounds is
    // refreshed on the application's current map.
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    // The var list, then "Level", "Area" and "Bounds".
    bool LoadVars(CQVarObject& kSource) override;
    bool SaveVars(CQVarObject& kTarget) override;

    float GetWaterLevel() const { return m_fWaterLevel; }
    void SetWaterLevel(float fLevel) { m_fWaterLevel = fLevel; }
    int32_t GetVertexCount() const { return m_iVertexCount; }
    void AddVertexCount(int32_t iDelta) { m_iVertexCount += iDelta; }
    // x0, y0, x1, y1; empty is 0, 0, -1, -1.
    const int32_t* GetBounds() const { return m_aiBounds; }
    void SetBounds(const int32_t* piBounds)
    {
        for (int i = 0; i < 4; i++)
            m_aiBounds[i] = piBounds[i];
    }
    // Widens the bounds (upper ends exclusive, as the shore field reads
    // them) to hold the vertex that joined the basin.
    void IncludeVertex(int32_t x, int32_t y)
    {
        if (m_aiBounds[2] <= m_aiBounds[0] || m_aiBounds[3] <= m_aiBounds[1])
        {
            const int32_t aiOne[4] = {x, y, x + 1, y + 1};
            SetBounds(aiOne);
            return;
        }
        m_aiBounds[0] = x < m_aiBounds[0] ? x : m_aiBounds[0];
        m_aiBounds[1] = y < m_aiBounds[1] ? y : m_aiBounds[1];
        m_aiBounds[2] = x + 1 > m_aiBounds[2] ? x + 1 : m_aiBounds[2];
        m_aiBounds[3] = y + 1 > m_aiBounds[3] ? y + 1 : m_aiBounds[3];
    }

    // The shore fields over the bounds, two floats per grid vertex, rows of
    // the bounds' width: (shore value, shore index) and (dx, dy). Empty
    // until built.
    std::vector<float>& GetShoreArray() { return m_vecShore; }
    std::vector<float>& GetDirectionArray() { return m_vecDirection; }
    bool HasShoreField() const { return !m_vecDirection.empty(); }

    // Creates the shared reflection texture on first need (the basin then
    // gets its camera); nothing once the texture exists. The map's looks
    // make them: nothing without them.
    void InitReflection();
    // The basin's last reflection time and the texture's "fLastUpdate".
    void SetReflectionTime(float fTime);
    float GetReflectionTime() const { return m_fReflectionTime; }
    NiCamera* GetReflectionCamera() const { return m_spCamera; }
    void SetReflectionCamera(NiCamera* pCamera);

    // The shared reflection texture; null before the first InitReflection
    // that had a renderer.
    static NiRenderedTexture* GetReflectionTexture();
    // Releases the shared texture (program end and tests).
    static void ReleaseReflectionTexture();

private:
    float m_fWaterLevel = 0.0f;
    int32_t m_iVertexCount = 0;
    int32_t m_aiBounds[4] = {0, 0, -1, -1};
    float m_fReflectionTime = -1.0f;
    std::vector<float> m_vecShore;
    std::vector<float> m_vecDirection;
    RefPtr<NiCamera> m_spCamera;
};

// What the reflection pass asks of the application. The default host works
// on the application's renderer; tests install their own.
class IWaterReflectionHost
{
public:
    virtual ~IWaterReflectionHost() = default;
    virtual NiRenderer* GetRenderer() = 0;
    // Render state 152 = 0: user clip planes 0 to 7 off.
    virtual void DisableClipPlanes() {}
    // The application's render targets bound again.
    virtual void UseDefaultRenderTargets() {}
    // The application's full-clear flag.
    virtual bool IsFullClear() { return false; }
    // The sky's scene root and its centring on a camera.
    virtual NiAVObject* GetSkyRoot() { return nullptr; }
    virtual void FollowSky(NiCamera* /*pCamera*/) {}

    // The installed host, else the adapter over the application; null when
    // neither exists.
    static IWaterReflectionHost* GetCurrent();
    static void SetCurrent(IWaterReflectionHost* pHost);
};
