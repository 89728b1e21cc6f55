// The model, scene-file and movie widgets. uibink: a Theora movie played frame by frame in the interface's update
// into two dynamic 32-bit textures and drawn letter-boxed into the element.
#include "Src/Game/UI/UIModelWidgets.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <lua.hpp>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Settings/AppConfig.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Presentation/ObjectRender.h"
#include "engine/renderer/NiDX9Direct3DTexture.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiTexture.h"
#include "engine/scene/NiTimeController.h"
#include "library/foundation/CQFile.h"
#include "library/foundation/CQFiles.h"
#include "library/script/TScriptReg.h"
#include "library/script/TScriptState.h"
#include "library/shell/CQUI.h"
#include "library/shell/audio/MovieSoundStream.h"
#include "library/shell/audio/NiAudioSystem.h"
#include "library/shell/draw/CNiTexture.h"
#include "library/shell/draw/CQUIDraw.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/movie/OSMovie.h"

namespace
{
// Plays movies, shows rendered models and places scene files inside interface elements, and
// registers the script calls for the first two. A movie is opened when its widget is shown,
// decoded in Update into the back one of two textures and drawn from the other; hiding closes it.
// The model widget draws the picture made by its own off-screen renderer, while the scene widget
// hands its scene root to the interface's draw object and afterwards only keeps its placement
// current. The movie widgets share a playing flag, a pointer to the newest of them and a list of
// those alive, through which their textures can be given up together.
uibink* s_pLastBink = nullptr;
// One flag for every movie widget, not a count: NotifyShow sets it before the file is opened,
// NotifyHide clears it.
bool s_bMoviePlaying = false;
// Movie files larger than this are not read.
constexpr uint32_t kMaxMovieFileBytes = 256u << 20;
}  // namespace

const char* const uibink::LOGO_MOVIE = "data/movies/logos/TXQ_LOGO_HD720p.bik";
const char* const uibink::DRAW_SHADER = "_Misc_InterfaceDrawNoTransp";

// Asks the movie widget created last. Once that one is destroyed the answer is 0, even if older
// ones are still alive.
uint32_t GetMovieSkipPercentage()
{
    return s_pLastBink ? s_pLastBink->GetSkipPercentage() : 0;
}

bool IsMoviePlaying()
{
    return s_bMoviePlaying;
}

// Every live movie widget, in creation order.
static std::vector<uibink*>& LiveBinkWidgets()
{
    // Built on first use, so a widget can enter itself whatever the order in which static objects
    // are set up.
    static std::vector<uibink*> s_kWidgets;
    return s_kWidgets;
}

uibink::uibink()
{
    m_bDrawsSelf = true;
    s_pLastBink = this;
    LiveBinkWidgets().push_back(this);
}

uibink::~uibink()
{
    CloseMovie();
    ReleaseTextures();
    if (s_pLastBink == this)
        s_pLastBink = nullptr;
    std::vector<uibink*>& kLive = LiveBinkWidgets();
    kLive.erase(std::remove(kLive.begin(), kLive.end(), this), kLive.end());
}

// Direct3D 9 refuses to reset a device while textures of its default pool exist, so this has to
// run before a reset. The movies stay open, and each widget's Update makes its textures again
// afterwards.
void uibink::ReleaseAllDeviceTextures()
{
    for (uibink* pBink : LiveBinkWidgets())
        pBink->ReleaseTextures();
}

bool uibink::Create(const CQSID& kName, uiwnd* pParent, lua_State* L)
{
    if (L && lua_istable(L, -1)) {
        if (TakeTableField(L, "movie") && lua_type(L, -1) == LUA_TSTRING)
            m_strMovie = lua_tostring(L, -1);
        // Popped whether or not the field was found, so TakeTableField has to leave one value in
        // both cases. The table is then on top again, as uiwnd::Create receives it.
        lua_pop(L, 1);
    }
    return uiwnd::Create(kName, pParent, L);
}

