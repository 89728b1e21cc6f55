#pragma once
// CNodeObject: a game object whose model may start empty and adopt scene
// nodes built elsewhere or taken from other objects. It is made by class
// name like any map object and then handed the nodes it is to show; the
// base of destructible parts, dust trails and trail objects. Quiet: it ends
// without a log line. Its model data is never returned to the model cache,
// since nodes join its scene after loading.
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/GameObject.h"

class CNodeObject : public CGameObject
{
    QCLASS_DECLARE(CNodeObject)

public:
    CNodeObject() : CGameObject(true) {}
    ~CNodeObject() override;

    // An empty model (a bare scene node in a game-object node) for a null or
    // empty name; otherwise the game object's load. Never cached.
    TModelData* LoadModel(const char* pszName, int iMode) override;
    // Node objects make no node objects of their own nodes.
    CQObject* ProcessNode(NiAVObject* /*pNode*/) override { return nullptr; }
    bool RebuildNodeObjects(NiAVObject* /*pNode*/) override { return false; }

    // A local object: its handle comes from the map's table of local
    // objects, so making one changes no handle of the simulation.
    uint32_t GetHandleTable() const override { return BaseMap::LOCAL_OBJECT_TABLE; }

    // Adopts the node under the model's own root; true when it is attached
    // and the model's bound is not empty.
    virtual bool AttachNode(NiAVObject* pNode);
};

class BaseMap;

// A node object made for the nodes an ended model left: it ends itself once
// its particles are gone, or with its map when that closes first.
void NoteLeftNodeObject(CNodeObject& kObject);
// Ends the noted node objects of the map (one still held goes with its last
// reference).
void EndLeftNodeObjects(BaseMap& kMap);
