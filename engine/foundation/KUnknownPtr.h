// KUnknownPtr: a counted reference to a managed object.
#pragma once

#include "engine/foundation/Exception.h"
#include "engine/foundation/Managed.h"

namespace KEngine {

template <typename T = Managed>
class KUnknownPtr {
public:
    // Raised by the script machine when it calls through a null or dead reference.
    class NullReferenceException : public Exception {
    public:
        using Exception::Exception;
    };

    KUnknownPtr() = default;
    explicit KUnknownPtr(T* object) : object(object) { if (object) AsManaged(object)->AddRef(); }
    KUnknownPtr(const KUnknownPtr& other) : KUnknownPtr(other.object) {}
    KUnknownPtr(KUnknownPtr&& other) noexcept : object(other.object) { other.object = nullptr; }
    template <typename U>
    KUnknownPtr(const KUnknownPtr<U>& other) : KUnknownPtr(static_cast<T*>(other.Get())) {}
    ~KUnknownPtr() { Release(); }

    KUnknownPtr& operator=(const KUnknownPtr& other) { Assign(other); return *this; }
    KUnknownPtr& operator=(KUnknownPtr&& other) noexcept
    {
        if (this != &other) {
            Release();
            object = other.object;
            other.object = nullptr;
        }
        return *this;
    }

    // The same object, one reference more (dead or alive).
    static KUnknownPtr Copy(const KUnknownPtr& other) { return KUnknownPtr(other.object); }
    // The object when it is alive, else null (and no reference taken).
    static KUnknownPtr FromLive(const KUnknownPtr& other) { return KUnknownPtr(other.Live()); }

    // Takes the live target of another reference: the new one is raised before the old is dropped.
    void Assign(const KUnknownPtr& other)
    {
        T* target = other.Live();
        if (target) target->AddRef();
        Release();
        object = target;
    }
    void Release()
    {
        T* old = object;
        object = nullptr;
        // Most releases leave other references: no call for those.
        if (old && !AsManaged(old)->DropSharedReference()) ReleaseManaged(old);
    }
    void Reset() { Release(); }

    bool IsNull() const { return Live() == nullptr; }
    T* Live() const { return object && AsManaged(object)->IsAlive() ? object : nullptr; }
    T* Get() const { return object; }
    T* operator->() const { return object; }
    explicit operator bool() const { return !IsNull(); }
    bool operator!=(const T* raw) const { return Live() != raw; }
    bool operator==(const T* raw) const { return Live() == raw; }

private:
    // A destroyed object is only a Managed any more: its state is read through the base.
    static Managed* AsManaged(T* object) { return object; }

    T* object = nullptr;
};

}  // namespace KEngine