// Maps a ".bik" name, in any case, to the ".ogv" file that is really opened: "intro.bik" keeps its
// first 5 characters and becomes "intro.ogv". Other names pass unchanged, and null gives an empty
// name.
CQString uibink::MovieFileName(const char* pszName)
{
    CQString name(pszName ? pszName : "");
    const int iLength = name.GetLength();
    if (iLength >= 4 && StrFindNoCase(name.GetText() + iLength - 4, ".bik"))
    {
        CQString ogv = CQString::FromBuffer(name.GetText(), iLength - 4);
        ogv.Append(".ogv");
        return ogv;
    }
    return name;
}

// Tries the name as given, then without its "/hi" folder, and falls back to the logo movie. Only
// the name is stored here; a movie already playing goes on, and the new one is opened at the next
// NotifyShow.
void uibink::SetMovie(const char* pszName)
{
    m_strMovie = pszName ? pszName : "";
    // Tests the mapped name, since that is the file OpenMovie will ask for, while m_strMovie keeps
    // the name as given.
    auto exists = [](const CQString& name) {
        return g_Files && !name.IsEmpty() && g_Files->Exists(MovieFileName(name.GetText()).GetText());
    };
    if (exists(m_strMovie))
        return;
    if (const char* pszHi = StrFindNoCase(m_strMovie.GetText(), "/hi/")) {
        const int iAt = static_cast<int>(pszHi - m_strMovie.GetText());
        CQString shorter = CQString::FromBuffer(m_strMovie.GetText(), iAt);
        // Skipping 3 characters drops "/hi" but keeps the slash after it: in
        // "data/movies/hi/a.bik" the match is at 11, so the result is "data/movies/a.bik".
        shorter.Append(m_strMovie.GetText() + iAt + 3);
        m_strMovie = shorter;
    }
    if (!exists(m_strMovie))
        m_strMovie = LOGO_MOVIE;
}

// Reads the whole file into memory and opens the movie from there. It expects the former movie to
// be closed already, as NotifyShow does. False means there is no movie; missing textures or sound
// do not make it fail.
bool uibink::OpenMovie()
{
    const CQString file = MovieFileName(m_strMovie.GetText());
    CQFile* pFile = g_Files && !file.IsEmpty() ? g_Files->Open(file.GetText(), QFILE_READ, QFILE_SHARE_READ | QFILE_SHARE_WRITE) : nullptr;
    if (!pFile)
        return false;
    std::vector<uint8_t> kBytes;
    const uint32_t uSize = pFile->GetSize();
    // An empty file, or one above the limit of 256 MiB, is refused before memory is set aside for
    // it.
    bool bRead = uSize > 0 && uSize <= kMaxMovieFileBytes;
    if (bRead) {
        kBytes.resize(uSize);
        uint32_t uRead = 0;
        bRead = pFile->Read(kBytes.data(), uSize, &uRead) && uRead == uSize;
    }
    // Deleted before the result is looked at, so the file is closed on failure as well. A short
    // read counts as a failure.
    delete pFile;
    if (!bRead)
        return false;
    m_bEnded = false;
    m_pMovie = OSMovie::Open(std::move(kBytes));
    if (!m_pMovie)
        return false;
    m_uMovieWidth = m_pMovie->GetWidth();
    m_uMovieHeight = m_pMovie->GetHeight();
    // The result may be ignored: while a movie is open without textures, Update tries again.
    CreateTextures();
    // The sound track plays at the music's volume while sound is on.
    NiAudioSystem* pAudio = NiAudioSystem::GetAudioSystem();
    // Sound is optional. If any of these conditions or the start fails, m_pSound stays null and
    // the movie plays silently.
    if (m_pMovie->GetAudioChannels() > 0 && pAudio && pAudio->GetDevice() &&
        GetAppConfigInt("audioenabled", 1) != 0) {
        auto pSound = std::make_unique<MovieSoundStream>();
        const int32_t lVolume =
            MovieSoundVolume(GetAppConfigInt("audiovolume", 100), GetAppConfigInt("audiomusic", 100));
        if (pSound->Start(pAudio->GetDevice(), m_pMovie->GetAudioChannels(), m_pMovie->GetAudioRate(), lVolume))
            m_pSound = std::move(pSound);
    }
    // Samples already decoded at this point go to the stream before the first frame is due.
    FeedSound(false);
    return true;
}

