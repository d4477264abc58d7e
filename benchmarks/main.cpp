#include "benchmarks/floor.h"

#include <memory>
#include <ostream>
#include <string>

namespace NUVRA {
namespace {

/// Passes every run to the reporter that the flags chose, and warns of each run whose floor cost more than the work
/// measured against it. Where the flags show only the aggregates of a case's repetitions, its median is checked.
class FloorCheck : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context& context) override { return display_->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        display_->ReportRuns(runs);
        for (const Run& run : runs) {
            const bool repetition = run.run_type == Run::RT_Iteration;
            if (repetition) {
                lastRepeated_ = run.run_name.str();
            }
            const bool shownAlone = run.aggregate_name == "median" && lastRepeated_ != run.run_name.str();
            const auto ratio = run.counters.find("x_floor");
            if ((repetition || shownAlone) && ratio != run.counters.end() && ratio->second.value < LeastFloorRatio) {
                GetErrorStream() << "warning: " << run.benchmark_name() << " has x_floor " << ratio->second.value
                                 << ", below " << LeastFloorRatio << ": its floor costs more than the work it bounds"
                                 << std::endl;
            }
        }
    }

    void Finalize() override { display_->Finalize(); }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> display_{benchmark::CreateDefaultDisplayReporter()};
    /// The case whose repetitions were shown last; they come before its aggregates.
    std::string lastRepeated_;
};

} // namespace
} // namespace NUVRA

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    NUVRA::FloorCheck reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
