/*
 * Lets map code run against simple recorded objects: constructing a FakeWorld makes it the current
 * IMapWorld, and destroying it sets that slot to null. Tests register class text through Define;
 * CreateObject parses it into a FakeWorldObject, files that into a patch and keeps it in
 * m_Objects. Ended objects stay in that list, so pointers to them remain usable, and Live filters
 * them out. Unfile has to run while the maps still exist, because it walks their patches.
 */
#pragma once
// A recording stand-in of the world objects: definitions by name with the
// class each belongs to, objects filed into the map's patches with ids from
// 1, effects, free places, object sounds and the physics calls.
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "library/shell/audio/NiAudioSource.h"
#include "tests/Common/Map/MapTestFixture.h"

class FakeWorldObject : public CMapObject
{
public:
    std::string m_strDefinition;
    std::set<std::string> m_setClasses;
    int32_t m_iId = 0;
    int32_t m_iValue = 0;
    bool m_bWantsFreePlace = false;
    // EndObject sets this but leaves m_pMap as it was, so Unfile tests both before it touches a
    // patch.
    bool m_bEnded = false;
    BaseMap* m_pMap = nullptr;
};

// Objects are counted; the merged variables of an object hold the object,
// so they go first.
struct FakeObjectDelete
{
    // Release balances the AddRef in CreateObject; a plain delete would ignore references held
    // elsewhere.
    void operator()(FakeWorldObject* pObject) const
    {
        pObject->DropVarContext();
        pObject->Release();
    }
};
using FakeObjectPtr = std::unique_ptr<FakeWorldObject, FakeObjectDelete>;

class FakeEffect : public CQObject
{
public:
    std::string m_strTemplate;
    CMapObject* m_pOwner = nullptr;
    int32_t m_iValue = 0;
    Vec3 m_kPos{};
    int32_t m_iTarget = 0;
};

class FakeWorld : public IMapWorld
{
public:
    FakeWorld() { IMapWorld::SetCurrent(this); }
    ~FakeWorld() override
    {
        // After an earlier Unfile the objects it handled have a null m_pMap and the call below
        // touches no map, so a test may then free its map before the world goes.
        IMapWorld::SetCurrent(nullptr);
        Unfile();
    }

    // Takes the objects out of their patches (before the map goes).
    void Unfile()
    {
        for (auto& spObject : m_Objects)
            if (spObject->m_pMap && !spObject->m_bEnded)
                RemoveFromPatch(*spObject);
        // Ended objects lose their pointer here too, after which RemoveFromPatch returns at once
        // for each of them.
        for (auto& spObject : m_Objects)
            spObject->m_pMap = nullptr;
    }

    // A definition of these classes (blank separated); "!" first marks one
    // that asks for a free place.
    void Define(const char* pszName, const char* pszClasses)
    {
        std::string strClasses = pszClasses;
        // The text is kept unparsed. Defining a name again changes later creations and leaves
        // existing objects as they are.
        m_Definitions[pszName] = strClasses;
    }

    FakeWorldObject* Place(BaseMap& kMap, const char* pszDefinition, float x, float y, uint8_t ucFaction = 0)
    {
        // The cast fits because CreateObject makes nothing but FakeWorldObjects; an unknown
        // definition or a refused creation gives null.
        return static_cast<FakeWorldObject*>(
            CreateObject(kMap, CQSID(pszDefinition, true), Vec3{MapX(x), MapX(y), g_fixpZero}, ucFaction, 0));
    }

    std::vector<FakeWorldObject*> Live() const
    {
        std::vector<FakeWorldObject*> vecOut;
        for (const auto& spObject : m_Objects)
            if (!spObject->m_bEnded)
                vecOut.push_back(spObject.get());
        return vecOut;
    }
    std::vector<FakeWorldObject*> OfDefinition(const char* pszDefinition) const
    {
        std::vector<FakeWorldObject*> vecOut;
        for (FakeWorldObject* p : Live())
            if (p->m_strDefinition == pszDefinition)
                vecOut.push_back(p);
        return vecOut;
    }

