#pragma once
// One full-screen effect of the post-processing chain: the effect shader it
// runs (by name), its group name (empty for the members that follow a named
// effect), the next effect and the head of its group. Built over an input
// texture (the scene image for the head, the previous effect's output
// after it), an effect draws that input through its shader into a target
// of its own; the application copies the last output to the back buffer.
#include <cstdint>

#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"

class NiRenderedTexture;
class NiRenderer;
class NiScreenGeometry;
class NiScreenSpaceCamera;
class NiTexture;
class NiTexturingProperty;

class CPostProcessEffect : public CQHeapObject
{
public:
    CPostProcessEffect(const char* pszShader, const char* pszGroup, CPostProcessEffect* pNext);
    // The effects after this one are not deleted (DeleteChain does that).
    virtual ~CPostProcessEffect();
    CPostProcessEffect(const CPostProcessEffect&) = delete;
    CPostProcessEffect& operator=(const CPostProcessEffect&) = delete;

    // Builds every effect of the chain in order, the first over the source.
    static bool Build(CPostProcessEffect* pChain, NiTexture* pkSource);
    // Links the chain behind pAfter and builds it over pAfter's output.
    static void Attach(CPostProcessEffect* pChain, CPostProcessEffect* pAfter);
    static void DeleteChain(CPostProcessEffect* pHead);
    static CPostProcessEffect* Last(CPostProcessEffect* pHead);
    // The texture as both the base map and shader map 0, clamped, nearest:
    // effect parameters name their map ("NTM" "base") or take shader map 0.
    static NiTexturingProperty* MakeInputTexturing(NiTexture* pkTexture, bool bBilinear);

    // Its target (the input's size and format) and screen geometry; false
    // when the target cannot be made.
    virtual bool BuildEffect(NiTexture* pkInput);
    // The texture its geometry reads.
    virtual void SetBaseTexture(NiTexture* pkTexture);
    // Draws the input into its target; false when the device is lost.
    virtual bool Run(NiRenderer* pkRenderer, float fTime);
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
};

// Sets the group head of the effect and of the unnamed effects after it, up
// to the next effect with a group name of its own.
void SetEffectGroupHead(CPostProcessEffect* pEffect, CPostProcessEffect* pHead);
