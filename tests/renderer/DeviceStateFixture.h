/*
 * Runs a device state against a host that records device calls, so that tests can compare the log
 * with expected lines. SetUp makes the property defaults before the first state, and TearDown
 * drops the state before releasing them. A test may call Make again for other capabilities. Make
 * and the resource makers end by clearing the log, which leaves in it only what the test does
 * afterwards.
 */
#pragma once
// The device-state tests' fixture: a state created over a recording device
// with the scene engine's property defaults made, its call log, and the
// committed transcripts of tests/data/renderer.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/scene/NiProperty.h"
#include "tests/renderer/RecordingDeviceHost.h"

using Lines = std::vector<std::string>;

class DeviceStateTest : public ::testing::Test
{
protected:
    void Make(const GpuCaps& kCaps, uint32_t uiBehavior = GpuCreate::HARDWARE_VERTEXPROCESSING, bool bDepth16 = false,
              bool bFlag80 = false)
    {
        // The old state goes first, since it was created with a raw pointer to the host that the
        // next line replaces.
        m_spState = nullptr;
        m_pHost = std::make_unique<RecordingDeviceHost>(kCaps, uiBehavior, bDepth16);
        m_spState = NiDX9DeviceState::Create(kCaps, m_pHost.get(), bFlag80);
        m_pHost->Log().Clear();
    }
    void SetUp() override
    {
        NiProperty::CreateDefaults();
        Make(MakeTestCaps(4));
    }
    void TearDown() override
    {
        m_spState = nullptr;
        NiProperty::ReleaseDefaults();
    }

    NiDX9DeviceState& S() { return *m_spState; }
    const Lines& Log() { return m_pHost->Lines(); }
    void ClearLog() { m_pHost->Log().Clear(); }

    // The pointer returned is borrowed, as m_kKeep holds the reference. Lines logged before this
    // call are lost, so check them first.
    GpuVertexShader* NewVertexShader()
    {
        GpuVertexShader* pShader = nullptr;
        m_pHost->Device().CreateVertexShader(nullptr, 0, &pShader);
        m_kKeep.emplace_back(pShader);
        ClearLog();
        return pShader;
    }
    GpuVertexDeclaration* NewDeclaration()
    {
        GpuVertexElement akElements[] = {{0, 0, GpuDeclType::FLOAT3, 0, GpuDeclUsage::POSITION, 0}, GpuDeclEnd()};
        GpuVertexDeclaration* pDecl = nullptr;
        m_pHost->Device().CreateVertexDeclaration(akElements, &pDecl);
        m_kKeep.emplace_back(pDecl);
        ClearLog();
        return pDecl;
    }
    GpuTexture* NewTexture()
    {
        GpuTexture* pTexture = nullptr;
        m_pHost->Device().CreateTexture(4, 4, 1, 0, GpuFmt::A8R8G8B8, GpuPool::MANAGED, &pTexture);
        m_kKeep.emplace_back(pTexture);
        ClearLog();
        return pTexture;
    }

    // The resources are reference counted, so the smart pointer gives its reference back with
    // Release instead of deleting.
    struct Releaser
    {
        void operator()(GpuResource* p) const { p->Release(); }
    };
    // Members are destroyed in reverse order: state, kept resources, host. Reordering the
    // declarations would change that.
    std::unique_ptr<RecordingDeviceHost> m_pHost;
    // Released before the device goes, after the state.
    std::vector<std::unique_ptr<GpuResource, Releaser>> m_kKeep;
    RefPtr<NiDX9DeviceState> m_spState;
};

// Empty lines and lines starting with # are left out, so transcripts can carry notes. A file that
// cannot be opened gives an empty list, not an error.
inline Lines ReadTranscript(const char* pcName)
{
    std::ifstream kFile(std::string(QUANDOR_TEST_DATA) + "/renderer/" + pcName);
    Lines kLines;
    std::string kLine;
    while (std::getline(kFile, kLine))
    {
        if (!kLine.empty() && kLine[0] != '#')
            kLines.push_back(kLine);
    }
    return kLines;
}

