#pragma once
// CMapPingController: a two-second marker on the minimap with a sound,
// carried by a map object (the ping follows it) or by a marker object made
// only for it (removed together with the ping). Only the machines allied
// with the pinging player have it, so its marker is an asynchronous object
// and it never touches the synchronised state. Its time is the map's logic
// time: the ping ends at the same step wherever it exists.
// MapPingControllerDraw.cpp holds its presentation half: registration with
// the minimap, the sound, the model and its drawing.
#include <cstdint>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Game/Script/MapPing.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/TFixp.h"

class CQUI;
class TModelData;
class uiminimap;

class CMapPingController : public CWorldObject::CController
{
    QCLASS_DECLARE(CMapPingController)

public:
    static constexpr float DURATION = 2.0f;
    static const char* const SOUND_FOLDER;

    // What a ping reaches outside the simulation; the default reads the
    // game application's interface, tests install their own.
    class IHost
    {
    public:
        virtual ~IHost() = default;
        virtual uiminimap* GetMinimap();
        // Kind 8: effects.
        virtual void PlaySound(const char* pszFile, int iKind);
        static IHost& Get();
        static void SetCurrent(IHost* pHost);
    };

    // The kind "general", the owner kept.
    CMapPingController();
    CMapPingController(const CQSID& sidKind, bool bRemoveOwner);
    ~CMapPingController() override;

    void SetOwner(CWorldObject* pOwner) override;
    // Busy while less than two seconds of map time have passed since the
    // start; then 5 (the marker ends with it) or 4 (only the ping ends).
    int UpdatePhase2(float fTime) override;

    // Draws at the owner's place on the minimap rectangle (UI virtual
    // units) of a world of the size; the model is made on the first draw
    // that finds one.
    void DrawOnMinimap(CQUI* pUI, float fLeft, float fTop, float fRight, float fBottom, float fWorldWidth,
                       float fWorldHeight);

    // The string id under the name in the database's "MapPings"; the
    // empty id when the section, the name or a string id is missing.
    static CQSID LoadMapPingDef(const CQSID& sidName);

    TFixp GetStartTime() const { return m_xStartTime; }
    bool GetRemoveOwner() const { return m_bRemoveOwner; }
    const CQSID& GetKind() const { return m_sidKind; }
    float GetScale() const { return m_fScale; }
    TModelData* GetModel() const { return m_pModel; }

private:
    void ReleaseModel();

    TFixp m_xStartTime{};
    bool m_bRemoveOwner = false;
    TModelData* m_pModel = nullptr;
    CQUI* m_pDrawUI = nullptr;   // not counted
    CQSID m_sidKind;
    float m_fScale = 1.0f;
};
