#pragma once

#include "blit/rectangle_vertices.h"
#include "commands/command_list.h"
#include "commands/surface_tables.h"
#include "data/internal_kernels.h"
#include "templates/command_templates.h"

#include <cstring>
#include <new>
#include <optional>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace NUVRA {

/// What the pass cannot read from a template's blocks.
template <class Template>
struct PassTraits;

template <class VertexType, size_t Surfaces, bool PreDrawSync = true, bool LeadingSyncAddress = false>
struct PassShape {
    using Vertex = VertexType;
    static constexpr size_t SurfaceCount = Surfaces;
    /// Whether an adapter that needs a sync between state and draws gets one.
    static constexpr bool TakesPreDrawSync = PreDrawSync;
    /// Whether the sync that opens the state block names the scratch page.
    static constexpr bool AddressesLeadingSync = LeadingSyncAddress;
};

// clang-format off
template <> struct PassTraits<RenderTargetClearTemplate> : PassShape<DataVertex, 1> {};
template <> struct PassTraits<UavClearTemplate> : PassShape<DataVertex, 1, true, true> {};
template <> struct PassTraits<FastClearTemplate> : PassShape<PositionVertex, 1> {};
template <> struct PassTraits<DepthStencilClearTemplate> : PassShape<PositionVertex, 0, false, true> {};
template <> struct PassTraits<AuxResolveTemplate> : PassShape<PositionVertex, 1, false, true> {};
template <> struct PassTraits<BlitTemplate> : PassShape<DataVertex, 2> {};
template <> struct PassTraits<TileCopyTemplate> : PassShape<DataVertex, 2> {};
template <> struct PassTraits<ResolveTemplate> : PassShape<DataVertex, 2> {};
// clang-format on

/// Rectangles in the list's vertex data.
struct RectangleList {
    uint64_t address = 0;
    uint32_t count = 0;
};

struct PassSetup {
    InternalKernel kernel = InternalKernel::None;
    uint32_t targetWidth = 1;
    uint32_t targetHeight = 1;
    uint32_t sampleCount = 1;
    bool predicated = true;
    /// A draw's two surface states are stored source first. Its table still starts with the target.
    bool storeSourceFirst = false;
    /// With these, every draw draws all of them and has no rectangle of its own.
    std::optional<RectangleList> sharedRectangles;
};

/// What an operation says about one draw.
template <class Template>
struct PassDraw {
    /// Already in the stream, and complete but for what only the operation knows.
    decltype(Template::draw)& commands;
    /// The target, then the source. They start zeroed.
    std::array<SurfaceState, PassTraits<Template>::SurfaceCount> surfaces;
    Rectangle<typename PassTraits<Template>::Vertex> rectangle;
};

/// The filled state of one batch, in the stream, for an operation that has more to put into it.
template <class Template>
struct PassState {
    decltype(Template::state)& state;
    decltype(Template::pointers)& pointers;
    uint64_t pointersAddress;
    uint64_t firstSurfaceAddress;
    uint32_t firstDraw; ///< 0 in the first batch.
};

