#pragma once
// The interface's model, scene-file and movie widgets: uimodel (an object
// definition rendered off screen), uinif (a scene file in the 3D overlay)
// and uibink (a Theora movie drawn letter-boxed into the element).
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQString.h"
#include "library/ui/UIElements.h"

class CObjectRender;
class CQTexture;
class TModelData;
class GpuTexture;
class MovieSoundStream;
class NiTexture;
class OSMovie;

// The skip percentage of the most recently created movie widget's last
// movie (late copies × 100 / total frames); 0 without a movie widget.
uint32_t GetMovieSkipPercentage();
// True from a movie widget's show to its hide.
bool IsMoviePlaying();

class uibink : public uiwnd
{
    QCLASS_DECLARE(uibink)

public:
    uibink();
    ~uibink() override;

    bool Create(const CQSID& kName, uiwnd* pParent, lua_State* pState) override;
    void Draw(float fTime) override;
    void Update(float fElapsed) override;
    void NotifyShow() override;
    void NotifyHide() override;
    // The two frame textures of the movie's size, cleared to black.
    virtual bool CreateTextures();
    virtual void ReleaseTextures();

    // The name ui.SetMovie gave: "/hi/" dropped when that file is missing,
    // the logo movie when the file is still missing.
    void SetMovie(const char* pszName);
    const CQString& GetMovieName() const { return m_strMovie; }
    bool IsMovieOpen() const { return m_pMovie != nullptr; }
    int32_t GetBackIndex() const { return m_iBackIndex; }
    uint32_t GetSkipPercentage() const { return m_uSkipPercentage; }
    uint32_t GetMovieWidth() const { return m_uMovieWidth; }
    uint32_t GetMovieHeight() const { return m_uMovieHeight; }

    // The area a movie of that size takes in the rectangle, keeping its
    // aspect ratio and centred across the other axis.
    static TRect FitMovieRect(const TRect& kArea, uint32_t uWidth, uint32_t uHeight);
    // The file a movie name opens: ".bik" names open the same stem as ".ogv".
    static CQString MovieFileName(const char* pszName);
    static const char* const LOGO_MOVIE;
    static const char* const DRAW_SHADER;
    // Every movie's frame textures let go (the device is lost or about to be
    // reset); a movie still open makes them again on its next update.
    static void ReleaseAllDeviceTextures();
    // The sound track's stream while a movie with one plays.
    MovieSoundStream* GetSoundStream() const { return m_pSound.get(); }

protected:
    // Seconds of the application's clock.
    virtual double GetMovieClock();
    // The back texture's rows for a frame copy; false when it cannot be had.
    virtual bool LockBackTexture(uint8_t*& rpBits, uint32_t& ruPitch);
    virtual void UnlockBackTexture();
    virtual bool HasTextures() const;
    // The texture drawn: the one not receiving the next frame.
    virtual CQTexture* GetFrontTexture();
    bool OpenMovie();
    void CloseMovie();
    // The sound decoded so far into the stream; bEnd ends it.
    void FeedSound(bool bEnd);

    GpuTexture* m_apTextures[2] = {nullptr, nullptr};  // one reference each
    RefPtr<NiTexture> m_aspScene[2];
    CQTexture* m_apDraw[2] = {nullptr, nullptr};      // one reference each
    int32_t m_iDrawCache = 0;
    CQString m_strMovie;
    std::unique_ptr<OSMovie> m_pMovie;
    std::unique_ptr<MovieSoundStream> m_pSound;
    int32_t m_iBackIndex = 1;
    uint32_t m_uMovieWidth = 0;
    uint32_t m_uMovieHeight = 0;
    uint32_t m_uSkipPercentage = 0;
    bool m_bEnded = false;
};

// An object definition's model rendered off screen (unit portraits).
class uimodel : public uiwnd
{
    QCLASS_DECLARE(uimodel)

public:
    uimodel() { m_bDrawsSelf = true; }
    ~uimodel() override;

    // A renderer of the rectangle's size when the rectangle is not empty;
    // "model" shows that definition.
    bool Create(const CQSID& kName, uiwnd* pParent, lua_State* pState) override;
    void Draw(float fTime) override;
    // The definition of that string id, from the camera node
    // "portrait_cam_pos"; null or empty shows nothing. Nothing without a
    // renderer.
    void SetModel(const char* pszName);
    CObjectRender* GetRenderer() const { return m_pRenderer; }

protected:
    CObjectRender* m_pRenderer = nullptr;  // owned
    CQTexture* m_pDrawTexture = nullptr;   // one reference
    int32_t m_iDrawCache = 0;
};

// A scene file placed into the interface's 3D overlay at the element.
class uinif : public uiwnd
{
    QCLASS_DECLARE(uinif)

public:
    uinif() { m_bDrawsSelf = true; }
    ~uinif() override;

    bool Create(const CQSID& kName, uiwnd* pParent, lua_State* pState) override;
    void Draw(float fTime) override;
    void NotifyShow() override;
    void NotifyHide() override;
    TModelData* GetModel() const { return m_pModel; }
    const CQString& GetSceneFile() const { return m_strSceneFile; }
    // The overlay position and scale of the element's corner.
    void GetPlacement(float& rfX, float& rfY, float& rfScale) const;

protected:
    CQString m_strSceneFile;
    float m_fXOffset = 0.0f;
    float m_fYOffset = 0.0f;
    float m_fScale = 1.0f;
    TModelData* m_pModel = nullptr;
    bool m_bAttached = false;
};
