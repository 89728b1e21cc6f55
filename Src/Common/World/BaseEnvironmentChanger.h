#pragma once
// CBaseEnvironmentChanger: an invisible positioned object that carries
// environment values (sun and ambient light, brightness, sun angles, fog,
// wind, field of view, sky set) and a range. The map blends the changers
// whose range covers the camera's view point into each frame's lighting and
// fog; one changer may be the map's global one. Its range may appear
// (grow from 0) and disappear (shrink to 0, then the changer ends), and it
// may follow an object. A colour that is magenta (red > 0.995, green <
// 0.005, blue > 0.995) stands for "unset".
#include <cstdint>

#include "Src/Common/Map/IEnvChanger.h"
#include "Src/Common/World/PosObject.h"
#include "Src/Common/World/TickedMapObject.h"

class CBaseEnvironmentChanger : public TTickedMapObject<CPosObject>, public IEnvChanger
{
    QCLASS_DECLARE(CBaseEnvironmentChanger)

public:
    CBaseEnvironmentChanger() = default;
    ~CBaseEnvironmentChanger() override;

    // "global", the colour and value keys with their fallbacks to the map's
    // own values, "FOV" (60 when unset); the rest as a map object.
    bool GetVar(CQSID sidName, CQVariant& out) override;
    // "global" selects (non-zero) or clears the map's sky preset of this
    // changer's name, and is never stored (false).
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    void Done() override;
    bool Start() override;
    int UpdatePhase2(float fTime) override;
    using TTickedMapObject<CPosObject>::UpdatePhase2;

    // IEnvChanger.
    CQObject* GetEnvObject() override { return this; }
    CQVarObject& GetEnvVars() override { return *this; }
    Point3 GetEnvPosition() override;

    // The same value without the map's fallback: false when the changer
    // itself (own, instance or definition values) lacks it.
    bool GetOwnVar(CQSID sidName, CQVariant& out) { return CPosObject::GetVar(sidName, out); }

    static bool ReadSettings(CBaseEnvironmentChanger& kChanger, CQVarObject& kSource);
    static bool CopySettings(CBaseEnvironmentChanger& kChanger, CQVarObject& kSource);
    static void Appear(CBaseEnvironmentChanger& kChanger, float fSeconds);
    static void Disappear(CBaseEnvironmentChanger& kChanger, float fSeconds);
    static bool IsEnvironmentVar(const CQSID& sidName);
    static bool IsUnsetColor(const float* pfColor);

    void SetFollowedObject(uint32_t uHandle) { m_uFollowed = uHandle; }
    float GetGrowRate() const { return m_fGrowRate; }
    float GetShrinkRate() const { return m_fShrinkRate; }
    float GetDisappearSpeed() const { return m_fDisappearSpeed; }
    bool IsRegistered() const { return m_bRegistered; }

private:
    float m_fLastUpdate = -1.0f;
    float m_fShrinkRate = -1.0f;
    float m_fGrowRate = -1.0f;
    float m_fDisappearSpeed = -1.0f;
    uint32_t m_uFollowed = 0;
    bool m_bRegistered = false;
};

// The readers of the map's blend and the game code. Mode 1 reads the
// "_unit" value first, the plain one when the changer lacks it.
float GetChangerBrightness(CBaseEnvironmentChanger& kChanger, int iMode);
float GetChangerSunAzimuth(CBaseEnvironmentChanger& kChanger, int iMode);
// Folded into 0..90: 90 - |a - 90|.
float GetChangerSunAltitude(CBaseEnvironmentChanger& kChanger, int iMode);
void GetChangerAmbient(CBaseEnvironmentChanger& kChanger, int iMode, float* pfOut);
void GetChangerSunColor(CBaseEnvironmentChanger& kChanger, int iMode, float* pfOut);
void GetChangerFogColor(CBaseEnvironmentChanger& kChanger, float* pfOut);
CQSID GetChangerName(CBaseEnvironmentChanger& kChanger);
float GetChangerRange(CBaseEnvironmentChanger& kChanger);
float GetChangerAppearRange(CBaseEnvironmentChanger& kChanger);
// The float reading of a variant (0 when it has none).
float GetVariantFloat(const CQVariant& kValue);
// Stores the point as three floats under the name.
bool SetPointVar(CQVarObject& kVars, const CQSID& sidName, const Vec3& kPoint);
