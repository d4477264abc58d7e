#pragma once

#include <velna/ddi_queries.h>

namespace NUVRA {

class CommandList;
class QueryHeap;

/// Fails with E_INVALIDARG for a type that has no queries, and for the begin of a timestamp.
void BeginQuery(CommandList& list, const QueryHeap& heap, QueryType type, uint32_t index);
void EndQuery(CommandList& list, const QueryHeap& heap, QueryType type, uint32_t index);

/// Writes the results of `count` queries from `start` on to `destination`, a GPU address.
void ResolveQueryData(CommandList& list, const QueryHeap& heap, QueryType type, uint32_t start, uint32_t count,
                      uint64_t destination);

} // namespace NUVRA
