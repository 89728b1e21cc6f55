#pragma once
// What the 2D draw back-ends take from the application: its renderer and
// device, its clock, and the screen texture that holds a copy of the back
// buffer. The application installs one host for the program.
class GpuDevice;
class NiRenderer;
class NiTexture;

class CQDrawHost
{
public:
    virtual ~CQDrawHost() = default;

    virtual NiRenderer* GetRenderer() = 0;
    // The renderer's device; null when it has none.
    virtual GpuDevice* GetDevice();
    // Application time in seconds.
    virtual float GetTime() { return 0.0f; }
    // Null until the application made it.
    virtual NiTexture* GetScreenTexture() { return nullptr; }
    // Copies the back buffer into the screen texture.
    virtual void CaptureBackBuffer() {}
    // True when the device can draw (its cooperative level is not an error).
    bool IsDeviceReady();
};

// The program's host; null until the application sets one. Not owned.
CQDrawHost* GetDrawHost();
void SetDrawHost(CQDrawHost* pHost);
