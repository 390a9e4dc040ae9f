#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/diagnostics/MetricsServer.h"

namespace platform::diagnostics {

// A metrics server for tests: hands out containers or none, accepts or refuses submissions,
// and answers the investigation identifier at once or never (holding the completion until the
// test releases it).  It records what reaches it.
class MetricsServerDouble : public MetricsServer, public std::enable_shared_from_this<MetricsServerDouble> {
public:
    enum class Containers { Give, Withhold };
    enum class Submissions { Accept, Refuse };
    enum class Investigation { Answer, NeverAnswer };

    struct Submission {
        std::uint32_t identifier;
        foundation::Value record;  // MetricRecord::toValue() as submitted
    };
    struct Connection {
        std::uint32_t componentId;
        bool blockOnConfiguration;
    };

    void setContainers(Containers c);
    void setSubmissions(Submissions s);
    void setInvestigation(Investigation i, std::uint32_t deviceConfigId = 0);

    std::vector<Connection> connections() const;
    std::vector<Submission> submissions() const;
    std::vector<std::uint32_t> investigationIds() const;
    // Answers every held investigation now (on the queue each was given).  Returns how many.
    int answerHeldInvestigations();
    // How many investigation completions have run to their end.
    int investigationAnswersDelivered() const { return delivered_->load(); }

    std::shared_ptr<MetricsServerConnection> connect(std::uint32_t componentId, bool blockOnConfiguration) override;
    void setInvestigationId(std::uint32_t investigationId, std::shared_ptr<dispatch::Queue> queue,
                            InvestigationCompletion completion) override;

    // Internal: used by the double's connections.
    bool givesContainers() const;
    bool record(const MetricContainer& container);
    std::uint64_t nextTimestamp();

private:
    struct Held {
        std::uint32_t investigationId;
        std::shared_ptr<dispatch::Queue> queue;
        InvestigationCompletion completion;
    };
    mutable std::mutex m_;
    Containers containers_ = Containers::Give;
    Submissions submissions_ = Submissions::Accept;
    Investigation investigation_ = Investigation::Answer;
    std::uint32_t deviceConfigId_ = 0;
    std::vector<Connection> connections_;
    std::vector<Submission> submitted_;
    std::vector<std::uint32_t> investigationIds_;
    std::vector<Held> held_;
    std::uint64_t timestamp_ = 1000;
    std::shared_ptr<std::atomic<int>> delivered_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace platform::diagnostics