    bool HasEffectTemplate(CQSID sidId) override { return m_Effects.count(Text(sidId)) != 0; }
    bool HasObjectDefinition(CQSID sidId) override { return m_Definitions.count(Text(sidId)) != 0; }
    CQVarObject* GetDatabaseObject(const char* pszName) override
    {
        auto it = m_Database.find(pszName);
        return it == m_Database.end() ? nullptr : it->second.Get();
    }
    CQObject* CreateEffect(BaseMap&, CQSID sidTemplate, CMapObject* pOwner, int32_t iValue, const Vec3& kPos,
                           int32_t iTargetId) override
    {
        auto spEffect = std::make_unique<FakeEffect>();
        spEffect->m_strTemplate = Text(sidTemplate);
        spEffect->m_pOwner = pOwner;
        spEffect->m_iValue = iValue;
        spEffect->m_kPos = kPos;
        spEffect->m_iTarget = iTargetId;
        // The vector holds unique_ptrs, so growing it moves the pointers and not the effects:
        // addresses returned earlier stay valid. m_Effects is not consulted here.
        m_EffectsMade.push_back(std::move(spEffect));
        return m_EffectsMade.back().get();
    }
    CMapObject* CreateObject(BaseMap& kMap, CQSID sidDefinition, const Vec3& kPos, uint8_t ucFaction,
                             int32_t iValue) override
    {
        const std::string strName = Text(sidDefinition);
        auto it = m_Definitions.find(strName);
        // An unknown name returns before the countdown and uses up no allowance. With
        // m_iRefuseAfter = 2, two creations succeed (2, 1, 0) and the third gets null; -1 passes
        // both tests and is left unchanged.
        if (it == m_Definitions.end() || m_iRefuseAfter == 0)
            return nullptr;
        if (m_iRefuseAfter > 0)
            m_iRefuseAfter--;
        FakeObjectPtr spObject(new FakeWorldObject);
        spObject->AddRef();
        spObject->m_strDefinition = strName;
        std::string strClasses = it->second;
        if (!strClasses.empty() && strClasses[0] == '!')
        {
            spObject->m_bWantsFreePlace = true;
            strClasses.erase(0, 1);
        }
        // Empty pieces are skipped, so a text of A, two blanks and B gives the classes A and B:
        // the second pass finds uEnd equal to uAt and just steps on.
        size_t uAt = 0;
        while (uAt < strClasses.size())
        {
            size_t uEnd = strClasses.find(' ', uAt);
            if (uEnd == std::string::npos)
                uEnd = strClasses.size();
            if (uEnd > uAt)
                spObject->m_setClasses.insert(strClasses.substr(uAt, uEnd - uAt));
            uAt = uEnd + 1;
        }
        // Incremented before use, so ids start at 1 and 0 is free to mean a foreign object in
        // GetObjectId.
        spObject->m_iId = ++m_iLastId;
        spObject->m_iValue = iValue;
        // The position goes in before filing, as FileIntoPatch is handed no place of its own.
        spObject->SetPositionField(kPos);
        spObject->SetFactionIndex(ucFaction);
        spObject->m_pMap = &kMap;
        FileIntoPatch(kMap, *spObject);
        m_Objects.push_back(std::move(spObject));
        return m_Objects.back().get();
    }
    void EndObject(CMapObject& kObject) override
    {
        // The object has to be one of this class: the cast is unchecked. It stays owned by
        // m_Objects, but Live and FindObjectById no longer give it.
        FakeWorldObject& k = static_cast<FakeWorldObject&>(kObject);
        RemoveFromPatch(k);
        k.m_bEnded = true;
        m_Ended.push_back(k.m_iId);
    }
    // Objects the map file made are not the stand-in's.
    static const FakeWorldObject* Mine(const CMapObject& kObject)
    {
        // Null for a foreign object, which the callers turn into id 0, a default CQSID or false.
        return dynamic_cast<const FakeWorldObject*>(&kObject);
    }
    int32_t GetObjectId(const CMapObject& kObject) override { return Mine(kObject) ? Mine(kObject)->m_iId : 0; }
    CMapObject* FindObjectById(int32_t iId) override
    {
        for (FakeWorldObject* p : Live())
            if (p->m_iId == iId)
                return p;
        return nullptr;
    }
    bool IsOfClass(const CMapObject& kObject, const char* pszClass) override
    {
        return Mine(kObject) && Mine(kObject)->m_setClasses.count(pszClass) != 0;
    }
    CQSID GetDefinitionName(const CMapObject& kObject) override
    {
        return Mine(kObject) ? CQSID(Mine(kObject)->m_strDefinition.c_str(), true) : CQSID();
    }
    void SetFaction(CMapObject& kObject, uint8_t ucFaction) override { kObject.SetFactionIndex(ucFaction); }
    // Depends on the ids a test puts into m_Dead, not on m_bEnded.
    bool IsDead(const CMapObject& kObject) override { return Mine(kObject) && m_Dead.count(Mine(kObject)->m_iId); }
    void PrecacheModel(const char* pszFile) override { m_Precached.push_back(pszFile); }
    bool WantsFreePlace(const CMapObject& kObject) override
    {
        return Mine(kObject) && Mine(kObject)->m_bWantsFreePlace;
    }
    float GetRadius(const CMapObject&) override { return 50.0f; }
    // The free place: m_fFreeShift units toward +x, unless none is set.
    bool FindFreePlace(BaseMap&, const Vec3& kPos, float fMin, float fMax, float, const CMapObject*,
                       Vec3& rkOut) override
    {
        // The range is recorded even when no place is then found; it does not limit the shift.
        m_FreeSearches.push_back({fMin, fMax});
        if (m_fFreeShift == 0.0f)
            return false;
        rkOut = Vec3{MapX(MapF(kPos.x) + m_fFreeShift), kPos.y, kPos.z};
        return true;
    }
    void MoveObject(CMapObject& kObject, const Vec3& kPos) override
    {
        FakeWorldObject& k = static_cast<FakeWorldObject&>(kObject);
        // Taken out first so that the object is not listed in two patches; m_pMap must still be
        // set, since filing dereferences it.
        RemoveFromPatch(k);
        k.SetPositionField(kPos);
        FileIntoPatch(*k.m_pMap, k);
    }
    void CutIntoNavMesh(BaseMap& kMap, CMapObject& kObject) override
    {
        m_Cuts.push_back(GetObjectId(kObject));
        if (m_pfnCut)
            m_pfnCut(kMap, kObject);
    }
    NiAudioSource* PlayAttachedSound(CMapObject& kObject, const char* pszFile, int32_t iParam) override
    {
        // Recorded as id:file:parameter, for example 3:a.wav:1.
        m_Played.push_back(std::to_string(GetObjectId(kObject)) + ":" + pszFile + ":" + std::to_string(iParam));
        // m_Sources keeps a reference, so the returned pointer lives as long as the world.
        m_Sources.push_back(RefPtr<NiAudioSource>(new NiAudioSource));
        return m_Sources.back();
    }
    bool IsPaused() override { return m_bPaused; }
    bool IsPlayerControlled(CBaseFaction& kFaction) override { return m_PlayerFactions.count(kFaction.GetIndex()); }
    void PhysicsMapStart(BaseMap&) override { m_Physics.push_back("start"); }
    void PhysicsStep(TFixp, int iFlag) override { m_Physics.push_back("step" + std::to_string(iFlag)); }
    void PhysicsMapEnd() override { m_Physics.push_back("end"); }

