#pragma once

#include "ksel/context.h"
#include "ksel/descriptions.h"
#include "ksel/kernel_database.h"

#include <velna/metacommand_query.h>

#include <vector>

// How every selector family answers a tensor-requirement query: one record for each layout request that its
// kernel can serve and that no earlier selector has answered.

namespace KSEL {

/// One word for each layout request of a query; 1 once a record answers it.
using ServedFlags = std::vector<uint32_t>;

/// The stride alignments, in elements, of a tensor laid out by a layout code: four bytes, on the dimension that is
/// second-innermost in memory.
void FillRequirementLayout(NUVRA::MetaCommandTensorConstraint& block, uint64_t layoutCode,
                           const NUVRA::MetaCommandQueryTensorDesc& tensor);

/// The bytes of the tensor limit of the context's platform; 0 without a platform.
uint64_t BufferLimit(const Context& context);

/// A kernel serves a request when it has every bit that the request sets; a null kernel is not restricted. The
/// layout word may be left to the test of each layout request.
bool CoversRequest(const CapabilityMasks* kernel, const CapabilityMasks& request, bool withLayout);

/// The test of the matrix kernels: besides, a kernel that multiplies whole matrices serves no batch unless the
/// context allows it.
bool PassesCapabilityTest(const CapabilityMasks* kernel, const CapabilityMasks& request, const Context& context,
                          bool withLayout);

/// How a selector family fills its records.
struct AppendRules {
    std::array<bool, 4> testedLayouts;     ///< Which tensors' layout codes must be in the kernel's layout word.
    std::array<bool, 4> stridesAllOnes;    ///< Per tensor, whether the strides are written as all ones or as 0.
    bool refusesChannelLastOutput = false; ///< Requests for an output with the features innermost go unanswered.
};

/// Appends a record for each open layout request whose codes the kernel's layout classes admit. Absent tensors
/// are neither tested nor written. A query with more requests than it has room for gets nothing.
template <class Desc>
void AppendRequirements(const NUVRA::MetaCommandTensorRequirementQuery<Desc>& query,
                        const CapabilityMasks* capabilities, NUVRA::MetaCommandTensorRequirementList<Desc>& list,
                        ServedFlags& served, const Context& context, const AppendRules& rules);

} // namespace KSEL
