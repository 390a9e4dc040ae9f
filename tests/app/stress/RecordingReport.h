#pragma once

// A run controller's stand-in for stress-test tests: it keeps every report it gets, in order, as
// one line of text ("failure Write Value", "timeout Read Value", "threshold 2 Read Value",
// "mismatch") beside the record handed over.

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/stress/TestReport.h"

namespace stresstest {

class RecordingReport : public vetrix::TestReport {
public:
    struct Report {
        std::string what;
        vetrix::StressIterationRecord record;
    };

    void recordFailureWithDict(const vetrix::StressIterationRecord& dict, const std::string& forKey) override {
        add("failure " + forKey, dict);
    }
    void recordMismatchWithDict(const vetrix::StressIterationRecord& dict) override { add("mismatch", dict); }
    void recordTimeoutOn(const std::string& name, const vetrix::StressIterationRecord& withDict) override {
        add("timeout " + name, withDict);
    }
    void recordThreshold(double threshold, const std::string& onType,
                         const vetrix::StressIterationRecord& withDict) override {
        std::ostringstream what;
        what << "threshold " << threshold << " " << onType;
        add(what.str(), withDict);
    }

    std::vector<Report> reports() const {
        std::lock_guard lock(m_);
        return reports_;
    }
    std::vector<std::string> whats() const {
        std::lock_guard lock(m_);
        std::vector<std::string> out;
        for (const auto& r : reports_) out.push_back(r.what);
        return out;
    }

private:
    void add(std::string what, const vetrix::StressIterationRecord& dict) {
        std::lock_guard lock(m_);
        reports_.push_back({std::move(what), dict});
    }
    mutable std::mutex m_;
    std::vector<Report> reports_;
};

}  // namespace stresstest
