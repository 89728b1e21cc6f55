/*
 * Keeps the list of boids that fly together and, on request or on destruction, ends and deletes
 * its members.
 */
#include "Src/Game/Races/BoidsFlock.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Movement/MovementBehaviorSupport.h"
#include "Src/Game/Races/Boid.h"
#include "library/foundation/CQLog.h"

CBoidsFlock::~CBoidsFlock()
{
    CBoidsFlock::DeleteAll();
    m_lstBoids.clear();
}

void CBoidsFlock::AddBoid(CBoid* pBoid)
{
    m_lstBoids.push_back(pBoid);
}

void CBoidsFlock::RemoveBoid(CBoid* pBoid)
{
    for (auto it = m_lstBoids.begin(); it != m_lstBoids.end(); ++it)
        if (*it == pBoid) {
            m_lstBoids.erase(it);
            return;
        }
}

void CBoidsFlock::DeleteAll()
{
    if (m_lstBoids.empty())
        return;
    // The first boid's map answers for the whole flock.
    BaseMap* pMap = m_lstBoids.front()->GetMap();
    if (pMap && pMap->IsTearingDown())
        return;
    // Ending a boid takes it out of the list, so the next entry is taken first.
    for (auto it = m_lstBoids.begin(); it != m_lstBoids.end();) {
        CBoid* pBoid = *it++;
        if (MoveObjectLogOn() && pBoid->GetHandle() != 0)
            LogPrintf("NET", "CBoidsFlock::DeleteAll: %d\r\n", static_cast<int>(pBoid->GetHandle()));
        // A kept boid is neither ended nor deleted here.
        if (pBoid->IsKept())
            continue;
        // Done must run before delete, as it takes the boid out of this list.
        pBoid->Done();
        delete pBoid;
    }
}

QCLASS_REGISTER(CBoidsFlock, CQVarObject)