// Moves the samples decoded so far from the movie to the sound stream. With bEnd the stream is
// told that no more will come, which has to follow the last Push.
void uibink::FeedSound(bool bEnd)
{
    if (!m_pSound || !m_pMovie)
        return;
    std::vector<int16_t> kSamples;
    m_pMovie->TakeAudio(kSamples);
    m_pSound->Push(kSamples.data(), kSamples.size());
    if (bEnd)
        m_pSound->Finish();
    m_pSound->Pump();
}

// May be called repeatedly: without a movie it returns early and keeps the last percentage.
void uibink::CloseMovie()
{
    m_pSound.reset();
    if (!m_pMovie)
        return;
    // The summary must be taken while the movie still exists, as the reset below destroys it.
    const TMovieSummary kSummary = m_pMovie->GetSummary();
    // The share of late copies in whole percent, rounded down: 30 of 1200 frames give 2. The
    // product is formed in 64 bits because a large count times 100 would overflow 32, and a movie
    // without frames gives 0.
    m_uSkipPercentage = kSummary.m_uTotalFrames
                            ? static_cast<uint32_t>(static_cast<uint64_t>(kSummary.m_uLateCopies) * 100 /
                                                    kSummary.m_uTotalFrames)
                            : 0;
    m_pMovie.reset();
}

void uibink::NotifyShow()
{
    uiwnd::NotifyShow();
    s_bMoviePlaying = true;
    // Whatever is left of an earlier showing goes first, so every showing opens the movie anew.
    CloseMovie();
    ReleaseTextures();
    // A movie that cannot play ends at once.
    if (!OpenMovie() && m_pUI)
        m_pUI->PostEvent("MOVIE_END");
}

// Posts MOVIE_END whatever state the movie was in. One that reached its last frame has already
// posted it in Update, so a listener can receive the event twice for one showing.
void uibink::NotifyHide()
{
    s_bMoviePlaying = false;
    uiwnd::NotifyHide();
    CloseMovie();
    ReleaseTextures();
    if (m_pUI)
        m_pUI->PostEvent("MOVIE_END");
}

void uibink::Update(float fElapsed)
{
    // Textures given up for a device reset come back once the device works.
    if (!HasTextures() && m_pMovie) {
        CGameApp* pApp = CGameApp::GetGameApp();
        NiDX9Renderer* pRenderer = pApp ? pApp->GetRenderer() : nullptr;
        if (pRenderer && !pRenderer->IsDeviceLost())
            CreateTextures();
    }
    // Without textures neither the base class nor the movie moves on; decoding resumes when they
    // are back.
    if (!HasTextures())
        return;
    uiwnd::Update(fElapsed);
    // Pumped at every update and not just with a new frame, because the stream needs filling while
    // the next frame is not yet due.
    if (m_pSound)
        m_pSound->Pump();
    if (!m_pMovie || m_bEnded || m_pMovie->Wait(GetMovieClock()))
        return;
    const int iDecoded = m_pMovie->DoFrame();
    // Compared before NextFrame moves the count on. FeedSound uses it to close the sound together
    // with the last frame.
    const bool bLast = m_pMovie->GetCurrentFrame() == m_pMovie->GetFrameCount();
    FeedSound(bLast);
    if (bLast) {
        // The end is told once: the movie rests on its last frame until hidden.
        if (m_pUI)
            m_pUI->PostEvent("MOVIE_END");
        m_bEnded = true;
        return;
    }
    m_pMovie->NextFrame();
    // Starts as "not copied", so a failed lock below is treated like a failed copy.
    int iCopied = 1;
    uint8_t* pBits = nullptr;
    uint32_t uPitch = 0;
    if (LockBackTexture(pBits, uPitch)) {
        iCopied = m_pMovie->CopyToBuffer(pBits, uPitch, m_uMovieHeight);
        UnlockBackTexture();
    }
    // The textures change places only if the frame was both decoded and copied, each reported by
    // 0. Otherwise the front texture keeps showing the last good picture and the back one is
    // written again.
    if (iDecoded == 0 && iCopied == 0)
        m_iBackIndex = m_iBackIndex == 0 ? 1 : 0;
}

