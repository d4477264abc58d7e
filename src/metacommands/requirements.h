#pragma once

#include "metacommands/common_checks.h"

#include <velna/metacommand_query.h>

namespace NUVRA {

/// The constraint that leaves every stride to the application.
MetaCommandTensorConstraint DefaultConstraint(const MetaCommandQueryTensorDesc& tensor, const AdapterRecord& adapter);

/// One query, and the answer that a kind builds for it.
template <class Desc>
class TensorRequirements {
public:
    using Query = MetaCommandTensorRequirementQuery<Desc>;
    using Entry = MetaCommandTensorRequirement<Desc>;

    /// The query holds no more requests than it has room for.
    TensorRequirements(const Query& query, const AdapterRecord& adapter) : query_(query), adapter_(adapter) {}

    const Desc& Descriptor() const { return query_.desc; }
    const AdapterRecord& Adapter() const { return adapter_; }
    std::span<const TensorRequest<Desc>> Requests() const { return {query_.requests.data(), query_.requestCount}; }
    std::span<Entry> Accepted() { return {entries_.data(), count_}; }

    /// Accepts one of `Requests`, with the default constraint for each tensor that is present.
    Entry& Accept(const TensorRequest<Desc>& request, RequestPreference preference)
    {
        Entry& entry = entries_[count_++];
        entry = {preference, static_cast<uint64_t>(&request - Requests().data())};
        const auto tensors = Descriptor().Tensors();
        for (size_t i = 0; i < tensors.size(); ++i) {
            if (tensors[i]) {
                entry.tensors[i] = DefaultConstraint(*tensors[i], adapter_);
            }
        }
        return entry;
    }

    /// Accepts the requests that propose no flags. An absent tensor has a say only when `includingAbsent`.
    void AcceptRequestsWithoutFlags(bool includingAbsent = false)
    {
        const auto tensors = Descriptor().Tensors();
        for (const TensorRequest<Desc>& request : Requests()) {
            bool flagged = false;
            for (size_t i = 0; i < tensors.size(); ++i) {
                flagged |= request[i] != TensorFlags::None && (tensors[i] || includingAbsent);
            }
            if (!flagged) {
                Accept(request, RequestPreference::Supported);
            }
        }
        PutPreferredFirst();
    }

    /// Swaps the last preferred entry to the front. When there is none, the first entry becomes preferred.
    void PutPreferredFirst()
    {
        for (size_t i = count_; i-- != 0;) {
            if (entries_[i].preference == RequestPreference::Preferred) {
                std::swap(entries_[0], entries_[i]);
                return;
            }
        }
        entries_[0].preference = RequestPreference::Preferred;
    }

private:
    alignas(8) const Query query_;
    const AdapterRecord& adapter_;
    std::array<Entry, MaxTensorRequests> entries_{};
    size_t count_ = 0;
};

} // namespace NUVRA
