/*
 * Builds effect parameters and techniques in memory and wraps them in one of two test effects. The
 * maker functions return nodes that the caller owns, With adds a semantic and annotations to a
 * node, and the builder gathers nodes until a build call moves the whole model into an effect. The
 * recording effect notes setter calls and forwards them to the reflection base, while the device
 * effect counts lost, reset and state manager calls.
 */
#pragma once
// Effects built by hand over the effect model, without the effect parser:
// parameters with annotations and initial values, and an effect that
// records which value setters were called on which parameter.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/effect/GpuEffectModel.h"

// Each overridden setter records before it forwards, so a call that the base turns down is listed
// too. A setter without an override here would leave no entry.
class RecordingTestEffect : public GpuEffectReflection<GpuEffectCompiler>
{
public:
    explicit RecordingTestEffect(std::unique_ptr<GpuEffectModel> pModel) : GpuEffectReflection(std::move(pModel)) {}

    GpuEffect* QueryEffect() override { return nullptr; }
    // Fails on each call with a fixed message and leaves the output bytes alone, so a caller that
    // compiles takes its failure path.
    bool CompileEffect(uint32_t, std::vector<uint8_t>&, std::string& kErrors) override
    {
        kErrors = "not compiled";
        return false;
    }

    GpuResult SetMatrix(GpuEffectHandle h, const float* p) override
    {
        Record("SetMatrix", h, 0);
        return GpuEffectReflection::SetMatrix(h, p);
    }
    GpuResult SetMatrixTranspose(GpuEffectHandle h, const float* p) override
    {
        Record("SetMatrixTranspose", h, 0);
        return GpuEffectReflection::SetMatrixTranspose(h, p);
    }
    GpuResult SetMatrixTransposeArray(GpuEffectHandle h, const float* p, uint32_t ui) override
    {
        Record("SetMatrixTransposeArray", h, ui);
        // Sixteen floats a matrix, so two matrices copy 32 values, in the order the caller passed
        // them. A count of 0 empties the list.
        m_kLastArray.assign(p, p + 16 * ui);
        return GpuEffectReflection::SetMatrixTransposeArray(h, p, ui);
    }
    GpuResult SetVector(GpuEffectHandle h, const float* p) override
    {
        Record("SetVector", h, 0);
        // Four floats are read whatever the parameter's width, so p must point to at least four.
        m_kLastVector.assign(p, p + 4);
        return GpuEffectReflection::SetVector(h, p);
    }
    GpuResult SetVectorArray(GpuEffectHandle h, const float* p, uint32_t ui) override
    {
        Record("SetVectorArray", h, ui);
        return GpuEffectReflection::SetVectorArray(h, p, ui);
    }

    // "Call name" "parameter name" "count" per call.
    std::vector<std::string> m_kCalls;
    // These two hold the arguments of the latest call only; each new call overwrites them.
    std::vector<float> m_kLastArray;
    std::vector<float> m_kLastVector;

private:
    // Single setters log a count of 0 and array setters their element count, as in "SetVector Tint
    // 0" or "SetVectorArray Lights 3". A parameter without a name appears as "?".
    void Record(const char* pcCall, GpuEffectHandle h, uint32_t uiCount)
    {
        GpuEffectParameterDesc kDesc;
        GetParameterDesc(h, &kDesc);
        m_kCalls.push_back(std::string(pcCall) + " " + (kDesc.Name ? kDesc.Name : "?") + " " +
                           std::to_string(uiCount));
    }
};

// A device effect over a model that counts what the effect file and the
// loader ask of it; it draws nothing.
class CountingDeviceEffect : public GpuEffectReflection<GpuEffect>
{
public:
    CountingDeviceEffect(std::unique_ptr<GpuEffectModel> pModel, GpuDevice* pkDevice)
        : GpuEffectReflection(std::move(pModel)), m_pkDevice(pkDevice)
    {
    }

    // Hands out this same object with one more reference, which the caller has to release.
    GpuEffect* QueryEffect() override
    {
        AddRef();
        return this;
    }
    GpuDevice* GetDevice() override { return m_pkDevice; }
    // The manager is kept as a bare pointer without taking a reference. Each call counts, also one
    // that passes null or the manager already set.
    GpuResult SetStateManager(GpuEffectStateManager* pManager) override
    {
        m_uiStateManagerSets++;
        m_pkManager = pManager;
        return GpuErr::OK;
    }
    GpuEffectStateManager* GetStateManager() override { return m_pkManager; }
    GpuResult SetTechnique(GpuEffectHandle) override { return GpuErr::OK; }
    GpuEffectHandle GetCurrentTechnique() override { return nullptr; }
    GpuResult ValidateTechnique(GpuEffectHandle) override { return GpuErr::OK; }
    bool IsParameterUsed(GpuEffectHandle, GpuEffectHandle) override { return true; }
    // Reports zero passes, so a caller looping over the passes does no rounds. puiPasses must not
    // be null.
    GpuResult Begin(uint32_t* puiPasses, uint32_t) override
    {
        *puiPasses = 0;
        return GpuErr::OK;
    }
    GpuResult BeginPass(uint32_t) override { return GpuErr::OK; }
    GpuResult CommitChanges() override { return GpuErr::OK; }
    GpuResult EndPass() override { return GpuErr::OK; }
    GpuResult End() override { return GpuErr::OK; }
    GpuResult OnLostDevice() override
    {
        m_uiLost++;
        return GpuErr::OK;
    }
    GpuResult OnResetDevice() override
    {
        m_uiReset++;
        return GpuErr::OK;
    }

