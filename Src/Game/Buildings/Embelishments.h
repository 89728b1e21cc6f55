#pragma once
// Embellishments (decorative game objects placed on maps), ruins (the
// remains of destroyed structures) and explosion emitters, embellishments
// that now and then create a copy of a named object, scatter copies of one
// of its model pieces around themselves and blow them apart.
//
// The holes are logic (the navigation mesh reads them); the emissions are
// presentation: they run from the per-frame post update on the
// application's generator.
#include <vector>

#include "Src/Common/Navigation/CNavMesh.h"
#include "Src/Common/World/GameObject.h"

class CQRandom;
class NiAVObject;
class NiNode;

class CEmbelishment : public CGameObject
{
    QCLASS_DECLARE(CEmbelishment)

public:
    // With "passable" the hole list; else none below radius 200; else the
    // model data is marked (0x10) and the list answered.
    std::vector<TNavPoint>* GetHoles() override;
    // The flag is set whatever the argument.
    void SetNoHufx(bool bOn) override;
    // A moved embellishment also computes its ambient-occlusion range anew.
    void CommitMove() override;

protected:
    std::vector<TNavPoint> m_vecHoles;
};

class CRuin : public CGameObject
{
    QCLASS_DECLARE(CRuin)

public:
    // The model data is marked (0x10) and the list answered, always.
    std::vector<TNavPoint>* GetHoles() override;
    void SetNoHufx(bool bOn) override;
    void CommitMove() override;

protected:
    std::vector<TNavPoint> m_vecHoles;
};

class CExplosionEmitter : public CEmbelishment
{
    QCLASS_DECLARE(CExplosionEmitter)

public:
    enum : uint32_t { MODEL_HOLES_MARK = 0x10, MAX_PIECES = 256 };

    // Emits when due, then the game object's post update.
    void PostUpdate(float fTime) override;
    using CGameObject::PostUpdate;
    // Schedules the first emission; the game object's start is not run.
    bool Start() override;

    // The next emission: "emit_object_time_min" to "emit_object_time_max"
    // seconds from now, in steps of 1/128 s.
    void ScheduleEmission();
    // A copy of "emit_object_sid" at the emitter with "emit_objects_num_min"
    // to "emit_objects_num_max" pieces of its first model child, shattered.
    void EmitObjects();

    // The piece (a child of the root) and count - 1 clones of it, each at
    // a random offset of up to 50 in x and y, 50 up, with a random scale;
    // the piece itself ends as the root's last child.
    void ScatterPieces(NiNode& kRoot, NiAVObject* pPiece, int nCount);

    float GetNextEmission() const { return m_fNextEmission; }

private:
    CQRandom* Random();
    uint32_t NextDraw();
    float m_fNow = 0.0f;
    float m_fNextEmission = 0.0f;
};
