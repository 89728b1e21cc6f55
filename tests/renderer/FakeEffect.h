/*
 * Stands in for a device effect with plain data that a test fills in directly. A handle is the
 * address of an element in the technique, pass, annotation or parameter vectors, and the queries
 * find it by comparing addresses, so those vectors must be complete before handles are taken.
 * Setters and the calls that drive passes change no device; they append their names to a shared
 * log and report success. Validation follows a rule stored with each technique, and a counter
 * tells how often it was asked for.
 */
#pragma once
// A device effect written out by hand for the technique and effect-shader
// tests: techniques with annotations and passes (whose programs are stored
// shader blobs with the given vertex inputs), parameters used by chosen
// techniques, validation by rule, and a log of the calls that drive passes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/renderer/NiDX9DeviceState.h"
#include "platform/effect/GpuEffect.h"
#include "platform/gpu/GpuShaderBlob.h"

// The type decides which value counts: m_kText for STRING, m_iValue for INT and BOOL. The getters
// refuse a type that does not fit, so the unused value is not read through them.
struct FakeAnnotation
{
    std::string m_kName;
    uint32_t m_uiType = GpuEffectType::STRING;
    std::string m_kText;
    int32_t m_iValue = 0;
};

inline FakeAnnotation FakeText(const char* pcName, const char* pcText)
{
    return {pcName, GpuEffectType::STRING, pcText, 0};
}
inline FakeAnnotation FakeInt(const char* pcName, int32_t iValue)
{
    return {pcName, GpuEffectType::INT, "", iValue};
}
inline FakeAnnotation FakeBool(const char* pcName, bool bValue)
{
    return {pcName, GpuEffectType::BOOL, "", bValue ? 1 : 0};
}

// A stored program of the stage reading the semantics ("POSITION0",
// "TEXCOORD1", ...).
inline std::vector<uint8_t> FakeProgram(uint32_t uiStage, const std::vector<std::string>& kInputs = {})
{
    GpuShaderBlob kBlob;
    kBlob.uiStage = uiStage;
    kBlob.uiShaderVersion = GpuShaderVersionOfProfile(uiStage == GpuShaderBlob::STAGE_VERTEX ? "vs_2_0" : "ps_2_a");
    kBlob.kGlsl = "void main() {}\n";
    uint8_t uiLocation = 0;
    for (const std::string& kInput : kInputs)
    {
        GpuShaderAttribute kAttribute;
        // Splits the name at its first digit: "TEXCOORD1" gives the semantic "TEXCOORD" and index
        // 1. A name without digits, such as "POSITION", gives npos, so substr takes all of it and
        // the index is 0.
        size_t uDigits = kInput.find_first_of("0123456789");
        kAttribute.kSemantic = kInput.substr(0, uDigits);
        kAttribute.uiIndex = uDigits == std::string::npos ? 0 : uint8_t(std::stoi(kInput.substr(uDigits)));
        // Locations follow the order of the list, so {"POSITION0", "TEXCOORD1"} gets locations 0
        // and 1 whatever the semantic indices are.
        kAttribute.uiLocation = uiLocation++;
        kBlob.kAttributes.push_back(kAttribute);
    }
    std::vector<uint8_t> kBytes;
    GpuShaderBlobWrite(kBlob, kBytes);
    return kBytes;
}

// Each program is the byte form that FakeProgram returns. GetPassDesc hands out pointers into
// these vectors, so they must stay unchanged while a description is in use.
struct FakePass
{
    std::vector<uint8_t> m_kVertex;   // empty: no vertex program
    std::vector<uint8_t> m_kPixel;
};

struct FakeTechnique
{
    std::string m_kName;
    std::vector<FakeAnnotation> m_kAnnotations;
    std::vector<FakePass> m_kPasses;
    // Validation: always, never, or only while the device state processes
    // vertices in software.
    enum Validation
    {
        VALID,
        INVALID,
        SOFTWARE_ONLY
    } m_eValidation = VALID;
};