// Fits the movie into the area at its own aspect ratio, centred. A 1280 x 720 movie in an 800 x
// 600 area is wider than the area, so it gets the full width, a height of 450 and 75 free above
// and below; a narrower one gets the full height and free space at the sides.
uibink::TRect uibink::FitMovieRect(const TRect& kArea, uint32_t uWidth, uint32_t uHeight)
{
    const float fWidth = kArea.fRight - kArea.fLeft;
    const float fHeight = kArea.fBottom - kArea.fTop;
    // An empty movie or area has no usable ratio, and this keeps the divisions below away from
    // zero.
    if (uWidth == 0 || uHeight == 0 || fWidth <= 0.0f || fHeight <= 0.0f)
        return kArea;
    const float fAspect = static_cast<float>(uWidth) / static_cast<float>(uHeight);
    TRect kOut = kArea;
    if (fAspect > fWidth / fHeight) {
        const float fShown = fWidth / fAspect;
        kOut.fTop = kArea.fTop + (fHeight - fShown) / 2.0f;
        kOut.fBottom = kOut.fTop + fShown;
    } else {
        const float fShown = fHeight * fAspect;
        kOut.fLeft = kArea.fLeft + (fWidth - fShown) / 2.0f;
        kOut.fRight = kOut.fLeft + fShown;
    }
    return kOut;
}

void uibink::Draw(float)
{
    CQUI::Draw* pDraw = m_pUI ? m_pUI->GetDraw() : nullptr;
    CQTexture* pFront = HasTextures() && m_pMovie ? GetFrontTexture() : nullptr;
    if (!pDraw || !pFront)
        return;
    const TRect r = FitMovieRect(m_kRect, m_uMovieWidth, m_uMovieHeight);
    const ColorA kColor(1.0f, 1.0f, 1.0f, GetEffectiveAlpha());
    pDraw->DrawImage(m_iDrawCache, pFront, 0, 0, static_cast<int32_t>(m_uMovieWidth),
                     static_cast<int32_t>(m_uMovieHeight), r.fLeft, r.fTop, r.fRight, r.fBottom, false, nullptr,
                     &kColor, false, DRAW_SHADER);
}

// The texture that is not the back one, so a picture being written is not the one being drawn.
CQTexture* uibink::GetFrontTexture()
{
    return m_apDraw[m_iBackIndex == 1 ? 0 : 1];
}

bool uibink::HasTextures() const
{
    return m_apTextures[0] && m_apTextures[1];
}

// Makes both textures or none: each failure releases what was already made, so HasTextures does
// not meet half a pair. It also fails before the movie's size is known.
bool uibink::CreateTextures()
{
    ReleaseTextures();
    CGameApp* pApp = CGameApp::GetGameApp();
    NiDX9Renderer* pRenderer = pApp ? pApp->GetRenderer() : nullptr;
    GpuDevice* pDevice = pRenderer ? pRenderer->GetD3DDevice() : nullptr;
    if (!pDevice || m_uMovieWidth == 0 || m_uMovieHeight == 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        GpuTexture* pTexture = nullptr;
        // A dynamic texture is what allows the discarding lock in LockBackTexture. Being in the
        // default pool it does not survive a device reset, which is why ReleaseAllDeviceTextures
        // exists.
        if (GpuFailed(pDevice->CreateTexture(m_uMovieWidth, m_uMovieHeight, 1, GpuUsage::DYNAMIC, GpuFmt::X8R8G8B8,
                                             GpuPool::DEFAULT, &pTexture)) ||
            !pTexture) {
            ReleaseTextures();
            return false;
        }
        GpuLockedRect kLocked;
        if (!GpuFailed(pTexture->LockRect(0, &kLocked, nullptr, 0)) && kLocked.pBits && kLocked.Pitch > 0) {
            // Cleared to black, since a new texture has undefined contents and can be drawn before
            // the first frame arrives. The pitch is used because a row in memory may be longer
            // than the picture is wide.
            std::memset(kLocked.pBits, 0, static_cast<size_t>(kLocked.Pitch) * m_uMovieHeight);
            pTexture->UnlockRect(0);
        }
        m_apTextures[i] = pTexture;
        // The scene wrapper keeps a reference of its own.
        pTexture->AddRef();
        m_aspScene[i] = NiDX9Direct3DTexture::Create(pRenderer, pTexture);
        if (!m_aspScene[i]) {
            // Gives back the reference meant for the scene wrapper; ReleaseTextures then drops the
            // one held in m_apTextures.
            pTexture->Release();
            ReleaseTextures();
            return false;
        }
        m_apDraw[i] = new CNiTexture(m_aspScene[i]);
        m_apDraw[i]->AddRef();
    }
    return true;
}

