#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <stdexcept>

namespace NUVRA {

/// A caller's array that ends where a page that cannot be touched begins, so that reading one element past its end
/// stops the program.
template <class T>
class GuardedArray {
public:
    GuardedArray(std::initializer_list<T> elements)
        : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))), count_(elements.size())
    {
        if (count_ * sizeof(T) > page_) {
            throw std::length_error("a guarded array fits in one page");
        }
        void* pages = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) {
            throw std::bad_alloc();
        }
        pages_ = static_cast<std::byte*>(pages);
        mprotect(pages_ + page_, page_, PROT_NONE);
        std::memcpy(data(), elements.begin(), count_ * sizeof(T));
    }
    ~GuardedArray() { munmap(pages_, 2 * page_); }
    GuardedArray(const GuardedArray&) = delete;
    GuardedArray& operator=(const GuardedArray&) = delete;

    T* data() const { return reinterpret_cast<T*>(pages_ + page_ - count_ * sizeof(T)); }
    size_t size() const { return count_; }

private:
    size_t page_;
    size_t count_;
    std::byte* pages_ = nullptr;
};

} // namespace NUVRA
