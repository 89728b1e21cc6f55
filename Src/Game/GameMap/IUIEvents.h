#pragma once
// IUIEvents: where the logic's interface events go. An event carries the
// "ui" table arguments it sets; the sink takes the interface's script lock,
// sets them, posts the event and sets them back to nil. Without a sink of
// its own the event goes to the game map's interface (IGameMapUI) under its
// lock; without either nothing is posted.
#include <string>
#include <utility>
#include <vector>

class IUIEvents
{
public:
    // One argument of the "ui" table: its name and its number (handles,
    // ratios and levels all cross as numbers; true is 1).
    using TArgs = std::vector<std::pair<std::string, double>>;

    virtual ~IUIEvents() = default;
    // Text arguments (ui.argAction = "BEGIN").
    using TTextArgs = std::vector<std::pair<std::string, std::string>>;

    virtual void Post(const char* pszEvent, const TArgs& args) = 0;
    // A sink without texts posts the numbers alone.
    virtual void PostText(const char* pszEvent, const TTextArgs& /*texts*/, const TArgs& args) { Post(pszEvent, args); }

    static IUIEvents* GetCurrent();
    static void SetCurrent(IUIEvents* pSink);
    // Posts to the current sink, else to the game map's interface.
    static void Send(const char* pszEvent, const TArgs& args);
    static void SendText(const char* pszEvent, const TTextArgs& texts, const TArgs& args);
};
