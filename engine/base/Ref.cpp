/*
 * Counts owners with a plain, non-atomic integer, so calls on one object, autorelease included,
 * must not run on two threads at once.
 */
#include "engine/base/Ref.h"

#include "engine/base/AutoreleasePool.h"

#include <cassert>

namespace engine
{

Ref::~Ref() = default;

void Ref::retain()
{
    assert(m_referenceCount > 0 && "retain of a destroyed object");
    ++m_referenceCount;
}

void Ref::release()
{
    assert(m_referenceCount > 0 && "release of a destroyed object");
    if (--m_referenceCount == 0)
        delete this;
}

Ref* Ref::autorelease()
{
    AutoreleasePool::current().addObject(this);
    return this;
}

} // namespace engine
