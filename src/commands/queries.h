#pragma once

#include <velna/ddi_queries.h>

namespace NUVRA {

class CommandList;
class QueryHeap;
class Resource;

/// Fail with E_INVALIDARG for a type that has no queries or whose queries the heap does not hold, for an index past
/// the heap's last query, and for the begin of a timestamp.
void BeginQuery(CommandList& list, const QueryHeap& heap, QueryType type, uint32_t index);
void EndQuery(CommandList& list, const QueryHeap& heap, QueryType type, uint32_t index);

/// Writes the results of `count` queries from `start` on to the buffer `destination`, from `offset` on. Fails with
/// E_INVALIDARG as the two above do, for a range that reaches past the heap's last query, and for results that reach
/// past the end of the buffer.
void ResolveQueryData(CommandList& list, const QueryHeap& heap, QueryType type, uint32_t start, uint32_t count,
                      const Resource& destination, uint64_t offset);

} // namespace NUVRA
