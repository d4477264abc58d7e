#include "sim/gpu/built_in_shaders.h"

#include "data/filter_shaders.h"
#include "data/patch_dispatches.hlsl.h"
#include "data/patch_draws.hlsl.h"
#include "data/resolve_occlusion.hlsl.h"
#include "data/resolve_timestamps.hlsl.h"
#include "data/texel_copy.hlsl.h"
#include "data/texel_copy_variants.h"
#include "data/tile_copy.hlsl.h"
#include "data/tile_copy_variants.h"
#include "data/uav_clear.hlsl.h"
#include "data/uav_clear_variants.h"
#include "sim/gpu/gpu_fault.h"
#include "sim/gpu/shader_shim.h"

#include <bit>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <utility>

// Each shader's C++ form is a class of its own, so that the names of one do not meet those of another. A new shader
// is included here as another class and gets a row of `KnownShaders`.
namespace NUVRA::sim::hlsl {
namespace {

struct ResolveOcclusion {
#include "data/resolve_occlusion.hlsl"
};

struct ResolveTimestamps {
#include "data/resolve_timestamps.hlsl"
};

struct PatchDispatches {
#include "data/patch_dispatches.hlsl"
};

struct PatchDraws {
#include "data/patch_draws.hlsl"
};

// The image filters' shaders; a variant is a class of its own, made with its defines. An entry names every id that
// the GPU hands it, used or not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
struct AntiAliasEdges {
#include "data/antialias_edges.hlsl"
};

struct AntiAliasArguments {
#include "data/antialias_arguments.hlsl"
};

struct AntiAliasBlend {
#include "data/antialias_blend.hlsl"
};
#undef HIGH_RANGE
#define HIGH_RANGE 1
struct AntiAliasHighRangeBlend {
#include "data/antialias_blend.hlsl"
};
#undef HIGH_RANGE

struct AntiAliasResolve {
#include "data/antialias_resolve.hlsl"
};
#undef RESOLVE_CLASS
#define RESOLVE_CLASS 1
struct AntiAliasSrgbResolve {
#include "data/antialias_resolve.hlsl"
};
#undef RESOLVE_CLASS
#define RESOLVE_CLASS 2
struct AntiAliasHighRangeResolve {
#include "data/antialias_resolve.hlsl"
};
#undef RESOLVE_CLASS
#define RESOLVE_CLASS 3
struct AntiAliasPackedResolve {
#include "data/antialias_resolve.hlsl"
};
#undef RESOLVE_CLASS

struct Sharpen {
#include "data/sharpen.hlsl"
};
#undef GAMMA_ENCODE
#define GAMMA_ENCODE 1
struct GammaSharpen {
#include "data/sharpen.hlsl"
};
#undef GAMMA_ENCODE

struct SharpenCopy {
#include "data/sharpen_copy.hlsl"
};
#pragma GCC diagnostic pop

// The view clears: one class for each way of naming an element, of the view's types.
#define CLEAR_VIEW View
#define CLEAR_ELEMENT Element
#define CLEAR_VALUE Value
#define VELNA_CLEAR_CLASS(shape)                                                                                       \
    template <class View, class Element, class Value>                                                                  \
    struct UavClear##shape

template <int Shape, class View, class Element, class Value>
struct UavClearOf;

#define CLEAR_SHAPE 0
VELNA_CLEAR_CLASS(0){
#include "data/uav_clear.hlsl"
};
#undef CLEAR_SHAPE
#define CLEAR_SHAPE 1
VELNA_CLEAR_CLASS(1){
#include "data/uav_clear.hlsl"
};
#undef CLEAR_SHAPE
#define CLEAR_SHAPE 2
VELNA_CLEAR_CLASS(2){
#include "data/uav_clear.hlsl"
};
#undef CLEAR_SHAPE
#define CLEAR_SHAPE 3
VELNA_CLEAR_CLASS(3){
#include "data/uav_clear.hlsl"
};
#undef CLEAR_SHAPE
#define CLEAR_SHAPE 4
VELNA_CLEAR_CLASS(4){
#include "data/uav_clear.hlsl"
};
#undef CLEAR_SHAPE
#undef VELNA_CLEAR_CLASS
#undef CLEAR_VIEW
#undef CLEAR_ELEMENT
#undef CLEAR_VALUE

#define VELNA_CLEAR_SHAPE(shape)                                                                                       \
    template <class View, class Element, class Value>                                                                  \
    struct UavClearOf<shape, View, Element, Value> {                                                                   \
        using Type = UavClear##shape<View, Element, Value>;                                                            \
    };
VELNA_CLEAR_SHAPE(0)
VELNA_CLEAR_SHAPE(1)
VELNA_CLEAR_SHAPE(2)
VELNA_CLEAR_SHAPE(3)
VELNA_CLEAR_SHAPE(4)
#undef VELNA_CLEAR_SHAPE

// The copies: one class for each shape and use of offsets, of the element type and the group's width.
#define COPY_ELEMENT Element
#define COPY_GROUP_WIDTH GroupWidth
template <int Shape, int Offsets, class Element, uint32_t GroupWidth>
struct TexelCopyOf;
#define VELNA_COPY_CLASS(shape, offsets)                                                                               \
    template <class Element, uint32_t GroupWidth>                                                                      \
    struct TexelCopyOf<shape, offsets, Element, GroupWidth>

#define COPY_OFFSETS 0
#define COPY_SHAPE 1
VELNA_COPY_CLASS(1, 0){
#include "data/texel_copy.hlsl"
};
#undef COPY_VIEW
#undef COPY_SHAPE
#define COPY_SHAPE 2
VELNA_COPY_CLASS(2, 0){
#include "data/texel_copy.hlsl"
};
#undef COPY_VIEW
#undef COPY_SHAPE
#define COPY_SHAPE 3
VELNA_COPY_CLASS(3, 0){
#include "data/texel_copy.hlsl"
};
#undef COPY_VIEW
#undef COPY_SHAPE
#define COPY_SHAPE 4
VELNA_COPY_CLASS(4, 0){
#include "data/texel_copy.hlsl"
};
#undef COPY_VIEW
#undef COPY_SHAPE
#undef COPY_OFFSETS
#define COPY_OFFSETS 1
#define COPY_SHAPE 1
VELNA_COPY_CLASS(1, 1){
#include "data/texel_copy.hlsl"
};
#undef COPY_VIEW
#undef COPY_SHAPE
#define COPY_SHAPE 2
VELNA_COPY_CLASS(2, 1){
#include "data/texel_copy.hlsl"
};
#undef COPY_VIEW
#undef COPY_SHAPE
#define COPY_SHAPE 3
VELNA_COPY_CLASS(3, 1){
#include "data/texel_copy.hlsl"
};
#undef COPY_VIEW
#undef COPY_SHAPE
#undef COPY_OFFSETS
#undef VELNA_COPY_CLASS
#undef COPY_ELEMENT
#undef COPY_GROUP_WIDTH

// The tile copies: one class for each kind of texture, of the texel's type.
#define TILE_ELEMENT Element
template <int Volume, class Element>
struct TileCopyOf;
#define TILE_VOLUME 0
template <class Element>
struct TileCopyOf<0, Element> {
#include "data/tile_copy.hlsl"
};
#undef TILE_TEXTURE
#undef TILE_VOLUME
#define TILE_VOLUME 1
template <class Element>
struct TileCopyOf<1, Element> {
#include "data/tile_copy.hlsl"
};
#undef TILE_TEXTURE
#undef TILE_VOLUME
#undef TILE_ELEMENT

} // namespace
} // namespace NUVRA::sim::hlsl

