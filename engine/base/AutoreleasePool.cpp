/*
 * Holds one process-wide queue and gives one release per queued entry on each clear.
 */
#include "engine/base/AutoreleasePool.h"

#include "engine/base/Ref.h"

#include <algorithm>

namespace engine
{

AutoreleasePool& AutoreleasePool::current()
{
    static AutoreleasePool pool;
    return pool;
}

void AutoreleasePool::addObject(Ref* object)
{
    m_objects.push_back(object);
}

void AutoreleasePool::clear()
{
    std::vector<Ref*> objects;
    // Swapped out first, since a release may run a destructor that queues more objects and would
    // invalidate the loop.
    objects.swap(m_objects);
    for (Ref* object : objects)
        object->release();
}

bool AutoreleasePool::contains(const Ref* object) const
{
    return std::find(m_objects.begin(), m_objects.end(), object) != m_objects.end();
}

} // namespace engine
