#pragma once
// CAttachment: a small world object of its own (model copy, variables,
// controllers) hung on a node of a map object's model by the owner's
// CAttachmentsController. Each live attachment holds one unit of the
// process-wide attachment budget, from construction until Done.
#include "Src/Common/World/WorldObject.h"
#include "library/foundation/CQString.h"
#include "library/foundation/TFixp.h"

class CAttachment : public CWorldObject
{
    QCLASS_DECLARE(CAttachment)

public:
    CAttachment();
    ~CAttachment() override = default;

    void Done() override;
    // Controllers from the variables, the creation time, the scale (with the
    // owner's size), the orientation controllers and the hidden owner node.
    bool OnModelReady() override;

    // The owner's node named by "hide", or null.
    NiAVObject* FindHiddenNode();

    CQString m_strNodeName;               // the prefix attached under; empty: the owner's root
    CWorldObject* m_pAttachOwner = nullptr;   // not counted
    TFixp m_xCreationTime{0};

private:
    bool m_bDone = false;
};
