// The verdict table's wall time: every row of resources/accessories/verdicts.json whose case is
// registered, each run in a process of the row runner (tests/app/verdicts/row) as VerdictTableTest
// runs them, from the first process's start to the last one's outcome.  The rows run four at a
// time, as the test runs them, against the baseline of the same rows one at a time in the same
// program run.  A run whose rows do not all hold is reported as an error, not timed.
//
// The short run that the build makes a test of (VETRIX_TEST set) runs only the first three rows.
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/foundation/Folders.h"
#include "tests/app/verdicts/table/RegisteredCases.h"
#include "tests/app/verdicts/table/VerdictTable.h"

namespace {

std::vector<verdicts::Row> runnableVerdictRows() {
    auto table = verdicts::load(platform::foundation::Folders::resources() / "accessories" / "verdicts.json");
    const auto registered = verdicts::registeredCases();
    std::vector<verdicts::Row> rows;
    for (auto& row : table.rows)
        if (!verdicts::pendingReason(row, registered)) rows.push_back(std::move(row));
    if (std::getenv("VETRIX_TEST") && rows.size() > 3) rows.resize(3);
    return rows;
}

void BM_VerdictTable(benchmark::State& state) {
    const auto rows = runnableVerdictRows();
    if (rows.empty()) {
        state.SkipWithError("no runnable row");
        return;
    }
    const auto jobs = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        const auto outcomes = verdicts::runInProcesses(VETRIX_VERDICT_ROW_PROGRAM, rows, jobs);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (auto wrong = verdicts::check(rows[i], outcomes[i])) {
                state.SkipWithError(wrong->substr(0, 400).c_str());
                return;
            }
        }
    }
    state.counters["rows"] = static_cast<double>(rows.size());
}

BENCHMARK(BM_VerdictTable)->ArgName("jobs")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
