#pragma once
// Reference-counted handles for GPU objects: gpu::Ref<T> holds one reference and releases it
// when it goes away, so there are no manual get/release pairs. Every object also keeps the
// device's core alive, so objects may outlive the device that made them.
//
// Counting is not atomic: the device, its context and its objects belong to one thread.

#include <cstdint>
#include <utility>

namespace gpu {

class Object {
  public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    void addRef() { ++refs_; }
    void release() {
        if (--refs_ == 0) {
            delete this;
        }
    }
    std::uint32_t refCount() const { return refs_; }
    // A number no other object of this process ever had: pipeline keys hold these, so a new
    // object at a freed address cannot be mistaken for the old one.
    std::uint64_t uniqueId() const { return id_; }

  private:
    static std::uint64_t nextId() {
        static std::uint64_t counter = 0;
        return ++counter;
    }
    std::uint32_t refs_ = 0;
    std::uint64_t id_ = nextId();
};

template <typename T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    // Adopts a raw pointer by adding a reference (like a COM smart pointer's copy from raw).
    explicit Ref(T* object) : ptr_(object) {
        if (ptr_) {
            ptr_->addRef();
        }
    }
    Ref(const Ref& other) : Ref(other.ptr_) {}
    Ref(Ref&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    template <typename U>
    Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.get())) {}
    ~Ref() { reset(); }

    Ref& operator=(const Ref& other) {
        Ref(other).swap(*this);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept {
        Ref(std::move(other)).swap(*this);
        return *this;
    }
    Ref& operator=(std::nullptr_t) {
        reset();
        return *this;
    }

    // Drops the reference; the handle is empty afterwards. Releasing an empty handle does
    // nothing.
    void reset() {
        if (ptr_) {
            std::exchange(ptr_, nullptr)->release();
        }
    }
    void swap(Ref& other) noexcept { std::swap(ptr_, other.ptr_); }

    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    friend bool operator==(const Ref& a, const Ref& b) { return a.ptr_ == b.ptr_; }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.ptr_ == nullptr; }

  private:
    T* ptr_ = nullptr;
};

template <typename T>
Ref<T> makeRef(T* object) {
    return Ref<T>(object);
}

} // namespace gpu
