#pragma once
// What a character animator tells the game: sequences becoming active or
// inactive, text keys passed and sequences reaching their "end" key. The
// current time is the animator's update time; the event time is when the
// event happened on screen (at or before the current time).
#include <cstdint>

class NiCharacterAnimator;

class AnimationCallback
{
public:
    virtual void OnSequenceActivated(NiCharacterAnimator* pkAnimator, int32_t iSequenceID, float fCurrentTime,
                                     float fEventTime) = 0;
    virtual void OnSequenceDeactivated(NiCharacterAnimator* pkAnimator, int32_t iSequenceID, float fCurrentTime,
                                       float fEventTime) = 0;
    virtual void OnTextKey(NiCharacterAnimator* pkAnimator, int32_t iSequenceID, const char* pcTextKey,
                           float fCurrentTime, float fEventTime) = 0;
    virtual void OnSequenceEnd(NiCharacterAnimator* pkAnimator, int32_t iSequenceID, float fCurrentTime,
                               float fEventTime) = 0;

protected:
    ~AnimationCallback() = default;
};
