#pragma once

#include "fuzz/fuzz_device.h"

#include <cstdint>
#include <limits>
#include <vector>

// A program of whole frames in which each argument is now and then replaced by a hostile value of its kind. The
// driver must bound every offset, size, count, index and handle against what it names, so that such a call either
// does what it can soundly do or is refused, and nothing outside what the call names is touched.

namespace NUVRA::fuzz {

/// A hostile value of an argument's kind.
enum class Hostility : uint8_t {
    Zero,
    PastEnd,       ///< One past the end of what the argument names.
    Largest,       ///< Of the argument's type.
    Wrapping,      ///< Whose sum with the other operand, or product with the stride, wraps.
    AboveArray,    ///< A count one above the fixed array that it fills.
    NullWithCount, ///< A null pointer where a count says that records follow.
    WrongHandle,   ///< A descriptor of another heap type.
    WrongResource, ///< A buffer where a texture belongs, or the other way round.
};
inline constexpr uint32_t HostilityCount = 8;

/// The entry that an argument goes to.
enum class Entry : uint8_t {
    CopyBufferRegion,
    CopyTextureRegion,
    CopyFootprint,
    ResourceCopy,
    CopyTiles,
    WriteBufferImmediate,
    AtomicCopyBuffer,
    RootConstant,
    Dispatch,
    ExecuteIndirect,
    ClearUnorderedAccess,
    ClearRenderTarget,
    ClearDepthStencil,
    Draw,
    Resolve,
    Predication,
    Query,
    Viewports,
    ScissorRects,
    RenderTargets,
    ConstantBufferView,
    CopyDescriptors,
    PlacedResource,
    MapTiles,
    CopyTileMappings,
    Barrier,
};
inline constexpr uint32_t EntryCount = 26;

/// Draws the arguments of a program. While it is off, every argument is the one that the program chose and no byte of
/// the input is read; while it is on, each argument takes one byte, which now and then puts a hostile value in its
/// place. A refused call is then a right answer, as long as it carried one.
class HostileValues {
public:
    HostileValues(Input& input, bool on) : input_(input), on_(on) {}

    bool On() const { return on_; }

    /// Keeps every argument as chosen while it lives, for work whose effect is checked exactly.
    class Calm {
    public:
        explicit Calm(HostileValues& values) : values_(values), was_(values.on_) { values.on_ = false; }
        ~Calm() { values_.on_ = was_; }
        Calm(const Calm&) = delete;
        Calm& operator=(const Calm&) = delete;

    private:
        HostileValues& values_;
        bool was_;
    };

    /// An offset into something of `end` bytes, elements or tiles, at which `length` of them follow.
    template <class T>
    T Offset(Entry entry, T value, uint64_t end, uint64_t length = 0)
    {
        return static_cast<T>(Draw(entry, value, Bits<T>(), {.end = end, .other = length, .offset = true}));
    }

    /// A size or extent, `offset` into something of `end`.
    template <class T>
    T Size(Entry entry, T value, uint64_t end, uint64_t offset = 0)
    {
        return static_cast<T>(Draw(entry, value, Bits<T>(), {.end = end, .other = offset}));
    }

    /// A count of records of `stride` bytes each, which fill a fixed array of `fixed` (none when 0).
    template <class T>
    T Count(Entry entry, T value, uint32_t fixed = 0, uint64_t stride = 1)
    {
        return static_cast<T>(Draw(entry, value, Bits<T>(), {.other = stride, .fixed = fixed, .count = true}));
    }

    /// A count of the records that the caller gives, who makes as many as it says: none, or one above the fixed array
    /// of `fixed` when there is one.
    uint32_t Records(Entry entry, uint32_t value, uint32_t fixed)
    {
        return static_cast<uint32_t>(Draw(entry, value, 32, {.fixed = fixed, .count = true, .given = true}));
    }

    /// An index among `count` things.
    template <class T>
    T Index(Entry entry, T value, uint64_t count)
    {
        return static_cast<T>(Draw(entry, value, Bits<T>(), {.end = count, .index = true}));
    }

    /// Null now and then, where the count beside it stays.
    template <class T>
    T* Pointer(Entry entry, T* pointer)
    {
        return Pick(entry, {Hostility::NullWithCount}) ? nullptr : pointer;
    }

    /// A descriptor or a resource of the wrong kind now and then, when the program has one.
    template <class H>
    H Handle(Entry entry, H handle, H wrong)
    {
        return wrong != H{} && Pick(entry, {Hostility::WrongHandle}) ? wrong : handle;
    }
    template <class H>
    H Resource(Entry entry, H resource, H wrong)
    {
        return wrong != H{} && Pick(entry, {Hostility::WrongResource}) ? wrong : resource;
    }

    /// Runs `action`, which may be refused only when it carried a hostile value; a refusal must be E_INVALIDARG,
    /// E_OUTOFMEMORY for an object too large to make, or E_FAIL where the Rla library refuses a tile mapping. What
    /// each hostile value came to is counted.
    template <class Action>
    void Refusable(Action action)
    {
        const size_t first = pending_.size();
        try {
            action();
        } catch (const sim::DriverError& error) {
            if (!on_ || pending_.size() == first) {
                throw;
            }
            if (!Refusal(first, error.code)) {
                Unsound(first, error.code);
            }
            Settle(first, true);
            return;
        }
        Settle(first, false);
    }

    /// Tells how often each hostile value went to each entry, and how often it was refused.
    static void Tell();

private:
    struct Bounds {
        uint64_t end = 0;
        uint64_t other = 0;
        uint32_t fixed = 0;
        bool offset = false;
        bool count = false;
        bool index = false;
        bool given = false;
    };

    template <class T>
    static constexpr uint32_t Bits()
    {
        return std::numeric_limits<std::make_unsigned_t<T>>::digits;
    }

    uint64_t Draw(Entry entry, uint64_t value, uint32_t bits, const Bounds& bounds);
    bool Pick(Entry entry, std::initializer_list<Hostility> kinds);
    bool Refusal(size_t first, HRESULT code) const;
    /// Ends the run: a call with hostile values failed as no refusal does.
    [[noreturn]] void Unsound(size_t first, HRESULT code) const;
    void Settle(size_t first, bool refused);

    Input& input_;
    bool on_;
    /// The hostile values drawn since the outermost refusable action began.
    std::vector<std::pair<Entry, Hostility>> pending_;
};

} // namespace NUVRA::fuzz