// A parameter counts as used by a technique when the technique's name is in m_kUsedBy. The names
// are not checked against the effect, so a misspelt one simply never matches.
struct FakeParameter
{
    std::string m_kName;
    uint32_t m_uiElements = 0;
    std::vector<std::string> m_kUsedBy;   // technique names
};

class FakeEffect final : public GpuEffect
{
public:
    FakeEffect() = default;

    // Adding to or removing from this vector can move its elements, which invalidates the handles
    // of techniques and may do so for their passes and annotations. Fill it before anything asks
    // for a handle.
    std::vector<FakeTechnique> m_kTechniques;
    std::vector<FakeParameter> m_kParameters;
    const NiDX9DeviceState* m_pkState = nullptr;   // for SOFTWARE_ONLY
    // One entry per logged call in the order made, such as "SetTechnique", "Begin(0)",
    // "BeginPass(0)", so a test can compare the whole sequence. It is not cleared here between
    // uses.
    std::vector<std::string> m_kCalls;
    uint32_t m_uiValidations = 0;
    // Answers as an effect parsed without a device.
    bool m_bCompiler = false;

    GpuEffect* QueryEffect() override
    {
        // With m_bCompiler set the caller gets null, as for an effect that cannot be used on a
        // device. Otherwise the result carries a new reference that the caller has to release.
        if (m_bCompiler)
            return nullptr;
        AddRef();
        return this;
    }
    GpuResult GetDesc(GpuEffectDesc* pDesc) override
    {
        pDesc->Parameters = uint32_t(m_kParameters.size());
        pDesc->Techniques = uint32_t(m_kTechniques.size());
        return GpuErr::OK;
    }
    GpuResult GetParameterDesc(GpuEffectHandle hParameter, GpuEffectParameterDesc* pDesc) override
    {
        // Annotations and parameters are described through the same call, so both are searched.
        // Their handles are addresses of different live objects and cannot be mistaken for one
        // another.
        for (const FakeTechnique& kTechnique : m_kTechniques)
            for (const FakeAnnotation& kAnnotation : kTechnique.m_kAnnotations)
                if (hParameter == &kAnnotation)
                {
                    *pDesc = GpuEffectParameterDesc();
                    // The name is borrowed from the stored string and lasts only as long as the
                    // annotation is neither moved nor renamed.
                    pDesc->Name = kAnnotation.m_kName.c_str();
                    pDesc->Type = kAnnotation.m_uiType;
                    pDesc->Class = kAnnotation.m_uiType == GpuEffectType::STRING ? GpuEffectClass::OBJECT
                                                                                 : GpuEffectClass::SCALAR;
                    return GpuErr::OK;
                }
        for (const FakeParameter& kParameter : m_kParameters)
            if (hParameter == &kParameter)
            {
                *pDesc = GpuEffectParameterDesc();
                pDesc->Name = kParameter.m_kName.c_str();
                pDesc->Elements = kParameter.m_uiElements;
                return GpuErr::OK;
            }
        return GpuErr::INVALIDCALL;
    }
    GpuResult GetTechniqueDesc(GpuEffectHandle hTechnique, GpuEffectTechniqueDesc* pDesc) override
    {
        const FakeTechnique* pkTechnique = Technique(hTechnique);
        // A null handle, or one belonging to a pass or a parameter, matches no technique and is
        // refused with the description left untouched.
        if (!pkTechnique)
            return GpuErr::INVALIDCALL;
        pDesc->Name = pkTechnique->m_kName.c_str();
        pDesc->Passes = uint32_t(pkTechnique->m_kPasses.size());
        pDesc->Annotations = uint32_t(pkTechnique->m_kAnnotations.size());
        return GpuErr::OK;
    }
    GpuResult GetPassDesc(GpuEffectHandle hPass, GpuEffectPassDesc* pDesc) override
    {
        for (const FakeTechnique& kTechnique : m_kTechniques)
            for (const FakePass& kPass : kTechnique.m_kPasses)
                if (hPass == &kPass)
                {
                    *pDesc = GpuEffectPassDesc();
                    // An empty vector's data() need not be null, so a missing program is turned
                    // into a null pointer explicitly.
                    pDesc->pVertexShaderFunction = kPass.m_kVertex.empty() ? nullptr : kPass.m_kVertex.data();
                    pDesc->pPixelShaderFunction = kPass.m_kPixel.empty() ? nullptr : kPass.m_kPixel.data();
                    return GpuErr::OK;
                }
        return GpuErr::INVALIDCALL;
    }
    GpuEffectHandle GetParameter(GpuEffectHandle, uint32_t uiIndex) override
    {
        // The parent handle is ignored, so this lists the top-level parameters whatever parent is
        // given. An index past the end gives null, which is how a caller's loop finds the end.
        return uiIndex < m_kParameters.size() ? &m_kParameters[uiIndex] : nullptr;
    }
    GpuEffectHandle GetParameterByName(GpuEffectHandle, const char* pcName) override
    {
        // The first match wins if two parameters share a name. The null check comes first because
        // comparing a std::string with a null pointer is undefined.
        for (const FakeParameter& kParameter : m_kParameters)
            if (pcName && kParameter.m_kName == pcName)
                return &kParameter;
        return nullptr;
    }
    GpuEffectHandle GetParameterBySemantic(GpuEffectHandle, const char*) override { return nullptr; }
    GpuEffectHandle GetParameterElement(GpuEffectHandle, uint32_t) override { return nullptr; }
    GpuEffectHandle GetTechnique(uint32_t uiIndex) override
    {
        // Returning null past the last technique ends loops that count up until no handle comes
        // back, such as the one in the fixture's Parse.
        return uiIndex < m_kTechniques.size() ? &m_kTechniques[uiIndex] : nullptr;
    }
    GpuEffectHandle GetTechniqueByName(const char* pcName) override
    {
        for (const FakeTechnique& kTechnique : m_kTechniques)
            if (pcName && kTechnique.m_kName == pcName)
                return &kTechnique;
        return nullptr;
    }
    GpuEffectHandle GetPass(GpuEffectHandle hTechnique, uint32_t uiIndex) override
    {
        const FakeTechnique* pkTechnique = Technique(hTechnique);
        return pkTechnique && uiIndex < pkTechnique->m_kPasses.size() ? &pkTechnique->m_kPasses[uiIndex] : nullptr;
    }
    GpuEffectHandle GetPassByName(GpuEffectHandle, const char*) override { return nullptr; }
    GpuEffectHandle GetAnnotation(GpuEffectHandle hObject, uint32_t uiIndex) override
    {
        // Only techniques carry annotations here; the handle of a pass or a parameter finds no
        // technique and gives null.
        const FakeTechnique* pkTechnique = Technique(hObject);
        return pkTechnique && uiIndex < pkTechnique->m_kAnnotations.size() ? &pkTechnique->m_kAnnotations[uiIndex]
                                                                          : nullptr;
    }
    GpuEffectHandle GetAnnotationByName(GpuEffectHandle hObject, const char* pcName) override
    {
        const FakeTechnique* pkTechnique = Technique(hObject);
        if (!pkTechnique || !pcName)
            return nullptr;
        for (const FakeAnnotation& kAnnotation : pkTechnique->m_kAnnotations)
            if (kAnnotation.m_kName == pcName)
                return &kAnnotation;
        return nullptr;
    }

