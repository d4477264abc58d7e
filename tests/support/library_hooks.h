#pragma once

#include <string>

// The test programs stand between the driver and the dynamic loader.

namespace NUVRA {

/// While it lives, the driver finds no library file or exported symbol of this name.
class HiddenFromLoader {
public:
    explicit HiddenFromLoader(std::string name);
    ~HiddenFromLoader();
    HiddenFromLoader(const HiddenFromLoader&) = delete;
    HiddenFromLoader& operator=(const HiddenFromLoader&) = delete;

private:
    std::string name_;
};

/// How often the driver has opened the library, less how often it has closed it.
int TimesOpen(const std::string& fileName);

} // namespace NUVRA
