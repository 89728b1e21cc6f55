#pragma once
// Short-lived objects that play something once on the map and remove
// themselves. CMapAnim plays its model's animation (camera shakes on text
// keys named in "camera_shake", an optional "sound") until the animation's
// "end" key, or for the model's length ("duration" when the definition says
// so) unless "looped"; CNifPlayer plays any scene file or animated model for
// a time or a number of loops; SoundPlayer plays one sound at a place.
// GetModelAnimTiming tells how long a model's animation runs and when its
// "action" moment comes.
#include <cfloat>
#include <vector>

#include "Src/Common/World/GameObject.h"
#include "engine/scene/animation/AnimationCallback.h"
#include "library/foundation/CQString.h"

class CMapAnim : public CGameObject
{
    QCLASS_DECLARE(CMapAnim)

public:
    // The animator's text keys for one map animation.
    class CTextKeyHandler : public AnimationCallback
    {
    public:
        explicit CTextKeyHandler(CMapAnim* pOwner) : m_pOwner(pOwner) {}
        virtual ~CTextKeyHandler() = default;
        void OnSequenceActivated(NiCharacterAnimator*, int32_t, float, float) override {}
        void OnSequenceDeactivated(NiCharacterAnimator*, int32_t, float, float) override {}
        void OnTextKey(NiCharacterAnimator* pAnimator, int32_t iSequenceID, const char* pcTextKey,
                       float fCurrentTime, float fEventTime) override;
        void OnSequenceEnd(NiCharacterAnimator*, int32_t, float, float) override {}

        CMapAnim* m_pOwner;
        std::vector<CQString> m_vecShakeKeys;
    };

    CMapAnim();
    ~CMapAnim() override;

    bool Start() override;
    void Done() override;
    using CGameObject::PostUpdate;
    // Ends and deletes the object once finished or past its end time.
    void PostUpdate(float fTime) override;
    // The first animation installs the text-key handler and plays.
    void AddAnim(CAnimation* pAnim) override;
    // "color": every material of the model takes the colour (false when the
    // value is none).
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    using CGameObject::GetVar;

    bool IsFinished() const { return m_bFinished; }
    float GetEndTime() const { return m_fEndTime; }
    bool IsLooped() const { return m_bLooped; }
    CTextKeyHandler* GetTextKeyHandler() const { return m_pHandler; }

protected:
    CTextKeyHandler* m_pHandler = nullptr;   // owned
    bool m_bFinished = false;
    float m_fEndTime = FLT_MAX;
    bool m_bLooped = false;
};

class CNifPlayer : public CMapAnim
{
    QCLASS_DECLARE(CNifPlayer)

public:
    // "data/<name>" (or the name when it begins with "data/" in any case),
    // else that with ".kfm", else with ".nif"; false when none exists.
    bool SetFile(const char* pszName);
    CQString GetModelName() override { return m_strPath; }
    bool SetModelData(TModelData* pModel) override;
    // Plays for that many seconds of the map's game time.
    void SetPlayTime(float fSeconds);
    // n times the current sequence, else n times the scene's latest key.
    void SetLoops(int n);
    int32_t UpdatePhase2(TFixp xTime) override;
    using CMapAnim::UpdatePhase2;

    // A "PlayPlaceHolder" object on the current map at the position playing
    // the file; null when a step fails.
    static CNifPlayer* Spawn(const char* pszFile, const Vec3& kPos);

    const CQString& GetPath() const { return m_strPath; }
    float GetPlayEndTime() const { return m_fPlayEnd; }

private:
    float m_fPlayEnd = FLT_MAX;
    CQString m_strPath;
};

class SoundPlayer : public CGameObject
{
    QCLASS_DECLARE(SoundPlayer)

public:
    // A "SoundPlayer" object at the position playing the sound, when the
    // sound's path lies in a sound directory; else null.
    static CMapObject* PlaySoundAt(const char* pszSound, const Vec3& kPos);
};

// The scene's time controllers: the earliest begin and latest end key
// time and their count; and the bytes its geometry data hold.
struct TSceneTiming
{
    float m_fEarliest = 1.0e9f;
    float m_fLatest = 0.0f;
    int m_iControllers = 0;
    uint32_t m_uTotal = 0;
};
TSceneTiming GatherSceneTiming(NiAVObject* pRoot);

// The length and the key time (the first text key of the name, default
// "action"; the length without one) of a model's animation, found by
// definition id or model name. Either output may be null; pbHasKey tells
// whether the animation holds that key.
bool GetModelAnimTiming(const CQSID& sidDefinition, const char* pszModel, const CQSID& sidAnimation,
                        const char* pszKey, float* pfLength, float* pfKeyTime, bool* pbHasKey = nullptr);