namespace DrawPassDetail {

/// As many as one chunk of binding tables serves.
inline constexpr uint32_t MaxBatchDraws = 2048;

struct BatchSizes {
    uint32_t commandBytes;
    uint32_t surfaceBytes;
    uint32_t tableBytes;
    uint32_t vertexBytes;
};

/// In the order in which a batch takes its room.
struct BatchSpace {
    BlockLocation tables;
    BlockLocation surfaces;
    BlockLocation dynamicState;
    BlockLocation vertices;
    uint64_t kernelStart = 0;
    BlockLocation commands;
};

/// Where both chunks have room, as they nearly always do, neither moves and no command is written for them.
inline BlockLocation ReserveTable(CommandList& list, const BatchSizes& sizes)
{
    RecordingArena& tables = list.arenas.bindingTables;
    if (list.arenas.surfaceStates.Fits(sizes.surfaceBytes, sizeof(SurfaceState)) &&
        tables.Fits(sizes.tableBytes, SurfaceTableAlignment)) [[likely]] {
        return tables.AllocateFitting(sizes.tableBytes, SurfaceTableAlignment);
    }
    return ReserveInternalBindingTable(list, sizes.tableBytes, sizes.surfaceBytes);
}

/// The commands are reserved last, so that a failure leaves no unwritten room in the stream. Inline, so that each
/// piece is taken straight into the writer's place for it and the parts that a pass does not read are not worked out.
[[gnu::always_inline]] inline BatchSpace ReserveBatch(CommandList& list, const BatchSizes& sizes, InternalKernel kernel)
{
    const bool hasTable = sizes.tableBytes != 0;
    ListArenas& arenas = list.arenas;
    return {.tables = hasTable ? ReserveTable(list, sizes) : BlockLocation{},
            // Either way the table is reserved, it leaves room for the surface states.
            .surfaces = hasTable ? arenas.surfaceStates.AllocateFitting(sizes.surfaceBytes, sizeof(SurfaceState))
                                 : BlockLocation{},
            .dynamicState = arenas.dynamicState.Allocate(sizeof(DynamicStateBlock), DynamicStateBlock::Alignment),
            // A pass that shares its rectangles has none of its own. They were stored in the same arena, which
            // left room for an empty piece there, so taking none moves nothing.
            .vertices = sizes.vertexBytes != 0 ? arenas.vertexData.Allocate(sizes.vertexBytes) : BlockLocation{},
            .kernelStart =
                kernel != InternalKernel::None ? list.Services().pools.kernelCache.GetOrAllocate(RecordOf(kernel)) : 0,
            .commands = list.StreamInternal().Reserve(sizes.commandBytes)};
}

void BindKernel(const InternalKernelRecord& kernel, uint64_t start, PixelShaderStateCommand& shader,
                PixelShaderTraitsCommand& traits);

/// A template's pixel-shader command and traits with a kernel bound, all but where the kernel starts, which is the
/// device's.
struct KernelBinding {
    PixelShaderStateCommand shader;
    PixelShaderTraitsCommand traits;
};

/// The template of its type that the driver's passes draw with, where it binds kernels.
template <class Template>
inline constexpr const Template* SharedTemplate = nullptr;
// clang-format off
template <> inline constexpr auto SharedTemplate<RenderTargetClearTemplate> = &CommandTemplates::RenderTargetClear;
template <> inline constexpr auto SharedTemplate<UavClearTemplate> = &CommandTemplates::UavClear;
template <> inline constexpr auto SharedTemplate<BlitTemplate> = &CommandTemplates::Blit;
template <> inline constexpr auto SharedTemplate<TileCopyTemplate> = &CommandTemplates::TileCopy;
template <> inline constexpr auto SharedTemplate<ResolveTemplate> = &CommandTemplates::Resolve;
template <> inline constexpr auto SharedTemplate<AuxResolveTemplate> = &CommandTemplates::AuxResolve;
// clang-format on

using KernelBindings = std::array<KernelBinding, InternalKernelCount>;

/// Out of line, so that the passes that flatten their calls do not take it in.
template <class Template>
[[gnu::noinline]] KernelBindings BindEveryKernel(const Template& source)
{
    KernelBindings bindings{};
    for (const InternalKernelRecord* record : InternalKernelTable) {
        if (record != nullptr) {
            KernelBinding& binding = bindings[record->ordinal];
            binding = {source.pointers.pixelShader, source.state.pixelStage.traits};
            BindKernel(*record, 0, binding.shader, binding.traits);
        }
    }
    return bindings;
}

/// A template's pointer block with each kernel bound, all but where the kernel starts, by the kernel's ordinal.
template <class Template>
using BoundPointerBlocks = std::array<decltype(Template::pointers), InternalKernelCount>;

/// Out of line, as `BindEveryKernel` is.
template <class Template>
[[gnu::noinline]] BoundPointerBlocks<Template> BindEveryKernelInPointers(const Template& source,
                                                                         const KernelBindings& bindings)
{
    BoundPointerBlocks<Template> blocks;
    for (size_t ordinal = 0; ordinal < blocks.size(); ++ordinal) {
        blocks[ordinal] = source.pointers;
        blocks[ordinal].pixelShader = bindings[ordinal].shader;
    }
    return blocks;
}

/// What binding every kernel to the shared template of a type gives, made when the template's first pass is
/// recorded: every batch binds its kernel, and the template and the kernels are constant data.
template <class Template>
struct PreparedKernels {
    explicit PreparedKernels(const Template& source)
        : bindings(BindEveryKernel(source)), pointers(BindEveryKernelInPointers(source, bindings))
    {}

