#pragma once
// The boids that see each other as neighbours, in insertion order. The flock
// does not own them, but DeleteAll ends them (and so does its destructor,
// unless the map is being torn down).
#include <list>

#include "library/foundation/CQVarObject.h"

class CBoid;

class CBoidsFlock : public CQVarObject
{
    QCLASS_DECLARE(CBoidsFlock)

public:
    CBoidsFlock() = default;
    ~CBoidsFlock() override;

    virtual void AddBoid(CBoid* pBoid);
    // Erases the first entry of that boid.
    virtual void RemoveBoid(CBoid* pBoid);
    virtual void DeleteAll();
    virtual void DumpChecksum(CQVarObject& /*kOut*/) {}

    const std::list<CBoid*>& GetBoids() const { return m_lstBoids; }

protected:
    std::list<CBoid*> m_lstBoids;
};
