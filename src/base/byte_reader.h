#pragma once

#include "base/bytes.h"
#include "base/exception.h"

namespace NUVRA {

/// A cursor over bytes that came from outside the driver. Whatever would leave them fails with E_INVALIDARG.
class ByteReader {
public:
    explicit ByteReader(ByteSpan bytes) : rest_(bytes) {}

    size_t Remaining() const { return rest_.size(); }

    ByteSpan Take(uint64_t size)
    {
        Require(size <= rest_.size());
        const ByteSpan taken = rest_.first(size);
        rest_ = rest_.subspan(size);
        return taken;
    }

    /// The bytes of `count` elements. The product cannot wrap.
    ByteSpan Take(uint64_t count, size_t elementSize)
    {
        Require(count <= rest_.size() / elementSize);
        return Take(count * elementSize);
    }

    template <PlainData T>
    T Read()
    {
        return Load<T>(Take(sizeof(T)).data());
    }

    /// A second cursor, `offset` bytes ahead of this one.
    ByteReader At(uint64_t offset) const
    {
        ByteReader ahead = *this;
        ahead.Take(offset);
        return ahead;
    }

private:
    ByteSpan rest_;
};

} // namespace NUVRA