    GpuResult GetValue(GpuEffectHandle, void*, uint32_t) override { return GpuErr::INVALIDCALL; }
    GpuResult GetBool(GpuEffectHandle hParameter, bool* pbValue) override
    {
        const FakeAnnotation* pkAnnotation = Annotation(hParameter);
        // Strict about the type: an INT annotation is not read as a bool, although GetInt does
        // read a BOOL one.
        if (!pkAnnotation || pkAnnotation->m_uiType != GpuEffectType::BOOL)
            return GpuErr::INVALIDCALL;
        *pbValue = pkAnnotation->m_iValue != 0;
        return GpuErr::OK;
    }
    GpuResult GetInt(GpuEffectHandle hParameter, int32_t* piValue) override
    {
        const FakeAnnotation* pkAnnotation = Annotation(hParameter);
        // Everything but a string is accepted, so FakeBool("x", true) reads as 1 here. On failure
        // the caller's value is left as it was.
        if (!pkAnnotation || pkAnnotation->m_uiType == GpuEffectType::STRING)
            return GpuErr::INVALIDCALL;
        *piValue = pkAnnotation->m_iValue;
        return GpuErr::OK;
    }
    GpuResult GetFloat(GpuEffectHandle, float*) override { return GpuErr::INVALIDCALL; }
    GpuResult GetVector(GpuEffectHandle, float*) override { return GpuErr::INVALIDCALL; }
    GpuResult GetMatrix(GpuEffectHandle, float*) override { return GpuErr::INVALIDCALL; }
    GpuResult GetMatrixTranspose(GpuEffectHandle, float*) override { return GpuErr::INVALIDCALL; }
    GpuResult GetString(GpuEffectHandle hParameter, const char** ppcString) override
    {
        const FakeAnnotation* pkAnnotation = Annotation(hParameter);
        // The text returned belongs to the annotation; the caller must not free it or keep it
        // beyond the annotation's life.
        if (!pkAnnotation || pkAnnotation->m_uiType != GpuEffectType::STRING)
            return GpuErr::INVALIDCALL;
        *ppcString = pkAnnotation->m_kText.c_str();
        return GpuErr::OK;
    }
    GpuResult GetTexture(GpuEffectHandle, GpuBaseTexture**) override { return GpuErr::INVALIDCALL; }
    // The setters log the method's name alone. Neither the handle nor the value is checked or
    // kept, so a test can see that a value was set but not which one, and the getters do not
    // return it.
    GpuResult SetValue(GpuEffectHandle, const void*, uint32_t) override { return Call("SetValue"); }
    GpuResult SetBool(GpuEffectHandle, bool) override { return Call("SetBool"); }
    GpuResult SetInt(GpuEffectHandle, int32_t) override { return Call("SetInt"); }
    GpuResult SetFloat(GpuEffectHandle, float) override { return Call("SetFloat"); }
    GpuResult SetVector(GpuEffectHandle, const float*) override { return Call("SetVector"); }
    GpuResult SetVectorArray(GpuEffectHandle, const float*, uint32_t) override { return Call("SetVectorArray"); }
    GpuResult SetMatrix(GpuEffectHandle, const float*) override { return Call("SetMatrix"); }
    GpuResult SetMatrixTranspose(GpuEffectHandle, const float*) override { return Call("SetMatrixTranspose"); }
    GpuResult SetMatrixTransposeArray(GpuEffectHandle, const float*, uint32_t) override
    {
        return Call("SetMatrixTransposeArray");
    }
    GpuResult SetTexture(GpuEffectHandle, GpuBaseTexture*) override { return Call("SetTexture"); }

