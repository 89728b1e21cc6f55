#pragma once
// A console line as a simulation event of the event queues: the line and the
// ids of the objects selected when it was entered. Every queue knows the
// class (by the name "CGameConsole::CEvent") whether or not the program has a
// console; the installed IConsoleLines records the selection and runs the
// line in the step of its time (nothing without one).
#include <cstdint>
#include <vector>

#include "library/foundation/CQString.h"
#include "library/foundation/TInstalled.h"
#include "library/net/CQEventQueue.h"

class CQVarObject;

class CConsoleLineEvent : public CQEventQueue::CEvent
{
    QCLASS_DECLARE(CConsoleLineEvent)

public:
    // At most this many object ids travel with one line.
    enum : int { MAX_OBJECTS = 255 };

    CConsoleLineEvent();
    ~CConsoleLineEvent() override;
    // Records the line and the console's live selection.
    explicit CConsoleLineEvent(const CQString& command);

    const CQString& GetCommand() const { return m_strCommand; }
    const std::vector<uint32_t>& GetObjectIds() const { return m_kObjectIds; }

    // The base's bytes, the line with its terminator, the count and the ids.
    int GetDataSize() override;
    // Through the installed console lines (nothing without them).
    void Execute() override;
    // After the base's "time" and "player": "command", "object_count" and
    // "object_<i>"; false at the first value that does not write.
    bool Save(CQVarObject& target) override;
    // False, and the line and ids left empty, when the base's variables or
    // "command" are missing or the count is negative. A keyed form reads at
    // most MAX_OBJECTS ids and stops at the first missing key; the stream
    // form must hold every id of a count up to MAX_OBJECTS.
    bool Load(CQVarObject& source) override;

private:
    CQString m_strCommand;
    std::vector<uint32_t> m_kObjectIds;
};

// What the console line event asks of the console: the ids of the live
// selection, and running a line inside the step. The default has no
// selection and runs nothing; the game's console installs its own.
class IConsoleLines : public TInstalled<IConsoleLines>
{
public:
    virtual ~IConsoleLines() = default;

    // Appends at most uMax ids of the selected objects.
    virtual void GetSelectedIds(std::vector<uint32_t>& rIds, size_t uMax);
    virtual void Run(const CConsoleLineEvent& kEvent);
};
