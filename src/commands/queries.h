#pragma once

#include <velna/ddi_queries.h>

namespace NUVRA {

class CommandList;
class QueryHeap;

/// Fail with E_INVALIDARG for a type that has no queries or whose queries the heap does not hold, for an index past
/// the heap's last query, and for the begin of a timestamp.
void BeginQuery(CommandList& list, const QueryHeap& heap, QueryType type, uint32_t index);
void EndQuery(CommandList& list, const QueryHeap& heap, QueryType type, uint32_t index);

/// Writes the results of `count` queries from `start` on to `destination`, a GPU address. Fails with E_INVALIDARG as
/// the two above do, and for a range that reaches past the heap's last query.

/// Fails with E_INVALIDARG as the calls above do, for an entry that must know before it does anything else.
void RequireQueries(const QueryHeap& heap, QueryType type, uint32_t start, uint32_t count);

/// The bytes that a resolve of `count` queries of the type from `start` on writes to its destination. Fails as
/// ResolveQueryData does, before any of it is recorded.
uint64_t ResolvedBytes(const QueryHeap& heap, QueryType type, uint32_t start, uint32_t count);
void ResolveQueryData(CommandList& list, const QueryHeap& heap, QueryType type, uint32_t start, uint32_t count,
                      uint64_t destination);

} // namespace NUVRA
