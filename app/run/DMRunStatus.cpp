/*
 * Reads and writes the run status kept as the result of a node's test, treating a missing node and
 * a missing test alike: no status.
 */
#include "app/run/DMRunStatus.h"

#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"

namespace vetrix::run_status {

std::optional<std::int64_t> statusOf(const std::shared_ptr<trelmo::TestHeader>& header) {
    auto test = header ? header->test() : nullptr;
    return test ? test->result() : std::nullopt;
}

void setStatus(const std::shared_ptr<trelmo::TestHeader>& header, std::int64_t status) {
    if (auto test = header ? header->test() : nullptr) test->setResult(status);
}

}  // namespace vetrix::run_status
