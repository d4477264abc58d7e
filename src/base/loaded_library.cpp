/*
 * Opens a shared library, looks up its symbols and closes it on destruction.
 */
#include "base/loaded_library.h"

#include "base/exception.h"

#include <dlfcn.h>

namespace NUVRA {

// RTLD_NOW binds functions at once, so an unresolved one fails here, not at a later call.
LoadedLibrary::LoadedLibrary(const char* fileName) : handle_(dlopen(fileName, RTLD_NOW | RTLD_GLOBAL))
{
    Require(handle_ != nullptr, E_FAIL);
}

void* LoadedLibrary::Symbol(const char* name) const
{
    void* symbol = dlsym(handle_.get(), name);
    Require(symbol != nullptr, E_FAIL);
    return symbol;
}

void LoadedLibrary::Close::operator()(void* handle) const noexcept
{
    dlclose(handle);
}

} // namespace NUVRA
