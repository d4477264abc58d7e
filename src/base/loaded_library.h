#pragma once

#include <memory>

namespace NUVRA {

/// Keeps a shared library loaded.
class LoadedLibrary {
public:
    /// Fails with E_FAIL when the dynamic loader cannot load the file.
    explicit LoadedLibrary(const char* fileName);

    /// Fails with E_FAIL when the library does not export the name.
    template <class Function>
    Function* Entry(const char* name) const
    {
        return reinterpret_cast<Function*>(Symbol(name));
    }

    /// Leaves the library loaded for the rest of the process.
    void Detach() { static_cast<void>(handle_.release()); }

private:
    struct Close {
        void operator()(void* handle) const noexcept;
    };

    void* Symbol(const char* name) const;

    std::unique_ptr<void, Close> handle_;
};

} // namespace NUVRA
