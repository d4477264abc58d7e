#pragma once

#include <velna/interface_version.h>

namespace NUVRA {

/// The interface versions that an adapter with every capability offers the runtime, oldest first.
inline constexpr InterfaceVersion OfferedVersions[] = {
    WithBuild(Interface::C0002, 8),  WithBuild(Interface::C000A, 5),  WithBuild(Interface::C0014, 8),
    WithBuild(Interface::C001E, 4),  WithBuild(Interface::C0028, 3),  WithBuild(Interface::C0032, 4),
    WithBuild(Interface::C003C, 4),  WithBuild(Interface::C0046, 6),  WithBuild(Interface::C0050, 1),
    WithBuild(Interface::C0050, 4),  WithBuild(Interface::C0050, 6),  WithBuild(Interface::C0050, 8),
    WithBuild(Interface::C0050, 9),  WithBuild(Interface::C0050, 90), WithBuild(Interface::C0050, 91),
    WithBuild(Interface::C0050, 92),
};

} // namespace NUVRA
