// KArray: growable array {data, count, capacity, growBy}.
//
// Growing adds whole steps of growBy to the capacity until the count fits; new elements are
// value-initialised (or set to a given fill), removed ones destroyed. The capacity never shrinks.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace KEngine {

// The first count slots hold constructed elements and the rest of the capacity is raw memory. That
// is why elements are made with placement new and destroyed by hand, and why storage comes from
// malloc and free.
template <typename T>
class KArray {
public:
    static constexpr int32_t kDefaultGrowBy = 32;

    KArray() = default;
    explicit KArray(int32_t growBy) : growBy(growBy) {}
    KArray(const KArray& other) : growBy(other.growBy)
    {
        Reserve(other.count);
        for (int32_t i = 0; i < other.count; ++i) new (data + i) T(other.data[i]);
        count = other.count;
    }
    // The source is left empty but usable, with its growBy kept.
    KArray(KArray&& other) noexcept
        : data(other.data), count(other.count), capacity(other.capacity), growBy(other.growBy)
    {
        other.data = nullptr;
        other.count = other.capacity = 0;
    }
    // The parameter is already a copy or a moved value, so swapping is enough: the old elements
    // die with it, and assigning an array to itself is harmless.
    KArray& operator=(KArray other) noexcept
    {
        std::swap(data, other.data);
        std::swap(count, other.count);
        std::swap(capacity, other.capacity);
        std::swap(growBy, other.growBy);
        return *this;
    }
    ~KArray() { Free(); }

    void Resize(int32_t n) { ResizeWith(n, [](T* slot) { new (slot) T(); }); }
    void Resize(int32_t n, const T& fill) { ResizeWith(n, [&](T* slot) { new (slot) T(fill); }); }

    // Elements are destroyed before their storage is released. growBy stays, so the array can be
    // filled again.
    void Free()
    {
        Resize(0);
        free(data);
        data = nullptr;
        capacity = 0;
    }

    // The returned reference holds only until the storage next grows.
    T& Append(const T& value)
    {
        T copy(value);  // value may live in this array's storage
        Reserve(count + 1);
        new (data + count) T(std::move(copy));
        return data[count++];
    }

    // Keeps the order: removing index 1 of {a, b, c} moves c down and destroys the vacated last
    // slot. An index out of range does nothing.
    void RemoveAt(int32_t index)
    {
        if (index < 0 || index >= count) return;
        for (int32_t i = index; i + 1 < count; ++i) data[i] = std::move(data[i + 1]);
        data[--count].~T();
    }

    void SetGrowBy(int32_t step) { growBy = step; }
    int32_t GrowBy() const { return growBy; }

    // Room for n elements, in whole steps; a step of 0 or less grows to exactly n.
    void Reserve(int32_t n)
    {
        if (n <= capacity) return;
        int64_t step = growBy > 0 ? growBy : 1;
        // With capacity 32, a step of 32 and n = 33 this is 32 + ((1 + 31) / 32) * 32 = 64. The
        // sum is done in 64 bits so that it cannot overflow near INT32_MAX, where the capacity
        // falls back to exactly n.
        int64_t wanted = capacity + ((int64_t(n) - capacity + step - 1) / step) * step;
        if (wanted > INT32_MAX) wanted = n;
        T* grown = static_cast<T*>(malloc(size_t(wanted) * sizeof(T)));
        if (!grown) throw std::bad_alloc();
        // Elements are moved one by one, not copied as bytes, so types with their own move
        // constructors stay valid. Pointers into the old storage do not.
        for (int32_t i = 0; i < count; ++i) {
            new (grown + i) T(std::move(data[i]));
            data[i].~T();
        }
        free(data);
        data = grown;
        capacity = static_cast<int32_t>(wanted);
    }

    int32_t Count() const { return count; }
    int32_t Capacity() const { return capacity; }
    bool IsEmpty() const { return count == 0; }
    // operator[] does not check its index. The 64-bit parameter lets an unsigned index such as
    // 4294967295 arrive unchanged and be refused.
    bool IsValidIndex(int64_t index) const { return index >= 0 && index < count; }

    T* Data() { return data; }
    const T* Data() const { return data; }
    T& operator[](int32_t index) { return data[index]; }
    const T& operator[](int32_t index) const { return data[index]; }
    T* begin() { return data; }
    T* end() { return data + count; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }

private:
    // Shared by both Resize forms; init constructs one element in a raw slot. A negative n counts
    // as 0, and shrinking destroys the tail but keeps the storage.
    template <typename Init>
    void ResizeWith(int32_t n, Init init)
    {
        if (n < 0) n = 0;
        if (n > count) {
            Reserve(n);
            for (int32_t i = count; i < n; ++i) init(data + i);
        } else {
            for (int32_t i = n; i < count; ++i) data[i].~T();
        }
        count = n;
    }

    T* data = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t growBy = kDefaultGrowBy;
};

using U32Array = KArray<uint32_t>;
using PtrArray = KArray<void*>;
using FloatArray = KArray<float>;

}  // namespace KEngine
