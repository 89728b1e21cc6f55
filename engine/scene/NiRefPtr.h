#pragma once
// Holder of one reference to a scene object (anything with IncRefCount and
// DecRefCount). The pointee's type need only be complete where the holder is
// assigned or destroyed.

template <class T>
class RefPtr
{
public:
    RefPtr() = default;
    RefPtr(T* pObject) : m_pObject(pObject)
    {
        if (m_pObject)
            m_pObject->IncRefCount();
    }
    RefPtr(const RefPtr& other) : RefPtr(other.m_pObject) {}
    RefPtr(RefPtr&& other) noexcept : m_pObject(other.m_pObject) { other.m_pObject = nullptr; }
    ~RefPtr()
    {
        if (m_pObject)
            m_pObject->DecRefCount();
    }

    RefPtr& operator=(T* pObject)
    {
        if (m_pObject != pObject)
        {
            // Release first: the old object may be destroyed here.
            T* pOld = m_pObject;
            m_pObject = nullptr;
            if (pOld)
                pOld->DecRefCount();
            m_pObject = pObject;
            if (m_pObject)
                m_pObject->IncRefCount();
        }
        return *this;
    }
    RefPtr& operator=(const RefPtr& other) { return *this = other.m_pObject; }
    RefPtr& operator=(RefPtr&& other) noexcept
    {
        if (this != &other)
        {
            T* pOld = m_pObject;
            m_pObject = other.m_pObject;
            other.m_pObject = nullptr;
            if (pOld)
                pOld->DecRefCount();
        }
        return *this;
    }

    T* Get() const { return m_pObject; }
    operator T*() const { return m_pObject; }
    T* operator->() const { return m_pObject; }
    T& operator*() const { return *m_pObject; }

private:
    T* m_pObject = nullptr;
};
