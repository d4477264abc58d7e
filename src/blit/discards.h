#pragma once

#include <cstdint>
#include <optional>

namespace NUVRA {

class CommandList;
class Resource;

struct SubresourceRange {
    uint32_t first;
    uint32_t count;
};

/// Tells the GPU that the contents of a resource, or of some of its subresources, no longer matter, so that its
/// auxiliary data need not be resolved. Without a range, the whole resource is meant.
void DiscardResource(CommandList& list, const Resource& resource, std::optional<SubresourceRange> range);

} // namespace NUVRA