    static std::string Text(CQSID sid)
    {
        // The CQString stays in a local so that its text outlives the copy into the std::string;
        // null text becomes an empty string.
        const CQString strText = sid.GetText();
        const char* psz = strText.GetText();
        return psz ? psz : "";
    }

    std::map<std::string, std::string> m_Definitions;
    std::set<std::string> m_Effects;
    std::map<std::string, CQVarObjectPtr> m_Database;
    std::vector<FakeObjectPtr> m_Objects;
    std::vector<std::unique_ptr<FakeEffect>> m_EffectsMade;
    std::vector<int32_t> m_Ended;
    std::vector<std::pair<float, float>> m_FreeSearches;
    std::vector<std::string> m_Played;
    std::vector<std::string> m_Physics;
    std::vector<int32_t> m_Cuts;
    void (*m_pfnCut)(BaseMap& kMap, CMapObject& kObject) = nullptr;
    std::set<uint8_t> m_PlayerFactions;
    std::set<int32_t> m_Dead;
    std::vector<std::string> m_Precached;
    int32_t m_iLastId = 0;
    std::vector<RefPtr<NiAudioSource>> m_Sources;
    float m_fFreeShift = 0.0f;
    bool m_bPaused = false;
    // Creations allowed before every further one is refused; -1: no limit.
    int m_iRefuseAfter = -1;

private:
    static void RemoveFromPatch(FakeWorldObject& k)
    {
        if (!k.m_pMap)
            return;
        // Searches each patch until one reports the removal, so it does not depend on the object's
        // current position. An object in no patch is left alone.
        for (int i = 0; i < k.m_pMap->GetPatchCount(); i++)
            if (k.m_pMap->GetPatch(i)->RemoveObject(&k))
                return;
    }
};