    KernelBindings bindings;
    BoundPointerBlocks<Template> pointers;
};

/// The kernels bound to `source`, where it is the shared template of its type; for any other there are none.
template <class Template>
const PreparedKernels<Template>* PreparedKernelsOf(const Template& source)
{
    if (&source != SharedTemplate<Template>) [[unlikely]] {
        return nullptr;
    }
    static const PreparedKernels<Template> prepared(source);
    return &prepared;
}

/// Copies bytes `Start` to `Size` of a block in the widest of 16-, 8- and 4-byte moves that fit, all laid out by the
/// compiler, where a call of the library's copy would cost more than its moves.
template <size_t Start, size_t Size>
[[gnu::always_inline]] inline void CopyInPieces(std::byte* to, const std::byte* from)
{
    static_assert((Size - Start) % 4 == 0);
#pragma GCC unroll 64
    for (size_t offset = Start; offset + 16 <= Size; offset += 16) {
        std::memcpy(to + offset, from + offset, 16);
    }
    constexpr size_t Whole = Start + (Size - Start) / 16 * 16;
    if constexpr (Size - Whole >= 8) {
        std::memcpy(to + Whole, from + Whole, 8);
    }
    if constexpr ((Size - Whole) % 8 != 0) {
        std::memcpy(to + Size - 4, from + Size - 4, 4);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
/// Copies `Size` bytes 32 at a time, in a function that may use those moves.
template <size_t Size>
[[gnu::target("avx"), gnu::always_inline]] inline void CopyInWidePiecesOf(std::byte* to, const std::byte* from)
{
    constexpr size_t Unit = sizeof(__m256i);
#pragma GCC unroll 64
    for (size_t offset = 0; offset + Unit <= Size; offset += Unit) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + offset),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + offset)));
    }
    CopyInPieces<Size / Unit * Unit, Size>(to, from);
}

/// The larger blocks of a batch, 32 bytes at a time, all in one call. A call of its own, the one place where the driver
/// uses those moves, so that it runs only where the processor has them.
template <size_t... Sizes>
[[gnu::target("avx"), gnu::noinline]] void CopyInWidePieces(std::array<std::byte*, sizeof...(Sizes)> to,
                                                            std::array<const std::byte*, sizeof...(Sizes)> from)
{
    size_t block = 0;
    ((CopyInWidePiecesOf<Sizes>(to[block], from[block]), ++block), ...);
}
#endif

/// Copies blocks of a template whole, each to its own place. Blocks are a few hundred bytes, and their sizes are known
/// here.
template <class... Blocks>
[[gnu::always_inline]] inline void CopyBlocks(std::array<std::byte*, sizeof...(Blocks)> to, const Blocks&... blocks)
{
    static_assert((std::is_trivially_copyable_v<Blocks> && ...));
    const std::array<const std::byte*, sizeof...(Blocks)> from{reinterpret_cast<const std::byte*>(&blocks)...};
#if defined(__x86_64__) && defined(__GNUC__)
    if constexpr ((sizeof(Blocks) + ...) >= 256) {
        if (__builtin_cpu_supports("avx")) [[likely]] {
            CopyInWidePieces<sizeof(Blocks)...>(to, from);
            return;
        }
    }
#endif
    size_t block = 0;
    ((CopyInPieces<0, sizeof(Blocks)>(to[block], from[block]), ++block), ...);
}

