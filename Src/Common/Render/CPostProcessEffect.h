#pragma once
// One full-screen effect of the post-processing chain: the effect shader it
// runs (by name), its group name (empty for the members that follow a named
// effect), the next effect and the head of its group. Built over an input
// texture (the scene image for the head, the previous effect's output
// after it), an effect draws that input through its shader into a target
// of its own; the application copies the last output to the back buffer.
#include <cfloat>
#include <cstdint>

#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarList.h"

class GpuEffectBase;
class NiD3DXEffectTechnique;
class NiRefObject;
class NiD3DXEffectFile;
class NiRenderedTexture;
class NiRenderer;
class NiScreenGeometry;
class NiScreenSpaceCamera;
class NiTexture;
class NiTexturingProperty;

// What the application feeds the passes every frame.
struct TPostFrameInputs
{
    float fBloomBrightness = 1.0f;
    // The map's lightning intensity and phase; these defaults without a map.
    float fLightning = 1.5f;
    float fLightningPhase = 0.0f;
    // The map's "bloom_luminance".
    float fLuminance = 1.0f;
    // The screen's size.
    float fScreenWidth = 0.0f;
    float fScreenHeight = 0.0f;
    // The depth image of the depth-of-field passes, null without one.
    NiTexture* pkDepthTexture = nullptr;
};

// A var list registered by name without a factory; its record names
// CQObject as its base.
class CPostProcessEffect : public CQVarList
{
    QCLASS_DECLARE(CPostProcessEffect)

public:
    // The constants a pass sets only when its effect declares them.
    enum TUse : uint32_t
    {
        USE_BLOOM_BRIGHTNESS,
        USE_LIGHTNING,
        USE_LIGHTNING_PHASE,
        USE_LUMINANCE,
        USE_ORIGINAL,
        USE_DOF,
        USE_OFF_WIDTH,
        USE_OFF_HEIGHT,
        USE_TRUE_OFF_WIDTH,
        USE_TRUE_OFF_HEIGHT,
        USE_COUNT
    };
    static const char* UseName(uint32_t uiUse);

    CPostProcessEffect(const char* pszShader, const char* pszGroup, CPostProcessEffect* pNext);
    // The effects after this one are not deleted (DeleteChain does that).
    ~CPostProcessEffect() override;
    CPostProcessEffect(const CPostProcessEffect&) = delete;
    CPostProcessEffect& operator=(const CPostProcessEffect&) = delete;

    // Builds every effect of the chain in order, the first over the source.
    // Each target is the input's size times the effect's scale.
    static bool Build(CPostProcessEffect* pChain, NiTexture* pkSource);
    // Links the chain behind pAfter, whose target is made again at the size
    // of its input (its scale not applied), and builds the chain over it.
    static void Attach(CPostProcessEffect* pChain, CPostProcessEffect* pAfter);
    static void DeleteChain(CPostProcessEffect* pHead);
    static CPostProcessEffect* Last(CPostProcessEffect* pHead);
    // The texture as both the base map and shader map 0, clamped, nearest:
    // effect parameters name their map ("NTM" "base") or take shader map 0.
    static NiTexturingProperty* MakeInputTexturing(NiTexture* pkTexture, bool bBilinear);

    // Its target (the input's format, the input's size times the scale, or
    // the input's size when bScaled is false) and screen geometry; false
    // when the target cannot be made. The effect file is read first: the
    // scale, the constants it declares and its kernels.
    virtual bool BuildEffect(NiTexture* pkInput, bool bScaled = true);
    // The texture its geometry reads.
    virtual void SetBaseTexture(NiTexture* pkTexture);
    // Sets the declared constants and draws the input into its target;
    // false when the device is lost.
    virtual bool Run(NiRenderer* pkRenderer, float fTime, const TPostFrameInputs& kInputs);
    // What the next effect reads; null before BuildEffect.
    virtual NiTexture* GetOutput() const;

    const CQString& GetShaderName() const { return m_strShader; }
    const CQString& GetGroupName() const { return m_strGroup; }
    bool HasGroupName() const { return !m_strGroup.IsEmpty(); }
    CPostProcessEffect* GetNext() const { return m_pNext; }
    void SetNext(CPostProcessEffect* pNext) { m_pNext = pNext; }
    CPostProcessEffect* GetGroupHead() const { return m_pGroupHead; }
    void SetGroupHead(CPostProcessEffect* pHead) { m_pGroupHead = pHead; }
    NiTexture* GetInput() const { return m_spInput; }

    float GetScaleX() const { return m_fScaleX; }
    float GetScaleY() const { return m_fScaleY; }
    bool Uses(uint32_t uiUse) const { return uiUse < USE_COUNT && m_abUses[uiUse]; }
    // The integer part of size x scale + 0.5.
    static uint32_t ScaledSize(uint32_t uiSize, float fScale);
    // Clears every texture parameter of the effect.
    static void ReleaseEffectTextures(GpuEffectBase* pkEffect);
    // Reads the technique of the effect: the scale annotations, the declared
    // constants, and the pass kernels marked "ConvertPixelsToTexels", which
    // are written from pixels into texels of an input of that size (the
    // pixel values are kept, so a rebuild converts them again from pixels).
    // The parameters the pass sets itself leave the technique's list.
    void ReadEffect(GpuEffectBase* pkEffect, const char* pcTechnique, NiD3DXEffectTechnique* pkTechnique,
                    uint32_t uiInputWidth, uint32_t uiInputHeight);

protected:
    RefPtr<NiTexture> m_spInput;

private:
    CQString m_strShader;
    CQString m_strGroup;
    CPostProcessEffect* m_pNext;
    CPostProcessEffect* m_pGroupHead = nullptr;
    RefPtr<NiRenderedTexture> m_spTarget;
    RefPtr<NiScreenGeometry> m_spQuad;
    RefPtr<NiScreenSpaceCamera> m_spCamera;
    // The loader's, not held.
    NiD3DXEffectFile* m_pFile = nullptr;
    float m_fScaleX = 1.0f;
    float m_fScaleY = 1.0f;
    bool m_abUses[USE_COUNT] = {};
};

// Sets the group head of the effect and of the unnamed effects after it, up
// to the next effect with a group name of its own.
void SetEffectGroupHead(CPostProcessEffect* pEffect, CPostProcessEffect* pHead);

// A registered object of four counted references, two integers and three
// limits; it has no operations of its own.
class CTexRenderer : public CQObject
{
    QCLASS_DECLARE(CTexRenderer)

public:
    CTexRenderer() = default;
    ~CTexRenderer() override;

    RefPtr<NiRefObject> m_aspRefs[4];
    int32_t m_aiValues[2] = {0, 0};
    float m_afLimits[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
};
