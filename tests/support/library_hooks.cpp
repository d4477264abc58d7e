#include "tests/support/library_hooks.h"

#include "sim/common/faults.h"

#include <map>
#include <mutex>
#include <set>

namespace NUVRA {
namespace {

std::mutex mutex;
std::set<std::string> hiddenNames;
std::map<std::string, void*> handles;
std::map<void*, int> openCounts;

} // namespace

HiddenFromLoader::HiddenFromLoader(std::string name) : name_(std::move(name))
{
    const std::lock_guard lock(mutex);
    hiddenNames.insert(name_);
}

HiddenFromLoader::~HiddenFromLoader()
{
    const std::lock_guard lock(mutex);
    hiddenNames.erase(name_);
}

int TimesOpen(const std::string& fileName)
{
    const std::lock_guard lock(mutex);
    const auto found = handles.find(fileName);
    return found == handles.end() ? 0 : openCounts[found->second];
}

// The linker's --wrap option gives these their names.
extern "C" {

void* __real_dlopen(const char* fileName, int flags);
void* __real_dlsym(void* handle, const char* name);
int __real_dlclose(void* handle);

void* __wrap_dlopen(const char* fileName, int flags)
{
    const sim::StandInScope scope;
    const std::lock_guard lock(mutex);
    void* handle = hiddenNames.contains(fileName) ? nullptr : __real_dlopen(fileName, flags);
    if (handle) {
        ++openCounts[handles[fileName] = handle];
    }
    return handle;
}

void* __wrap_dlsym(void* handle, const char* name)
{
    const sim::StandInScope scope;
    const std::lock_guard lock(mutex);
    return hiddenNames.contains(name) ? nullptr : __real_dlsym(handle, name);
}

int __wrap_dlclose(void* handle)
{
    const sim::StandInScope scope;
    const std::lock_guard lock(mutex);
    --openCounts[handle];
    return __real_dlclose(handle);
}
}

} // namespace NUVRA
