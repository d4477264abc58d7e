/*
 * Defines the constant instances of the command templates and pins their byte layout at compile
 * time. The contents come entirely from the default member initializers of the template types. The
 * assertions compare offsets and sizes with fixed numbers, so a member that is added, removed or
 * resized in a checked block stops the build instead of silently moving what follows.
 */
#include "templates/command_templates.h"

namespace NUVRA {

namespace CommandTemplates {

// The `extern` declarations in the header give these objects external linkage; `constexpr` alone
// would keep them internal to this file.
constexpr RenderTargetClearTemplate RenderTargetClear;
constexpr FastClearTemplate FastClear;
constexpr BlitTemplate Blit;
// Templates with a `DynamicStateBlock` member get their 64-byte alignment from it. This one has no
// such member, so the object asks for the alignment itself.
alignas(64) constexpr HizOpTemplate HizOp;
constexpr DepthClearTemplate DepthClear;
constexpr DepthStencilClearTemplate DepthStencilClear;
constexpr UavClearTemplate UavClear;
constexpr TileCopyTemplate TileCopy;
constexpr ResolveTemplate Resolve;
constexpr AuxResolveTemplate AuxResolve;

} // namespace CommandTemplates

namespace {

struct Place {
    size_t offset;
    size_t size;

    constexpr bool Is(size_t blockOffset, size_t blockSize) const { return offset == blockOffset && size == blockSize; }
};

/// The state block comes first, the closing block follows the draw block, and the dynamic state is last.
template <class T>
constexpr bool HasLayout(size_t stateSize, Place pointers, Place draw, size_t closingSize, size_t dynamicState)
{
    return Place{0, stateSize}.Is(offsetof(T, state), sizeof(T::state)) &&
           pointers.Is(offsetof(T, pointers), sizeof(T::pointers)) && draw.Is(offsetof(T, draw), sizeof(T::draw)) &&
           Place{draw.offset + draw.size, closingSize}.Is(offsetof(T, closing), sizeof(T::closing)) &&
           offsetof(T, dynamicState) == dynamicState && sizeof(T) == dynamicState + sizeof(DynamicStateBlock);
}

template <class T>
constexpr bool HasSurfaces(Place surfaces)
{
    return surfaces.Is(offsetof(T, surfaces), sizeof(T::surfaces));
}

template <class T>
constexpr bool HasDepthLayout(size_t openingSize, Place surfaces, Place closing)
{
    return sizeof(T::opening) == openingSize && HasSurfaces<T>(surfaces) &&
           closing.Is(offsetof(T, closing), sizeof(T::closing));
}

static_assert(HasLayout<RenderTargetClearTemplate>(792, {792, 96}, {888, 100}, 4, 1024));
// The state ends at 796, and the 8-byte alignment of the next two blocks moves them to 800 and
// 872.
static_assert(HasLayout<FastClearTemplate>(796, {800, 68}, {872, 80}, 28, 1024));
static_assert(HasLayout<BlitTemplate>(720, {720, 160}, {880, 100}, 4, 1152));
static_assert(HasLayout<DepthStencilClearTemplate>(688, {688, 156}, {844, 100}, 4, 960));
static_assert(HasLayout<UavClearTemplate>(728, {728, 96}, {824, 100}, 4, 960));
static_assert(HasLayout<TileCopyTemplate>(768, {768, 96}, {864, 100}, 4, 1152));
static_assert(HasLayout<ResolveTemplate>(708, {712, 96}, {808, 100}, 4, 1088));
static_assert(HasLayout<AuxResolveTemplate>(712, {712, 116}, {828, 124}, 4, 1024));

// The surfaces follow the closing block, which `HasLayout` does not show: here 880 + 100 + 4 =
// 984.
static_assert(HasSurfaces<BlitTemplate>({984, 128}));
static_assert(HasSurfaces<TileCopyTemplate>({968, 128}));
static_assert(HasSurfaces<ResolveTemplate>({912, 128}));
static_assert(HasSurfaces<AuxResolveTemplate>({960, 64}));

static_assert(HasDepthLayout<HizOpTemplate>(56, {56, 72}, {128, 28}));
// The surfaces end at 80 + 92 = 172, and the closing block is aligned up to 176.
static_assert(HasDepthLayout<DepthClearTemplate>(80, {80, 92}, {176, 44}));

} // namespace

} // namespace NUVRA