    GpuDevice* GetDevice() override { return nullptr; }
    GpuResult SetStateManager(GpuEffectStateManager* pManager) override
    {
        // The new manager gains its reference before the old one loses its own. If the same
        // manager is set again and this effect holds the last reference, the reverse order would
        // destroy it first. Null just drops the current manager.
        if (pManager)
            pManager->AddRef();
        if (m_pkManager)
            m_pkManager->Release();
        m_pkManager = pManager;
        return GpuErr::OK;
    }
    // No reference is added for the caller, so the pointer is good only while the effect holds the
    // manager.
    GpuEffectStateManager* GetStateManager() override { return m_pkManager; }
    GpuResult SetTechnique(GpuEffectHandle hTechnique) override
    {
        // The handle is stored without a check; one that matches no technique shows up later as
        // zero passes in Begin.
        m_hCurrent = hTechnique;
        return Call("SetTechnique");
    }
    GpuEffectHandle GetCurrentTechnique() override { return m_hCurrent; }
    GpuResult ValidateTechnique(GpuEffectHandle hTechnique) override
    {
        // Counted before the handle is looked up, so calls with an unknown handle are included. A
        // test can compare the count before and after to see whether a result was reused.
        m_uiValidations++;
        const FakeTechnique* pkTechnique = Technique(hTechnique);
        if (!pkTechnique)
            return GpuErr::INVALIDCALL;
        switch (pkTechnique->m_eValidation)
        {
        case FakeTechnique::VALID: return GpuErr::OK;
        // A technique that fails its rule gives FAIL, while a handle that is not a technique gives
        // INVALIDCALL, so the two can be told apart.
        case FakeTechnique::INVALID: return GpuErr::FAIL;
        case FakeTechnique::SOFTWARE_ONLY:
            // The device state is read on each call, so the answer changes when software
            // processing is switched on or off between calls. Without m_pkState such a technique
            // fails.
            return m_pkState && m_pkState->GetSoftwareVertexProcessing() ? GpuErr::OK : GpuErr::FAIL;
        }
        return GpuErr::FAIL;
    }
    bool IsParameterUsed(GpuEffectHandle hParameter, GpuEffectHandle hTechnique) override
    {
        const FakeTechnique* pkTechnique = Technique(hTechnique);
        // Usage is matched by technique name, not by handle, so two techniques of the same name
        // share the answer. An unknown parameter or technique counts as unused.
        for (const FakeParameter& kParameter : m_kParameters)
            if (hParameter == &kParameter && pkTechnique)
                return std::find(kParameter.m_kUsedBy.begin(), kParameter.m_kUsedBy.end(), pkTechnique->m_kName) !=
                       kParameter.m_kUsedBy.end();
        return false;
    }
    GpuResult Begin(uint32_t* puiPasses, uint32_t uiFlags) override
    {
        // The pass count comes from the technique set last. With none set it is 0, yet the call is
        // still logged and succeeds. The flags go into the log text: flags of 1 give "Begin(1)".
        const FakeTechnique* pkTechnique = Technique(m_hCurrent);
        *puiPasses = pkTechnique ? uint32_t(pkTechnique->m_kPasses.size()) : 0;
        return Call("Begin(" + std::to_string(uiFlags) + ")");
    }
    // The pass number is logged but not compared with the technique's pass count, nor is a
    // preceding Begin required; a test checks the order from the log.
    GpuResult BeginPass(uint32_t uiPass) override { return Call("BeginPass(" + std::to_string(uiPass) + ")"); }
    GpuResult CommitChanges() override { return Call("CommitChanges"); }
    GpuResult EndPass() override { return Call("EndPass"); }
    GpuResult End() override { return Call("End"); }
    GpuResult OnLostDevice() override { return Call("OnLostDevice"); }
    GpuResult OnResetDevice() override { return Call("OnResetDevice"); }

private:
    // Private, so the object cannot live on the stack or be deleted directly from outside; it has
    // to be created with new and given up through Release. The state manager's reference is
    // returned here.
    ~FakeEffect() override
    {
        if (m_pkManager)
            m_pkManager->Release();
    }
    // Turns a handle back into a technique by address, without ever reading through the handle.
    // That is why null or a handle of another kind is harmless and gives null.
    const FakeTechnique* Technique(GpuEffectHandle h) const
    {
        for (const FakeTechnique& kTechnique : m_kTechniques)
            if (h == &kTechnique)
                return &kTechnique;
        return nullptr;
    }
    const FakeAnnotation* Annotation(GpuEffectHandle h) const
    {
        for (const FakeTechnique& kTechnique : m_kTechniques)
            for (const FakeAnnotation& kAnnotation : kTechnique.m_kAnnotations)
                if (h == &kAnnotation)
                    return &kAnnotation;
        return nullptr;
    }
    // Common end of the logging methods. It always reports OK, so failures of these calls cannot
    // be simulated through the log.
    GpuResult Call(const std::string& kCall)
    {
        m_kCalls.push_back(kCall);
        return GpuErr::OK;
    }

    GpuEffectStateManager* m_pkManager = nullptr;
    GpuEffectHandle m_hCurrent = nullptr;
};