/// Writes a known number of draws, at least one, in as many batches as they need. The first batch is opened when the
/// writer is made.
template <class Template, class Adjust>
class Writer {
public:
    [[gnu::flatten]] Writer(CommandList& list, const Template& source, const PassSetup& setup, Adjust& adjust,
                            uint32_t drawCount)
        : list_(list), source_(source), setup_(setup), adjust_(adjust), drawCount_(drawCount),
          vertexCachePolicy_(list.Services().adapter.rla.CachePolicy(RlaUsage::InternalVertices)),
          syncs_(Traits::TakesPreDrawSync && list.Services().adapter.record.Has(AdapterFlag::PreDrawSync)),
          space_(ReserveBatch(list, SizesOf(BatchDraws()), setup.kernel))
    {
        FillBatch();
    }

    // Flattened, so that records are put together in registers and not copied from one call to the next.
    template <class Describe>
    [[gnu::flatten]] void operator()(Describe&& describe)
    {
        const uint32_t inBatch = drawn_ % MaxBatchDraws;
        if (inBatch == 0 && drawn_ != 0) {
            space_ = ReserveBatch(list_, SizesOf(BatchDraws()), setup_.kernel);
            FillBatch();
        }
        const RectangleList rectangles = Rectangles(inBatch);
        PassDraw<Template> draw{Append(source_.draw)};
        FillDrawCommands(draw.commands, inBatch, rectangles);
        describe(draw);
        StoreSurfaces(draw, inBatch);
        if (!setup_.sharedRectangles) {
            Store(space_.vertices.cpuPointer + inBatch * sizeof(OwnRectangle), draw.rectangle);
        }
        if (++drawn_ == drawCount_ || inBatch + 1 == MaxBatchDraws) {
            Append(source_.closing);
        }
    }

private:
    using Traits = PassTraits<Template>;
    using OwnRectangle = Rectangle<typename Traits::Vertex>;

    static constexpr uint32_t SurfaceBytes = Traits::SurfaceCount * sizeof(SurfaceState);
    static constexpr bool HasTarget = Traits::SurfaceCount != 0;

    uint64_t ScratchPage() const { return list_.Services().pools.postSyncPage.Address(); }

    /// The draws of the batch that the next draw opens.
    uint32_t BatchDraws() const { return std::min(drawCount_ - drawn_, MaxBatchDraws); }

    template <class Block>
    Block& Append(const Block& block)
    {
        std::byte* const to = std::exchange(next_, next_ + sizeof block);
        CopyBlocks({to}, block);
        return *std::launder(reinterpret_cast<Block*>(to));
    }

    BatchSizes SizesOf(uint32_t draws) const
    {
        const size_t commandBytes = sizeof source_.state + sizeof source_.pointers +
                                    (syncs_ ? sizeof(PipelineSyncCommand) : 0) + draws * sizeof source_.draw +
                                    sizeof source_.closing;
        return {.commandBytes = Low32(commandBytes),
                .surfaceBytes = draws * SurfaceBytes,
                .tableBytes = HasTarget ? draws * SurfaceTableAlignment : 0,
                .vertexBytes = setup_.sharedRectangles ? 0 : Low32(draws * sizeof(OwnRectangle))};
    }

