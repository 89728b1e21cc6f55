#pragma once
// Static geometry: every record and stream gets a managed vertex buffer of
// its own. One instance at a time.
#include "engine/renderer/NiDX9BufferGroup.h"

class NiDX9ObjectBufferGroup : public NiDX9BufferGroup
{
public:
    // The instance, made on the first call.
    static NiDX9ObjectBufferGroup* Create(uint32_t uiIdentifierBits);
    static NiDX9ObjectBufferGroup* GetInstance() { return ms_pkInstance; }
    ~NiDX9ObjectBufferGroup() override;

    void ReleaseBuffers() override {}
    // The creation result is not checked: a failed one leaves a chunk without
    // a buffer, which AreStreamsReady reports.
    NiDX9BufferChunk* AllocateChunk(NiDX9GeometryBufferData* pkRecord, uint32_t uiStream) override;
    void ReleaseChunk(NiDX9GeometryBufferData* pkRecord, uint32_t uiStream) override;

private:
    using NiDX9BufferGroup::NiDX9BufferGroup;
    static NiDX9ObjectBufferGroup* ms_pkInstance;
};