namespace NUVRA::sim {
namespace {

thread_local const hlsl::LaunchBindings* currentBindings = nullptr;

using ShaderRun = void (*)(const GpuLaunch&, const hlsl::LaunchBindings&);

/// Makes the shader for a launch, with its resources bound.
template <class Shader>
struct MadeShader {
    explicit MadeShader(const hlsl::LaunchBindings& bindings)
    {
        currentBindings = &bindings;
        struct Reset {
            ~Reset() { currentBindings = nullptr; }
        } reset;
        shader.emplace();
    }
    std::optional<Shader> shader;
};

/// A shader's entry takes the thread's id in the launch, and may take its group's id and its id in the group.
template <class Shader>
void RunThread(Shader& shader, hlsl::uint3 group, hlsl::uint3 thread)
{
    constexpr hlsl::uint3 size = Shader::threadCounts;
    const hlsl::uint3 id(group.x * size.x + thread.x, group.y * size.y + thread.y, group.z * size.z + thread.z);
    if constexpr (requires { shader.main(id, group, thread); }) {
        shader.main(id, group, thread);
    } else {
        shader.main(id);
    }
}

/// Calls `body` for every group that the launch covers.
template <class Body>
void ForEachGroup(const GpuLaunch& launch, Body body)
{
    for (uint32_t gz = launch.start[2]; gz < launch.groups[2]; ++gz) {
        for (uint32_t gy = launch.start[1]; gy < launch.groups[1]; ++gy) {
            for (uint32_t gx = launch.start[0]; gx < launch.groups[0]; ++gx) {
                body(hlsl::uint3(gx, gy, gz));
            }
        }
    }
}

/// Every thread of every group that the launch covers, one after the other: for shaders without group barriers.
template <class Shader>
void Run(const GpuLaunch& launch, const hlsl::LaunchBindings& bindings)
{
    MadeShader<Shader> made(bindings);
    constexpr hlsl::uint3 size = Shader::threadCounts;
    ForEachGroup(launch, [&](hlsl::uint3 group) {
        for (uint32_t z = 0; z < size.z; ++z) {
            for (uint32_t y = 0; y < size.y; ++y) {
                for (uint32_t x = 0; x < size.x; ++x) {
                    RunThread(*made.shader, group, hlsl::uint3(x, y, z));
                }
            }
        }
    });
}

/// The threads of a group, each on a thread of its own, of which one runs at a time. A round gives every thread that
/// has not returned its turn, in order, and a turn lasts until the thread reaches a barrier or returns; so when a
/// thread goes on from a barrier, all the others have reached it too.
class GroupTurns {
public:
    explicit GroupTurns(uint32_t threadCount) : done_(threadCount)
    {
        for (uint32_t i = 0; i < threadCount; ++i) {
            turns_.push_back(std::make_unique<std::binary_semaphore>(0));
        }
        for (uint32_t i = 0; i < threadCount; ++i) {
            threads_.emplace_back([this, i] { Work(i); });
        }
    }
    GroupTurns(const GroupTurns&) = delete;
    GroupTurns& operator=(const GroupTurns&) = delete;