    /// Writes the blocks that open the batch whose room is in `space_`.
    void FillBatch()
    {
        next_ = space_.commands.cpuPointer;

        // The two large blocks in one copy.
        std::byte* const state = std::exchange(next_, next_ + sizeof source_.state);
        CopyBlocks({space_.dynamicState.cpuPointer, state}, source_.dynamicState, source_.state);
        auto& dynamicState = *std::launder(reinterpret_cast<DynamicStateBlock*>(space_.dynamicState.cpuPointer));
        dynamicState.SetTargetExtent(setup_.targetWidth, setup_.targetHeight);

        // The shared template's pointer block comes with the kernel bound already, but for where it starts.
        const KernelBinding* binding = nullptr;
        const auto* pointers = &source_.pointers;
        if constexpr (requires { source_.pointers.pixelShader; }) {
            if (setup_.kernel != InternalKernel::None) {
                const uint32_t ordinal = RecordOf(setup_.kernel).ordinal;
                if (const PreparedKernels<Template>* prepared = PreparedKernelsOf(source_)) [[likely]] {
                    binding = &prepared->bindings[ordinal];
                    pointers = &prepared->pointers[ordinal];
                }
            }
        }
        const PassState<Template> blocks{
            *std::launder(reinterpret_cast<std::remove_cvref_t<decltype(source_.state)>*>(state)), Append(*pointers),
            space_.commands.heapAddress + sizeof source_.state, space_.surfaces.heapAddress, drawn_};
        FillState(blocks.state, blocks.pointers, binding);
        adjust_(blocks);
        if (syncs_) {
            Append(PipelineSyncCommand({}, PostSync::WriteImmediate, ScratchPage()));
        }
    }

    /// `binding` is the prepared binding of the kernel, whose pointer block `pointers` was copied from, if it has one.
    void FillState(auto& state, auto& pointers, const KernelBinding* binding) const
    {
        if constexpr (Traits::AddressesLeadingSync) {
            state.sync.Set(PipelineSyncCommand::Address, ScratchPage());
        }
        if constexpr (HasTarget) {
            state.raster.rasterizer.Set(RasterizerStateCommand::Rules, RasterRules::Current);
        }
        if constexpr (requires { pointers.pixelShader; }) {
            if (setup_.kernel != InternalKernel::None) {
                if (binding != nullptr) [[likely]] {
                    pointers.pixelShader.Set(PixelShaderStateCommand::KernelStart, space_.kernelStart);
                    state.pixelStage.traits = binding->traits;
                } else {
                    BindKernel(RecordOf(setup_.kernel), space_.kernelStart, pointers.pixelShader,
                               state.pixelStage.traits);
                }
            }
        }
        if constexpr (requires { pointers.vertexBuffer; }) {
            PointAtRectangles(pointers.vertexBuffer, Rectangles(0));
        }
        pointers.dynamicState = DynamicStatePointers::To(space_.dynamicState.heapAddress);
        pointers.sampleCount = SampleCountStateCommand(setup_.sampleCount);
    }

    /// What the draw at `inBatch` in the batch draws.
    RectangleList Rectangles(uint32_t inBatch) const
    {
        return setup_.sharedRectangles.value_or(
            RectangleList{space_.vertices.heapAddress + inBatch * sizeof(OwnRectangle), 1});
    }

    void PointAtRectangles(VertexBufferBindCommand& command, const RectangleList& rectangles) const
    {
        command.buffer.Set(VertexBufferState::CachePolicy, vertexCachePolicy_)
            .Set(VertexBufferState::Address, rectangles.address)
            .Set(VertexBufferState::Size, rectangles.count * sizeof(OwnRectangle));
    }

    void FillDrawCommands(auto& commands, uint32_t inBatch, const RectangleList& rectangles) const
    {
        if constexpr (requires { commands.vertexBuffer; }) {
            PointAtRectangles(commands.vertexBuffer, rectangles);
        }
        if constexpr (HasTarget) {
            commands.surfaceTable.Set(SurfaceTablePointerCommand::Offset,
                                      space_.tables.chunkOffset + uint64_t{inBatch} * SurfaceTableAlignment);
        }
        commands.topology = Pieces::Rectangles;
        commands.primitive.Set(PrimitiveCommand::Predicated, setup_.predicated)
            .Set(PrimitiveCommand::VertexCount, rectangles.count * Pieces::RectangleVertexCount);
    }

