#pragma once

namespace engine
{

// Intrusive reference count shared by every node and engine object that lives in the node tree.
// A new object starts with one reference owned by its creator; `create()` factories hand that
// reference to the autorelease pool, so the caller may keep the object only by retaining it
// (addChild does). `release()` of the last reference deletes the object.
class Ref
{
public:
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    virtual ~Ref();

    void retain();
    void release();
    // Queues one release for the end of the current frame; returns this for chaining.
    Ref* autorelease();

    [[nodiscard]] unsigned getReferenceCount() const { return m_referenceCount; }

protected:
    Ref() = default;

private:
    unsigned m_referenceCount = 1;
};

// Keeps a retained reference for as long as the holder lives; for engine objects held outside the
// node tree (a pending scene, a transition's outgoing scene).
template <typename T> class RefPtr
{
public:
    RefPtr() = default;
    explicit RefPtr(T* object)
        : m_object(object)
    {
        if (m_object)
            m_object->retain();
    }
    RefPtr(const RefPtr& other)
        : RefPtr(other.m_object)
    {
    }
    RefPtr(RefPtr&& other) noexcept
        : m_object(other.m_object)
    {
        other.m_object = nullptr;
    }
    RefPtr& operator=(RefPtr other) noexcept
    {
        T* old = m_object;
        m_object = other.m_object;
        other.m_object = old;
        return *this;
    }
    ~RefPtr()
    {
        if (m_object)
            m_object->release();
    }

    void reset(T* object = nullptr) { *this = RefPtr(object); }
    [[nodiscard]] T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

} // namespace engine