// Goes from the outside in: the drawing wrapper, the scene wrapper, then the widget's own
// reference. Each pointer is tested and cleared, so partly made or already released textures are
// fine.
void uibink::ReleaseTextures()
{
    for (int i = 0; i < 2; ++i) {
        if (m_apDraw[i])
            m_apDraw[i]->Release();
        m_apDraw[i] = nullptr;
        m_aspScene[i] = nullptr;
        if (m_apTextures[i])
            m_apTextures[i]->Release();
        m_apTextures[i] = nullptr;
    }
}

// On success the caller must call UnlockBackTexture before m_iBackIndex changes, as both pick the
// texture by that index. On failure the outputs are left untouched.
bool uibink::LockBackTexture(uint8_t*& rpBits, uint32_t& ruPitch)
{
    GpuTexture* pTexture = m_apTextures[m_iBackIndex == 1 ? 1 : 0];
    GpuLockedRect kLocked;
    // Discarding spares a wait for the graphics device, but the old contents are lost, so the copy
    // has to fill the whole picture.
    if (!pTexture || GpuFailed(pTexture->LockRect(0, &kLocked, nullptr, GpuLock::DISCARD)) || !kLocked.pBits ||
        kLocked.Pitch <= 0)
        return false;
    rpBits = static_cast<uint8_t*>(kLocked.pBits);
    ruPitch = static_cast<uint32_t>(kLocked.Pitch);
    return true;
}

void uibink::UnlockBackTexture()
{
    if (GpuTexture* pTexture = m_apTextures[m_iBackIndex == 1 ? 1 : 0])
        pTexture->UnlockRect(0);
}

double uibink::GetMovieClock()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    return pApp ? pApp->GetTime() : 0.0;
}

//------------------------------------------------------------------------
// uimodel

uimodel::~uimodel()
{
    // The wrapper refers to the renderer's texture, so it is released before the renderer is
    // deleted.
    if (m_pDrawTexture)
        m_pDrawTexture->Release();
    delete m_pRenderer;
}

