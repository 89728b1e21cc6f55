/*
 * Builds a renderer test that owns a fake effect, a technique set map and a parameter list. A test
 * fills in the effect's techniques, adds predefined parameters if it needs them, then parses and
 * looks techniques up by set name and implementation number. Parameters have to be in the list
 * before Parse, because the list is handed over as each technique is filed.
 */
#pragma once
// Techniques read from a hand-written effect into a set map and parameter
// list of the test's own, on a renderer over the recording system.
#include <memory>
#include <vector>

#include "engine/renderer/NiD3DXEffectParameter.h"
#include "engine/renderer/NiD3DXEffectShader.h"
#include "engine/renderer/NiD3DXEffectStateManager.h"
#include "engine/renderer/NiD3DXEffectTechnique.h"
#include "engine/renderer/NiD3DXEffectTechniqueSet.h"
#include "tests/renderer/FakeEffect.h"
#include "tests/renderer/RendererFixture.h"

class EffectTechniqueFixture : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        m_pkEffect = new FakeEffect;
    }
    void TearDown() override
    {
        // The set map and the list are emptied before m_kOwned frees the parameters, since the
        // list holds bare pointers to them. The effect goes after that, and the renderer last.
        m_kSets.RemoveAll();
        m_kParameters.RemoveAll();
        m_kOwned.clear();
        m_pkEffect->Release();
        RendererFixture::TearDown();
    }

    // Every technique of the effect parsed and filed, then its handle
    // resolved, as an effect file does.
    void Parse(GpuEffectBase* pkEffect = nullptr)
    {
        GpuEffectBase* pkSource = pkEffect ? pkEffect : m_pkEffect;
        for (uint32_t i = 0; GpuEffectHandle hTechnique = pkSource->GetTechnique(i); i++)
        {
            const NiD3DXTechniqueDesc* pkDesc = ParseTechnique(pkSource, hTechnique);
            // A failed assertion leaves Parse only; the calling test runs on with the techniques
            // filed so far.
            ASSERT_NE(pkDesc, nullptr);
            auto* pkTechnique = new NiD3DXEffectTechnique;
            pkTechnique->InitFromDesc(*pkDesc);
            AddTechnique(m_kSets, m_kParameters, pkSource, pkTechnique);
        }
        // Handles are resolved against m_pkEffect even when the descriptions were read from
        // pkEffect.
        m_kSets.ForEachTechnique([this](NiD3DXEffectTechnique* pkTechnique) { pkTechnique->ResolveHandle(m_pkEffect); });
    }
    // A predefined parameter (Part of the effect's parameter list too).
    NiD3DXEffectParameter* AddPredefined(const char* pcName, uint32_t uiID, uint32_t uiElements,
                                         std::vector<std::string> kUsedBy)
    {
        // A parameter's handle is the address of its element, so the vector must not move once one
        // is resolved. Room for 16 keeps the earlier handles good up to the sixteenth parameter.
        m_pkEffect->m_kParameters.reserve(16);
        m_pkEffect->m_kParameters.push_back({pcName, uiElements, std::move(kUsedBy)});
        NiD3DXParameterDesc kDesc;
        kDesc.m_uiKind = NiD3DXParameterDesc::KIND_PREDEFINED;
        kDesc.m_kName = CQSID(pcName);
        kDesc.m_uiPredefined = uiID;
        kDesc.m_uiElements = uiElements;
        PtrList<ShaderAttributeInfo> kAttributes;
        auto pkParameter = std::make_unique<NiD3DXEffectParameter>();
        EXPECT_TRUE(pkParameter->BuildParameter(kDesc, kAttributes));
        pkParameter->ResolveHandle(m_pkEffect);
        m_kParameters.AddHead(pkParameter.get());
        // Moving the unique_ptr leaves the parameter where it is, so the pointer already in the
        // list and the one returned stay good until TearDown.
        m_kOwned.push_back(std::move(pkParameter));
        return m_kOwned.back().get();
    }
    NiD3DXEffectTechnique* Technique(const char* pcSet, uint32_t uiImplementation)
    {
        return m_kSets.GetTechnique(pcSet, uiImplementation);
    }

    FakeEffect* m_pkEffect = nullptr;
    NiD3DXTechniqueSetMap m_kSets;
    PtrList<NiD3DXEffectParameter> m_kParameters;
    std::vector<std::unique_ptr<NiD3DXEffectParameter>> m_kOwned;
};
