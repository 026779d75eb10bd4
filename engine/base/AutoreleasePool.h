#pragma once

#include <vector>

namespace engine
{

class Ref;

// Objects handed over by `autorelease()` wait here for one release each. The Director clears the
// pool after every frame, so a freshly created node survives until the frame ends even if nobody
// retained it.
class AutoreleasePool final
{
public:
    static AutoreleasePool& current();

    void addObject(Ref* object);
    // Releases every queued object once; objects autoreleased while clearing wait for the next clear.
    void clear();
    [[nodiscard]] bool contains(const Ref* object) const;
    [[nodiscard]] std::size_t size() const { return m_objects.size(); }

private:
    std::vector<Ref*> m_objects;
};

} // namespace engine