    void StoreSurfaces(const PassDraw<Template>& draw, uint32_t inBatch) const
    {
        if constexpr (HasTarget) {
            std::array<SurfaceTableEntry, Traits::SurfaceCount> table;
            for (size_t entry = 0; entry < table.size(); ++entry) {
                const size_t place = setup_.storeSourceFirst ? table.size() - 1 - entry : entry;
                const size_t offset = size_t{inBatch} * SurfaceBytes + place * sizeof(SurfaceState);
                Store(space_.surfaces.cpuPointer + offset, draw.surfaces[entry]);
                table[entry] = SurfaceTableEntryAt(space_.surfaces.chunkOffset + offset);
            }
            Store(space_.tables.cpuPointer + size_t{inBatch} * SurfaceTableAlignment, table);
        }
    }

    CommandList& list_;
    const Template& source_;
    const PassSetup& setup_;
    Adjust& adjust_;
    const uint32_t drawCount_;
    const uint32_t vertexCachePolicy_;
    const bool syncs_;
    uint32_t drawn_ = 0;
    std::byte* next_ = nullptr;
    BatchSpace space_;
};

/// Enters the internal mode and marks the application's state that a pass with `Template` overwrites.
template <class Template>
void EnterPass(CommandList& list)
{
    list.SetPipelineMode(PipelineMode::Internal);
    list.restoreMask |= Restore::AfterInternalDraw;
    if constexpr (std::is_same_v<Template, DepthStencilClearTemplate>) {
        list.restoreMask |= Restore::DepthStencil;
    }
}

} // namespace DrawPassDetail

/// Records the draws of an internal operation with the state of its template, in the internal mode, and marks the
/// application's state that this overwrites. Without any draw it still enters the internal mode and marks that state.
///
/// `draws(add)` calls `add(describe)` for each draw, and `describe(PassDraw&)` fills one in. `draws` runs twice and
/// must add the same draws both times; the first time they are only counted, and no `describe` is called. `adjust(const
/// PassState&)` is called for each batch. None of the three may fail or record anything.
template <class Template, class Draws, class Adjust>
void RecordDrawPass(CommandList& list, const Template& source, const PassSetup& setup, Draws&& draws, Adjust&& adjust)
{
    DrawPassDetail::EnterPass<Template>(list);
    uint32_t drawCount = 0;
    draws([&](auto&&) { ++drawCount; });
    if (drawCount != 0) {
        draws(DrawPassDetail::Writer(list, source, setup, adjust, drawCount));
    }
}

template <class Template, class Draws>
void RecordDrawPass(CommandList& list, const Template& source, const PassSetup& setup, Draws&& draws)
{
    RecordDrawPass(list, source, setup, draws, [](const PassState<Template>&) {});
}

/// As `RecordDrawPass` with one draw that `describe(PassDraw&)` fills in, and no batch to adjust, for an operation that
/// knows before it starts that it draws once. The pass is then written in one straight run.
template <class Template, class Describe>
[[gnu::flatten]] void RecordSingleDrawPass(CommandList& list, const Template& source, const PassSetup& setup,
                                           Describe&& describe)
{
    DrawPassDetail::EnterPass<Template>(list);
    const auto adjust = [](const PassState<Template>&) {};
    DrawPassDetail::Writer(list, source, setup, adjust, 1)(describe);
}

/// Stores rectangles for `PassSetup::sharedRectangles`. `rectangles(add)` calls `add(rectangle)` at most `limit` times.
template <class Vertex, class Rectangles>
RectangleList StoreRectangles(CommandList& list, size_t limit, Rectangles&& rectangles)
{
    const BlockLocation room = list.arenas.vertexData.Allocate(limit * sizeof(Rectangle<Vertex>));
    RectangleList stored{room.heapAddress};
    rectangles([&](const Rectangle<Vertex>& rectangle) {
        Store(room.cpuPointer + stored.count++ * sizeof rectangle, rectangle);
    });
    return stored;
}

} // namespace NUVRA
