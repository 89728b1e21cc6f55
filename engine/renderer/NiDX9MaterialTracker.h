#pragma once
// The device materials of the material properties: each property gets one
// block (its converted device material and the revision it was converted
// from), held in the property's renderer field and reconverted only when the
// property's revision moves. The tracker knows the block on the device.
#include <cstdint>

#include "engine/scene/NiObject.h"
#include "platform/gpu/GpuRecords.h"

class NiMaterialProperty;

class NiDX9MaterialTracker : public NiRefObject
{
public:
    struct MaterialBlock
    {
        GpuMaterial m_kMaterial;
        uint32_t m_uiRevision = 0;
    };

    // Gives the property a block when it has none, reconverts it when the
    // revision changed and makes it current. True when a conversion ran or
    // the current block changed.
    bool TrackMaterial(NiMaterialProperty& kMaterial);
    MaterialBlock* GetCurrentBlock() const { return m_pCurrent; }
    // The next TrackMaterial makes its block current again.
    void ForgetCurrent() { m_pCurrent = nullptr; }
    // Frees the property's block (forgetting it first when it is current) and
    // clears the property's field. A null property or one without a block is
    // left alone.
    void ReleaseBlock(NiMaterialProperty* pMaterial);

    static MaterialBlock* GetBlock(const NiMaterialProperty& kMaterial);
    // Diffuse, ambient, specular and emissive colours each with the material's
    // alpha; power is the shine.
    static void ConvertMaterial(const NiMaterialProperty& kMaterial, GpuMaterial& kOut);
    // Frees the block of a property no tracker knows.
    static void FreeBlock(NiMaterialProperty& kMaterial);

private:
    MaterialBlock* m_pCurrent = nullptr;
};
