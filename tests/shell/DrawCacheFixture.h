/*
 * Joins a recording renderer and a recording device in one draw host, installs that host for the
 * 2D code through SetDrawHost, and gives the renderer, the device and the CQUI the same 1280 x 960
 * size. A test draws through a back-end and then reads the renderer's log back with WasDrawn and
 * CallCount. TearDown has to uninstall the host before it lets go of the objects the host points
 * to.
 */
#pragma once
// The 2D draw back-ends over the recording renderer (which logs every draw
// with its object) and a recording device, with a host that counts the
// back-buffer copies it is asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiSceneLoaders.h"
#include "library/shell/CQUI.h"
#include "library/shell/draw/CNiTexture.h"
#include "library/shell/draw/CQDrawHost.h"
#include "platform/gpu/GpuRecordingDevice.h"
#include "tests/scene/TestRecordingRenderer.h"

class TestDrawHost : public CQDrawHost
{
public:
    NiRenderer* GetRenderer() override { return m_pkRenderer; }
    GpuDevice* GetDevice() override { return m_pDevice; }
    NiTexture* GetScreenTexture() override { return m_spScreen; }
    void CaptureBackBuffer() override { m_uiCaptures++; }

    NiRenderer* m_pkRenderer = nullptr;
    GpuDevice* m_pDevice = nullptr;
    RefPtr<NiTexture> m_spScreen;
    uint32_t m_uiCaptures = 0;
};

class DrawFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Remembered so that TearDown shuts the engine down only when this test started it.
        m_bStartedHere = !NiMainIsStarted();
        NiMainStartup();
        m_spRenderer = new TestRecordingRenderer;
        m_spRenderer->m_uiWidth = 1280;
        m_spRenderer->m_uiHeight = 960;
        GpuPresentParams kParams;
        kParams.BackBufferWidth = 1280;
        kParams.BackBufferHeight = 960;
        kParams.BackBufferFormat = GpuFmt::X8R8G8B8;
        kParams.Windowed = true;
        m_pDevice = new GpuRecordingDevice(nullptr, GpuCaps(), kParams, GpuCreate::HARDWARE_VERTEXPROCESSING);
        m_kHost.m_pkRenderer = m_spRenderer;
        m_kHost.m_pDevice = m_pDevice;
        SetDrawHost(&m_kHost);
        m_kUI.Resize(1280, 960);
    }
    void TearDown() override
    {
        SetDrawHost(nullptr);
        // The screen texture is a counted reference, dropped here while the renderer and device
        // still exist.
        m_kHost.m_spScreen = nullptr;
        m_spRenderer = nullptr;
        m_pDevice->Release();
        if (m_bStartedHere)
            NiMainShutdown();
    }

    // A toolkit texture of the size, held by the caller.
    std::unique_ptr<CNiTexture> Texture(uint32_t uiWidth, uint32_t uiHeight)
    {
        return std::make_unique<CNiTexture>(NiRenderedTexture::Create(TexturePrefs(), uiWidth, uiHeight, m_spRenderer));
    }
    bool WasDrawn(const void* pObject) const
    {
        // The two logs run in parallel: object i belongs to call i. The prefix match accepts any
        // text logged after "DrawShape".
        for (size_t i = 0; i < m_spRenderer->m_kCalls.size(); i++)
        {
            if (m_spRenderer->m_kCalls[i].rfind("DrawShape", 0) == 0 && m_spRenderer->m_kObjects[i] == pObject)
                return true;
        }
        return false;
    }
    size_t CallCount(const char* pcCall) const
    {
        // Matches the whole logged string, unlike the prefix test in WasDrawn.
        return size_t(std::count(m_spRenderer->m_kCalls.begin(), m_spRenderer->m_kCalls.end(), std::string(pcCall)));
    }

    bool m_bStartedHere = false;
    RefPtr<TestRecordingRenderer> m_spRenderer;
    GpuRecordingDevice* m_pDevice = nullptr;
    TestDrawHost m_kHost;
    CQUI m_kUI;
};
