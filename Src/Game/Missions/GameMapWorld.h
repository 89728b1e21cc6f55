#pragma once
// CGameMapWorld: the map start's, spawning's and placement's questions
// (IMapWorld) answered by the game's world objects: definitions from the
// game database, objects made through CMapObject::Create, kinds by class
// record, handles as ids, factions of actors, free places on the map's
// navigation mesh, and player control by the faction's class and "ai" or a
// player slot.
#include "Src/Common/Map/IMapWorld.h"

class CGameMapWorld : public IMapWorld
{
public:
    bool HasEffectTemplate(CQSID sidId) override;
    // The effect of the template for the owner, aimed at the target id; an
    // effect that neither joined a controller nor the map is deleted (null).
    CQObject* CreateEffect(BaseMap& kMap, CQSID sidTemplate, CMapObject* pOwner, int32_t iValue, const Vec3& kPos,
                           int32_t iTargetId) override;
    bool HasObjectDefinition(CQSID sidId) override;
    CQVarObject* GetDatabaseObject(const char* pszName) override;
    CMapObject* CreateObject(BaseMap& kMap, CQSID sidDefinition, const Vec3& kPos, uint8_t ucFaction,
                             int32_t iValue) override;
    void EndObject(CMapObject& kObject) override;
    int32_t GetObjectId(const CMapObject& kObject) override;
    CMapObject* FindObjectById(int32_t iId) override;
    bool IsOfClass(const CMapObject& kObject, const char* pszClass) override;
    CQSID GetDefinitionName(const CMapObject& kObject) override;
    bool IsDead(const CMapObject& kObject) override;
    void SetFaction(CMapObject& kObject, uint8_t ucFaction) override;
    float GetRadius(const CMapObject& kObject) override;
    bool FindFreePlace(BaseMap& kMap, const Vec3& kPos, float fMinRadius, float fMaxRadius, float fObjectRadius,
                       const CMapObject* pIgnore, Vec3& rkOut) override;
    bool IsPlayerControlled(CBaseFaction& kFaction) override;
};
