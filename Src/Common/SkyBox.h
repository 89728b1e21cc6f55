#pragma once
// TSkyBox: the map's sky, a model hung under the application's scene root
// and kept centred on the camera. The application holds at most one; the
// map's SetSkySet replaces it.
#include <cstdint>
#include <list>

#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"

class BaseMap;
class NiAVObject;
class NiCamera;
class NiNode;
class TModelData;

struct TSkyBox
{
    // The name is the map's sky set name; the set is loaded at once.
    explicit TSkyBox(BaseMap* pMap);
    ~TSkyBox();
    TSkyBox(const TSkyBox&) = delete;
    TSkyBox& operator=(const TSkyBox&) = delete;

    // Undoes everything the record holds: the root leaves the scene root,
    // the models go back to the model cache, the list and name are emptied.
    void Release();
    // The root's translation becomes the camera's world position.
    void FollowCamera(NiCamera* pkCamera);

    // Loading a sky set: the stand-in loads "data/models/sky/<set>/sky.nif"
    // from the model cache, hangs its root under the scene root and marks
    // its geometry (no recolouring, no cube map). A null id loads no set.
    void Load();
    void LoadSet(CQSID sidSet);

    using TModelList = std::list<TModelData*, CQSTLAllocator<TModelData*>>;
    TModelList m_lstModels;
    uint32_t m_uModelCount = 0;
    TModelData* m_pSkyModel = nullptr;
    // The same instance as m_pSkyModel once loaded; not released itself.
    TModelData* m_pShownModel = nullptr;
    RefPtr<NiNode> m_spRoot;
    CQString m_strName;
    BaseMap* m_pMap = nullptr;
};

// The per-object step of a sky load: a geometry takes the sky's render class
// (1). Always true, so the walk goes on.
bool MarkSkyGeometry(NiAVObject* pkObject);
