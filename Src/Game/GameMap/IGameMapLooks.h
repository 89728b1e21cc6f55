#pragma once
// IGameMapLooks: what the game map leaves to its presentation: the map's
// selection, the ids of its selection events, the shadow variants of the
// flora and tree shaders and the health bars manager. Nothing here feeds
// the logic. The default makes no selection and no bars, has no event ids
// and switches no shader; the presentation installs its looks
// (GameMapServicesDraw.cpp).
#include <cstdint>

#include "library/foundation/TInstalled.h"

class CBarsManager;
class CGameMap;

class IGameMapLooks : public TInstalled<IGameMapLooks>
{
public:
    virtual ~IGameMapLooks() = default;

    // The map's selection (the game's selection).
    virtual void CreateSelection(CGameMap& kMap);
    // The ids of "CGameMap::SEL_CHANGE" and "CGameMap::SEL_SELECT"; null
    // when there are none.
    virtual const uint32_t* GetSelChangeEventId();
    virtual const uint32_t* GetSelSelectEventId();
    // The flora's (bTrees false) or the trees' geometries switch between
    // their shadowed and plain shader variants.
    virtual void ToggleShadowVariants(CGameMap& kMap, bool bTrees);
    // The map's bars manager, counted once; null when there is none. Its
    // frame update builds the geometry.
    virtual CBarsManager* CreateBarsManager(CGameMap& kMap);
    virtual void BuildBarsGeometry(CBarsManager& kBars);
    virtual void ReleaseBarsManager(CBarsManager* pBars);

    // The installed looks, else the default (never null).
};
