#pragma once
// The mouse cursor as a 32 x 32 textured quad in the application's screen
// camera. An input handler of its own follows MOUSE_MOVE and places the
// cursor at the mouse, inside bounds given at creation (maximum excluded);
// a move that would leave them is refused, not clamped.
#include <cstdint>

#include "engine/scene/NiObject.h"
#include "library/foundation/CQEvent.h"

class NiAlphaProperty;
class NiDX9Renderer;
class NiScreenGeometry;
class NiScreenSpaceCamera;
class NiSourceTexture;
class NiTexturingProperty;

class NiCursor : public NiRefObject
{
public:
    enum : uint32_t { QUAD_SIZE = 32 };

    static const NiTypeRecord ms_Type;
    static const char* const DEFAULT_IMAGE;

    // The default image at (0, 0) with hot spot (0, 0); none when the image
    // cannot be made.
    static NiCursor* Create(NiDX9Renderer* pkRenderer, int32_t iMinX, int32_t iMaxX, int32_t iMinY, int32_t iMaxY);

    // Subscribes to MOUSE_MOVE with the application's event manager; the
    // screen camera defaults to the application's.
    explicit NiCursor(NiDX9Renderer* pkRenderer, NiScreenSpaceCamera* pkScreenCamera = nullptr);
    ~NiCursor() override;

    virtual const NiTypeRecord* GetClassRecord() const { return &ms_Type; }
    virtual void AppendDebugLines(DebugLineList& lines) const;
    // The new show count; the quad is in the screen camera's root while above 0.
    virtual int32_t Show(bool bShow);
    // Each coordinate is taken alone when it differs and lies in its bounds.
    virtual bool SetPosition(float fTime, int32_t iX, int32_t iY);
    virtual bool Move(float fTime, int32_t iDX, int32_t iDY);
    virtual void Draw(void* pvUnused = nullptr);
    virtual void SetFlags(uint32_t uiFlags) { m_uiFlags = uiFlags; }
    virtual bool SetTexture(const char* pcPath);
    // A 32 x 32 RGBA picture (rows top first) in place of the image file.
    bool SetPicture(const uint8_t* pRGBA);
    // False before the quad exists.
    virtual bool UpdatePosition();

    void SetBounds(int32_t iMinX, int32_t iMaxX, int32_t iMinY, int32_t iMaxY);
    // Applies when the quad is built, by the first SetTexture.
    void SetHotSpot(uint32_t uiX, uint32_t uiY)
    {
        m_uiHotSpotX = uiX;
        m_uiHotSpotY = uiY;
    }

    int32_t GetX() const { return m_iX; }
    int32_t GetY() const { return m_iY; }
    int32_t GetShowCount() const { return m_iShowCount; }
    uint32_t GetFlags() const { return m_uiFlags; }
    uint32_t GetImageWidth() const { return m_uiImageWidth; }
    uint32_t GetImageHeight() const { return m_uiImageHeight; }
    NiScreenGeometry* GetQuad() const { return m_spQuad; }
    NiSourceTexture* GetTexture() const { return m_spTexture; }
    NiTexturingProperty* GetTexturingProperty() const { return m_spTexturing; }
    NiAlphaProperty* GetAlphaProperty() const { return m_spAlpha; }

private:
    class InputHandler : public CQEventSink
    {
    public:
        InputHandler(NiCursor* pkCursor, CQEventManager* pkManager)
            : CQEventSink(nullptr, pkManager), m_pkCursor(pkCursor)
        {
        }
        bool OnEvent(CQEvent* pEvent) override;

    private:
        NiCursor* m_pkCursor;
    };

    void BuildQuad();
    void RefreshQuad();
    bool UseTexture(NiSourceTexture* pkTexture);

    InputHandler m_kInput;
    RefPtr<NiDX9Renderer> m_spRenderer;
    RefPtr<NiScreenSpaceCamera> m_spScreenCamera;
    uint32_t m_uiFlags = 0;
    uint32_t m_uiHotSpotX = 0;
    uint32_t m_uiHotSpotY = 0;
    uint32_t m_uiImageWidth = 0;
    uint32_t m_uiImageHeight = 0;
    RefPtr<NiAlphaProperty> m_spAlpha;
    RefPtr<NiSourceTexture> m_spTexture;
    RefPtr<NiTexturingProperty> m_spTexturing;
    RefPtr<NiScreenGeometry> m_spQuad;
    int32_t m_iX = 0;
    int32_t m_iY = 0;
    int32_t m_iShowCount = 0;
    int32_t m_iMinX = 0;
    int32_t m_iMaxX = 0;
    int32_t m_iMinY = 0;
    int32_t m_iMaxY = 0;
};

using NiCursorPtr = RefPtr<NiCursor>;
