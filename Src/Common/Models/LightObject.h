#pragma once
// CLightObject: a placed light. Its model holds a scene light named "Light"
// and a marker mesh "Box" (shown in the editor only); its variables set the
// light's dimmer and colour ("difuse_color", spelled so) and, for point and
// spot lights, the attenuations, the cone and the reach the renderer reads
// from the light's "fMaxDist". In the map editor a wire-frame sphere
// "light_range" shows the reach.
#include "Src/Common/World/PosObject.h"
#include "engine/scene/NiRefPtr.h"

class NiLight;
class NiNode;
class NiPointLight;
class NiSpotLight;

class CLightObject : public CPosObject
{
    QCLASS_DECLARE(CLightObject)

public:
    CLightObject() = default;
    ~CLightObject() override;

    bool Start() override;
    // A change re-applies the settings once the light is known.
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    virtual void ApplySettings();

    NiLight* GetLight() const { return m_spLight; }
    NiAVObject* GetMarker() const { return m_spMarker; }
    NiNode* GetRangeNode() const { return m_spRangeNode; }

protected:
    float ReadFloat(const char* pszName, float fDefault);

private:
    RefPtr<NiLight> m_spLight;
    RefPtr<NiAVObject> m_spMarker;
    RefPtr<NiNode> m_spRangeNode;
};

class CPointLightObject : public CLightObject
{
    QCLASS_DECLARE(CPointLightObject)

public:
    // The attenuations (their magnitudes) and "fMaxDist" = -"max_dist".
    void ApplySettings() override;

protected:
    void ApplyPointSettings(NiPointLight& kLight);
    // "fMaxDist" = -"max_dist" (500 when absent), made when the light has none.
    void ApplyReach(NiPointLight& kLight);
};

class CSpotLightObject : public CPointLightObject
{
    QCLASS_DECLARE(CSpotLightObject)

public:
    // As a point light, with the cone angle and exponent.
    void ApplySettings() override;
};

NiPointLight* AsPointLight(CLightObject& kObject);
NiSpotLight* AsSpotLight(CLightObject& kObject);