bool uimodel::Create(const CQSID& kName, uiwnd* pParent, lua_State* L)
{
    CQString model;
    if (L && lua_istable(L, -1)) {
        if (TakeTableField(L, "model") && lua_type(L, -1) == LUA_TSTRING)
            model = lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    if (!uiwnd::Create(kName, pParent, L))
        return false;
    // Read after uiwnd::Create, which sets up the element. The renderer's size is fixed here; an
    // element less than one unit wide or high gets no renderer, and SetModel and Draw then do
    // nothing.
    const int iWidth = static_cast<int>(GetWidth());
    const int iHeight = static_cast<int>(GetHeight());
    if (iWidth > 0 && iHeight > 0) {
        m_pRenderer = new CObjectRender;
        m_pRenderer->Init(iWidth, iHeight);
        if (!model.IsEmpty())
            SetModel(model.GetText());
    }
    return true;
}

void uimodel::SetModel(const char* pszName)
{
    if (!m_pRenderer)
        return;
    // Null or an empty name gives the null id, which is how ClearModel takes the model away.
    const CQSID sidDefinition = pszName && *pszName ? CQSID(pszName, true) : CQSID();
    m_pRenderer->SetObject(sidDefinition, CObjectRender::CAMERA_NODE);
}

void uimodel::Draw(float)
{
    CQUI::Draw* pDraw = m_pUI ? m_pUI->GetDraw() : nullptr;
    NiRenderedTexture* pkTexture = m_pRenderer && m_pRenderer->IsReady() ? m_pRenderer->GetTexture() : nullptr;
    if (!pDraw || !pkTexture)
        return;
    CNiTexture* pHeld = m_pDrawTexture ? CNiTexture::DynamicCast(m_pDrawTexture) : nullptr;
    // The wrapper is kept between draws and remade only when the renderer hands out a different
    // texture.
    if (!pHeld || pHeld->GetTexture() != pkTexture) {
        if (m_pDrawTexture)
            m_pDrawTexture->Release();
        m_pDrawTexture = new CNiTexture(pkTexture);
        m_pDrawTexture->AddRef();
    }
    const ColorA kColor(1.0f, 1.0f, 1.0f, GetEffectiveAlpha());
    pDraw->DrawImage(m_iDrawCache, m_pDrawTexture, 0, 0, static_cast<int32_t>(pkTexture->GetWidth()),
                     static_cast<int32_t>(pkTexture->GetHeight()), m_kRect.fLeft, m_kRect.fTop, m_kRect.fRight,
                     m_kRect.fBottom, false, nullptr, &kColor, false, nullptr);
}

//------------------------------------------------------------------------
// uinif

uinif::~uinif()
{
    if (m_pModel) {
        // Detached before the model goes, or the draw object would be left with the root of a
        // released model.
        if (m_bAttached && m_pUI && m_pUI->GetDraw())
            m_pUI->GetDraw()->DetachObject(m_pModel->GetRoot());
        // The model goes back through the data store while that exists; at shutdown the store may
        // be gone, and the widget deletes the model itself.
        if (g_Data)
            g_Data->ReleaseModel(m_pModel);
        else
            delete m_pModel;
    }
}

bool uinif::Create(const CQSID& kName, uiwnd* pParent, lua_State* L)
{
    if (L && lua_istable(L, -1)) {
        if (TakeTableField(L, "nif") && lua_type(L, -1) == LUA_TSTRING)
            m_strSceneFile = lua_tostring(L, -1);
        lua_pop(L, 1);
        const struct
        {
            const char* m_pszKey;
            float* m_pfValue;
        } aNumbers[] = {{"xoffs", &m_fXOffset}, {"yoffs", &m_fYOffset}, {"scale", &m_fScale}};
        // A key that is missing or not a number leaves the member at its default.
        for (const auto& number : aNumbers) {
            if (TakeTableField(L, number.m_pszKey) && lua_type(L, -1) == LUA_TNUMBER)
                *number.m_pfValue = static_cast<float>(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
    }
    return uiwnd::Create(kName, pParent, L);
}

// Turns the element's corner, offsets and scale into real pixels. With 1600 virtual over 800 real
// the ratio is 2, so a left edge of 100 and an offset of 20 give 60, and a scale of 1 gives 0.5.
void uinif::GetPlacement(float& rfX, float& rfY, float& rfScale) const
{
    // The interface's virtual width over its real width: pixels from units.
    float fRatio = 1.0f;
    if (m_pUI && m_pUI->GetRealWidth() > 0 && m_pUI->GetVirtualWidth() > 0)
        fRatio = static_cast<float>(m_pUI->GetVirtualWidth()) / static_cast<float>(m_pUI->GetRealWidth());
    // The smaller edge is taken, so a rectangle with swapped sides still yields its top left
    // corner.
    const float fLeft = std::min(m_kRect.fLeft, m_kRect.fRight);
    const float fTop = std::min(m_kRect.fTop, m_kRect.fBottom);
    rfX = (m_fXOffset + fLeft) / fRatio;
    rfY = (m_fYOffset + fTop) / fRatio;
    rfScale = m_fScale / fRatio;
}

void uinif::NotifyShow()
{
    // Loaded at the first showing and kept when hidden, so later showings reuse it; a failed load
    // is tried again next time.
    if (!m_pModel && g_Data && !m_strSceneFile.IsEmpty()) {
        TModelData* pInstance = g_Data->GetModelInstance(m_strSceneFile.GetText(), TModelData::CLONE_FAST);
        if (pInstance) {
            // The widget keeps a clone of its own and returns the shared instance at once. The
            // clone is what the destructor releases.
            m_pModel = pInstance->Clone(TModelData::CLONE_FAST);
            g_Data->ReleaseModel(pInstance);
        }
    }
    NiNode* pkRoot = m_pModel ? m_pModel->GetRoot() : nullptr;
    CQUI::Draw* pDraw = m_pUI ? m_pUI->GetDraw() : nullptr;
    if (pkRoot) {
        // Attached once only; m_bAttached stays set until NotifyHide detaches the root.
        if (pDraw && !m_bAttached) {
            float fX, fY, fScale;
            GetPlacement(fX, fY, fScale);
            pDraw->AttachObject(pkRoot, fX, fY, fScale);
            m_bAttached = true;
        }
        // Stopped first, so animations that are still running are started anew with each showing.
        NiTimeController::StopAnimations(pkRoot);
        NiTimeController::StartAnimations(pkRoot);
    }
    uiwnd::NotifyShow();
}

// Renders nothing itself: it passes the current placement to the draw object, so the scene follows
// the element when it moves or the resolution changes.
void uinif::Draw(float)
{
    NiNode* pkRoot = m_pModel ? m_pModel->GetRoot() : nullptr;
    CQUI::Draw* pDraw = m_pUI ? m_pUI->GetDraw() : nullptr;
    if (!pkRoot || !pDraw || !m_bAttached)
        return;
    float fX, fY, fScale;
    GetPlacement(fX, fY, fScale);
    pDraw->PlaceObject(pkRoot, fX, fY, fScale);
}

void uinif::NotifyHide()
{
    if (NiNode* pkRoot = m_pModel ? m_pModel->GetRoot() : nullptr) {
        NiTimeController::StopAnimations(pkRoot);
        if (m_bAttached && m_pUI && m_pUI->GetDraw())
            m_pUI->GetDraw()->DetachObject(pkRoot);
        // Cleared so that the next NotifyShow attaches the root again; the model itself stays
        // loaded.
        m_bAttached = false;
    }
    uiwnd::NotifyHide();
}

namespace
{
// An element of another class, or an argument that is not a string, is ignored without a script
// error. The same holds for ScriptSetMovie.
int ScriptSetModel(lua_State* L)
{
    uimodel* pModel = uimodel::DynamicCast(CQUI::ElementFromLua(L, 1));
    if (pModel && lua_type(L, 2) == LUA_TSTRING)
        pModel->SetModel(lua_tostring(L, 2));
    return 0;
}

int ScriptClearModel(lua_State* L)
{
    if (uimodel* pModel = uimodel::DynamicCast(CQUI::ElementFromLua(L, 1)))
        pModel->SetModel(nullptr);
    return 0;
}

// ui.SetMovie(element, file name).
int ScriptSetMovie(lua_State* L)
{
    uibink* pBink = uibink::DynamicCast(CQUI::ElementFromLua(L, 1));
    if (pBink && lua_type(L, 2) == LUA_TSTRING)
        pBink->SetMovie(lua_tostring(L, 2));
    return 0;
}

const TScriptReg s_aModelWidgetRecords[] = {
    {"ui", nullptr, "uibink", nullptr, nullptr},
    {"ui", "SetMovie", nullptr, &ScriptSetMovie, nullptr},
    {"ui", nullptr, "uimodel", nullptr, nullptr},
    {"ui", "SetModel", nullptr, &ScriptSetModel, nullptr},
    {"ui", "ClearModel", nullptr, &ScriptClearModel, nullptr},
    {"ui", nullptr, "uinif", nullptr, nullptr},
};

// The flag exists only so that its initializer runs, which enters the records during static
// initialization, before main. The table stands above it in the same file and is therefore ready.
const bool s_bModelWidgetsRegistered = [] {
    for (const TScriptReg& record : s_aModelWidgetRecords)
        RegisterTypeRecord(record);
    return true;
}();
}  // namespace

QCLASS_REGISTER(uibink, uiwnd)
QCLASS_REGISTER(uimodel, uiwnd)
QCLASS_REGISTER(uinif, uiwnd)