    // The class only ever raises these counters, so a test that checks one step compares with the
    // value before it.
    uint32_t m_uiLost = 0;
    uint32_t m_uiReset = 0;
    uint32_t m_uiStateManagerSets = 0;

private:
    // Not owned; no reference is taken here.
    GpuDevice* m_pkDevice;
    GpuEffectStateManager* m_pkManager = nullptr;
};

// Nodes of the model.
inline std::unique_ptr<GpuEffectParam> EffectNumeric(const char* pcName, uint32_t uiType, uint32_t uiClass,
                                                     uint32_t uiRows, uint32_t uiColumns,
                                                     std::vector<float> kValues = {}, uint32_t uiElements = 0)
{
    auto p = std::make_unique<GpuEffectParam>();
    p->kName = pcName;
    p->uiType = uiType;
    p->uiClass = uiClass;
    p->uiRows = uiRows;
    p->uiColumns = uiColumns;
    p->uiElements = uiElements;
    // Each value becomes one 32-bit word. FLOAT keeps the bit pattern, so 1.0f is stored as
    // 0x3F800000; other types are cut to an integer, so 2.9f becomes 2 and -1.0f becomes
    // 0xFFFFFFFF. An empty list leaves the parameter without initial words.
    for (float f : kValues)
    {
        uint32_t ui = 0;
        // The other branch goes through int32_t because converting a negative float straight to an
        // unsigned type is undefined.
        if (uiType == GpuEffectType::FLOAT)
            memcpy(&ui, &f, 4);
        else
            ui = uint32_t(int32_t(f));
        p->kInitWords.push_back(ui);
    }
    return p;
}

inline std::unique_ptr<GpuEffectParam> EffectFloat(const char* pcName, float f)
{
    return EffectNumeric(pcName, GpuEffectType::FLOAT, GpuEffectClass::SCALAR, 1, 1, {f});
}

inline std::unique_ptr<GpuEffectParam> EffectInt(const char* pcName, int32_t i)
{
    // The number travels as a float and is turned back into an integer, which is exact for
    // magnitudes up to 16777216.
    return EffectNumeric(pcName, GpuEffectType::INT, GpuEffectClass::SCALAR, 1, 1, {float(i)});
}

inline std::unique_ptr<GpuEffectParam> EffectBool(const char* pcName, bool b)
{
    // BOOL takes the integer path, so true is stored as the word 1 and not as the bits of 1.0f.
    return EffectNumeric(pcName, GpuEffectType::BOOL, GpuEffectClass::SCALAR, 1, 1, {b ? 1.0f : 0.0f});
}

inline std::unique_ptr<GpuEffectParam> EffectString(const char* pcName, const char* pcValue)
{
    auto p = std::make_unique<GpuEffectParam>();
    p->kName = pcName;
    p->uiType = GpuEffectType::STRING;
    p->uiClass = GpuEffectClass::OBJECT;
    // Text goes into its own list; no numeric words are added.
    p->kInitStrings.push_back(pcValue);
    return p;
}

// Carries no initial value, only a name and type.
inline std::unique_ptr<GpuEffectParam> EffectTexture(const char* pcName)
{
    auto p = std::make_unique<GpuEffectParam>();
    p->kName = pcName;
    p->uiType = GpuEffectType::TEXTURE;
    p->uiClass = GpuEffectClass::OBJECT;
    return p;
}

// A parameter with a semantic and annotations.
inline std::unique_ptr<GpuEffectParam> With(std::unique_ptr<GpuEffectParam> p, const char* pcSemantic,
                                            std::vector<std::unique_ptr<GpuEffectParam>> kAnnotations = {})
{
    // Null leaves the semantic as it was, for parameters that only need annotations.
    if (pcSemantic)
        p->kSemantic = pcSemantic;
    // Appended to those already there, so nested calls of With add up. The node itself passes
    // through and comes back to the caller.
    for (auto& pAnnotation : kAnnotations)
        p->kAnnotations.push_back(std::move(pAnnotation));
    return p;
}

// Takes separate arguments because a braced list would have to copy its elements, and unique_ptr
// cannot be copied. The fold moves them in from left to right, which keeps their order; no
// arguments give an empty vector.
template <class... T>
std::vector<std::unique_ptr<GpuEffectParam>> Annotations(T... ap)
{
    std::vector<std::unique_ptr<GpuEffectParam>> k;
    (k.push_back(std::move(ap)), ...);
    return k;
}

// Good for one effect: either build call moves the model out and leaves m_pModel null, so all
// parameters and techniques must be added before it.
class TestEffectBuilder
{
public:
    TestEffectBuilder() : m_pModel(std::make_unique<GpuEffectModel>()) {}
    // The model takes over the node, and returning the builder lets calls be chained.
    TestEffectBuilder& Add(std::unique_ptr<GpuEffectParam> p)
    {
        m_pModel->AddParameter(std::move(p));
        return *this;
    }
    // A technique without passes.
    TestEffectBuilder& AddTechnique(const char* pcName)
    {
        auto p = std::make_unique<GpuEffectTechnique>();
        p->kName = pcName;
        m_pModel->AddTechnique(std::move(p));
        return *this;
    }
    // The effect holds the creator's reference.
    RecordingTestEffect* Build() { return new RecordingTestEffect(std::move(m_pModel)); }
    // The result is a raw pointer that the caller must release, as with Build. The device is
    // passed on as a plain pointer and may be null if nothing asks for it.
    CountingDeviceEffect* BuildDeviceEffect(GpuDevice* pkDevice)
    {
        return new CountingDeviceEffect(std::move(m_pModel), pkDevice);
    }

private:
    std::unique_ptr<GpuEffectModel> m_pModel;
};
