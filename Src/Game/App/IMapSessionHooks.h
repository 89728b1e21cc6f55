#pragma once
// The calls a map start and a map close make into the parts of the game
// around the map: the interface's buttons, flags and items, the renderer's
// cache, the database definitions, the desktop, the main window, the
// checkpoint and the online presence. The application calls them in its
// order; until those parts exist nothing implements it and nothing is called.
class IGameMapStart;

class IMapSessionHooks
{
public:
    virtual ~IMapSessionHooks() = default;

    // Map start.
    virtual void ClearCheckpoint() = 0;
    virtual void OnWindowMapStart(IGameMapStart* pMap) = 0;
    virtual void RefreshSpecialActions() = 0;
    // The interface's three per-map flags.
    virtual void ResetMapUIFlags() = 0;
    // Under the application lock and the interface's lock.
    virtual void RefreshRenderCache() = 0;

    // Map close.
    // The interface's flags as the map closes: two set, the third cleared.
    virtual void SetMapClosedUIFlags() = 0;
    virtual void OnWindowMapEnd() = 0;
    virtual void ResetDefinitionsForMap() = 0;
    // Every desktop widget but the kept one.
    virtual void DestroyDesktopWidgets() = 0;
    // Refreshes the items' interface and posts its item update.
    virtual void RefreshItemsUI() = 0;
    virtual void UpdatePresence() = 0;
};
