#pragma once

#include "sim/runtime/adapter.h"

// Adapter records described by plain offsets, so that a wrong offset behind one of the driver's names shows.

namespace NUVRA {

inline AdapterRecord RecordWithCapabilities(uint16_t word)
{
    return sim::DefaultAdapterRecord().Set(RecordValue<uint16_t>{732}, word);
}

inline AdapterRecord RecordWithBits(std::initializer_list<RecordFlag> bits,
                                    AdapterRecord record = sim::DefaultAdapterRecord())
{
    for (const RecordFlag bit : bits) {
        record.Set(bit);
    }
    return record;
}

} // namespace NUVRA
