#pragma once

#include <velna/result.h>

namespace NUVRA {

struct RequestedTileUpdate;
struct TileUpdateContext;

/// Collects the page-table updates of one tile-mapping call. It is the `batch` of the call's update context.
class TileUpdateSink {
public:
    /// Afterwards every array has room for one more update.
    virtual HRESULT FlushFullArrays() = 0;
    virtual void Append(const RequestedTileUpdate& requested, TileUpdateContext& context) = 0;

protected:
    ~TileUpdateSink() = default;
};

} // namespace NUVRA