    ~GroupTurns()
    {
        quit_ = true;
        for (const auto& turn : turns_) {
            turn->release();
        }
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

    /// Runs `body` for every thread of one group, to its end, and then throws what the first failing thread threw.
    void RunGroup(std::function<void(uint32_t)> body)
    {
        body_ = std::move(body);
        std::ranges::fill(done_, false);
        while (std::ranges::find(done_, false) != done_.end()) {
            for (size_t i = 0; i < done_.size(); ++i) {
                if (!done_[i]) {
                    turns_[i]->release();
                    back_.acquire();
                }
            }
        }
        if (error_) {
            std::rethrow_exception(std::exchange(error_, nullptr));
        }
    }

    /// Ends the running thread's turn; it goes on in the next round.
    static void Yield()
    {
        if (current != nullptr) {
            current->back_.release();
            current->turns_[currentIndex]->acquire();
        }
    }

private:
    void Work(uint32_t index)
    {
        current = this;
        currentIndex = index;
        for (;;) {
            turns_[index]->acquire();
            if (quit_) {
                return;
            }
            try {
                body_(index);
            } catch (...) {
                if (!error_) {
                    error_ = std::current_exception();
                }
            }
            done_[index] = true;
            back_.release();
        }
    }

    static thread_local GroupTurns* current;
    static thread_local uint32_t currentIndex;

    std::vector<char> done_;
    std::vector<std::unique_ptr<std::binary_semaphore>> turns_;
    std::binary_semaphore back_{0};
    std::function<void(uint32_t)> body_;
    std::exception_ptr error_;
    bool quit_ = false;
    std::vector<std::thread> threads_;
};

thread_local GroupTurns* GroupTurns::current = nullptr;
thread_local uint32_t GroupTurns::currentIndex = 0;

/// Every group that the launch covers, with the threads of each taking turns: for shaders that share group memory.
template <class Shader>
void RunInTurns(const GpuLaunch& launch, const hlsl::LaunchBindings& bindings)
{
    MadeShader<Shader> made(bindings);
    constexpr hlsl::uint3 size = Shader::threadCounts;
    GroupTurns turns(size.x * size.y * size.z);
    ForEachGroup(launch, [&](hlsl::uint3 group) {
        turns.RunGroup([&](uint32_t index) {
            RunThread(*made.shader, group,
                      hlsl::uint3(index % size.x, index / size.x % size.y, index / (size.x * size.y)));
        });
    });
}

struct KnownShader {
    uint64_t digest;
    ShaderRun run;
};

/// A variant's source is its defines and then the shader's text.
constexpr uint64_t VariantDigest(std::string_view defines, std::string_view text)
{
    return SourceDigest(text, SourceDigest(defines));
}

namespace variants {
using namespace hlsl;
#define VELNA_UAV_CLEAR_VARIANT(view, element, value, shape) Run<UavClearOf<shape, view, element, value>::Type>,
constexpr ShaderRun UavClearRuns[] = {VELNA_UAV_CLEAR_VARIANTS};
#undef VELNA_UAV_CLEAR_VARIANT
#define VELNA_TEXEL_COPY_VARIANT(element, shape, offsets, groupWidth)                                                  \
    Run<TexelCopyOf<shape, offsets, element, groupWidth>>,
constexpr ShaderRun TexelCopyRuns[] = {VELNA_TEXEL_COPY_VARIANTS};
#undef VELNA_TEXEL_COPY_VARIANT
#define VELNA_TILE_COPY_VARIANT(element, volume) Run<TileCopyOf<volume, element>>,
constexpr ShaderRun TileCopyRuns[] = {VELNA_TILE_COPY_VARIANTS};
#undef VELNA_TILE_COPY_VARIANT
} // namespace variants
using variants::TexelCopyRuns;
using variants::TileCopyRuns;
using variants::UavClearRuns;

const std::vector<KnownShader> KnownShaders = [] {
    std::vector<KnownShader> shaders{
        {SourceDigest(Embedded::ResolveOcclusionHlsl), Run<hlsl::ResolveOcclusion>},
        {SourceDigest(Embedded::ResolveTimestampsHlsl), Run<hlsl::ResolveTimestamps>},
        {SourceDigest(Embedded::PatchDrawsHlsl), Run<hlsl::PatchDraws>},
        {SourceDigest(Embedded::PatchDispatchesHlsl), Run<hlsl::PatchDispatches>},
    };
    constexpr std::array<ShaderRun, 8> AntiAliasRuns{
        RunInTurns<hlsl::AntiAliasEdges>,  RunInTurns<hlsl::AntiAliasBlend>, RunInTurns<hlsl::AntiAliasHighRangeBlend>,
        Run<hlsl::AntiAliasResolve>,       Run<hlsl::AntiAliasSrgbResolve>,  Run<hlsl::AntiAliasHighRangeResolve>,
        Run<hlsl::AntiAliasPackedResolve>, Run<hlsl::AntiAliasArguments>,
    };
    constexpr std::array<ShaderRun, 3> SharpenRuns{Run<hlsl::Sharpen>, Run<hlsl::SharpenCopy>, Run<hlsl::GammaSharpen>};
    // The defines that the classes above are made with, written here again rather than taken from the driver's
    // table: a variant that the driver makes with other defines is a shader that this GPU does not know.
    constexpr std::array<std::string_view, 8> AntiAliasDefines{"",
                                                               "",
                                                               "#define HIGH_RANGE 1\n",
                                                               "",
                                                               "#define RESOLVE_CLASS 1\n",
                                                               "#define RESOLVE_CLASS 2\n",
                                                               "#define RESOLVE_CLASS 3\n",
                                                               ""};
    constexpr std::array<std::string_view, 3> SharpenDefines{"", "", "#define GAMMA_ENCODE 1\n"};
    static_assert(AntiAliasDefines.size() == AntiAliasShaders.size() && SharpenDefines.size() == SharpenShaders.size());
    for (size_t i = 0; i < AntiAliasShaders.size(); ++i) {
        shaders.push_back({VariantDigest(AntiAliasDefines[i], AntiAliasShaders[i].text), AntiAliasRuns[i]});
    }
    for (size_t i = 0; i < SharpenShaders.size(); ++i) {
        shaders.push_back({VariantDigest(SharpenDefines[i], SharpenShaders[i].text), SharpenRuns[i]});
    }
    for (size_t kernel = 0; kernel < std::size(UavClearRuns); ++kernel) {
        shaders.push_back(
            {VariantDigest(Embedded::UavClearDefines[kernel], Embedded::UavClearHlsl), UavClearRuns[kernel]});
    }
    for (size_t variant = 0; variant < std::size(TexelCopyRuns); ++variant) {
        shaders.push_back(
            {VariantDigest(Embedded::TexelCopyDefines[variant], Embedded::TexelCopyHlsl), TexelCopyRuns[variant]});
    }
    for (size_t kernel = 0; kernel < std::size(TileCopyRuns); ++kernel) {
        shaders.push_back(
            {VariantDigest(Embedded::TileCopyDefines[kernel], Embedded::TileCopyHlsl), TileCopyRuns[kernel]});
    }
    return shaders;
}();

std::string NameOf(ShaderRegister slot)
{
    return static_cast<char>(slot.kind) + std::to_string(slot.index);
}

} // namespace

namespace hlsl {

void GroupMemoryBarrierWithGroupSync()
{
    GroupTurns::Yield();
}

uint f32tof16(float value)
{
    return std::bit_cast<uint16_t>(static_cast<_Float16>(value));
}

float f16tof32(uint value)
{
    return static_cast<float>(std::bit_cast<_Float16>(static_cast<uint16_t>(value)));
}

const LaunchBindings& CurrentBindings()
{
    if (currentBindings == nullptr) {
        throw GpuFault("a shader's resource is made outside a launch");
    }
    return *currentBindings;
}

const ShaderBinding& LaunchBindings::BindingOf(const char* name) const
{
    const ShaderRegister slot{static_cast<uint32_t>(name[0]), static_cast<uint32_t>(std::stoul(name + 1))};
    for (const ShaderBinding& binding : bindings) {
        if (binding.slot == slot) {
            return binding;
        }
    }
    throw GpuFault("nothing binds register " + NameOf(slot) + " of a built-in shader");
}

uint64_t LaunchBindings::AddressOf(const char* name) const
{
    const ShaderBinding& binding = BindingOf(name);
    const uint64_t at = dataAddress + binding.offset;
    switch (binding.source) {
    case ShaderBinding::Source::InPlace: return at;
    case ShaderBinding::Source::Table: return ViewOf(name).Get(SurfaceState::BaseAddress);
    default: return TruncatedAddress(bus.Read<uint64_t>(at));
    }
}

SurfaceState LaunchBindings::ViewOf(const char* name) const
{
    const ShaderBinding& binding = BindingOf(name);
    if (binding.source != ShaderBinding::Source::Table) {
        throw GpuFault("a built-in shader takes a view from a register that no descriptor table binds");
    }
    // The table's argument is the offset of its first descriptor in the view heap.
    const uint32_t first = bus.Read<uint32_t>(dataAddress + binding.offset);
    SurfaceState state;
    bus.ReadMapped(viewHeap + first + uint64_t{binding.tableIndex} * sizeof(SurfaceState),
                   std::as_writable_bytes(std::span(state.dwords)));
    return state;
}

uint64_t LaunchBindings::SizeOf(const char* name) const
{
    if (BindingOf(name).source != ShaderBinding::Source::Table) {
        return std::numeric_limits<uint64_t>::max();
    }
    const SurfaceState state = ViewOf(name);
    return state.Get<SurfaceType>(SurfaceState::Type) == SurfaceType::Buffer ? state.BufferSizeMinusOne() + uint64_t{1}
                                                                             : 0;
}

} // namespace hlsl

void RunBuiltInShader(const GpuLaunch& launch, GpuContext&, const GpuBus& bus)
{
    std::array<std::byte, sizeof(ShaderImageHeader)> bytes{};
    bus.ReadMapped(launch.kernelAddress, bytes);
    const auto image = FromBytes<ShaderImageHeader>(bytes);
    if (image.tag != ShaderImageHeader::Tag) {
        return;
    }
    for (const KnownShader& shader : KnownShaders) {
        if (shader.digest == image.sourceDigest) {
            const hlsl::LaunchBindings bindings{
                bus,
                launch.data.address,
                {image.bindings.begin(),
                 image.bindings.begin() + std::min<size_t>(image.bindingCount, image.bindings.size())},
                launch.state.Base(StateBase::BindlessSurface)};
            return shader.run(launch, bindings);
        }
    }
    throw GpuFault("a launch runs a built-in shader that the GPU does not know");
}

} // namespace NUVRA::sim
