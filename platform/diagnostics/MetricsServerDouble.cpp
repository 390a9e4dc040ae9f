/*
 * Simulates a metrics server whose behaviour a test sets and whose traffic it reads back.
 * Connections forward to the double that made them, so they share its settings, its list of
 * submissions and its timestamp counter, all under one mutex. An investigation is either queued
 * for an answer at once or held until answerHeldInvestigations() runs. Completions are queued
 * after the mutex is released, so queueing never happens under it.
 */
#include "platform/diagnostics/MetricsServerDouble.h"

namespace platform::diagnostics {

namespace {

class DoubleConnection : public MetricsServerConnection {
public:
    DoubleConnection(std::shared_ptr<MetricsServerDouble> server, std::uint32_t componentId, bool block)
        : MetricsServerConnection(componentId, block), server_(std::move(server)) {}

    std::shared_ptr<MetricContainer> newMetricContainerWithIdentifier(std::uint32_t identifier) override {
        if (!server_->givesContainers()) return nullptr;
        return std::make_shared<MetricContainer>(identifier);
    }
    std::uint64_t getZRTTimestamp() override { return server_->nextTimestamp(); }
    bool submitMetric(const MetricContainer& container) override { return server_->record(container); }

private:
    // Shared ownership keeps the double alive for as long as a connection to it exists.
    std::shared_ptr<MetricsServerDouble> server_;
};

}  // namespace

void MetricsServerDouble::setContainers(Containers c) {
    std::lock_guard lock(m_);
    containers_ = c;
}

void MetricsServerDouble::setSubmissions(Submissions s) {
    std::lock_guard lock(m_);
    submissions_ = s;
}

// Switching to Answer affects later requests only; those already held still wait for
// answerHeldInvestigations().
void MetricsServerDouble::setInvestigation(Investigation i, std::uint32_t deviceConfigId) {
    std::lock_guard lock(m_);
    investigation_ = i;
    deviceConfigId_ = deviceConfigId;
}

std::vector<MetricsServerDouble::Connection> MetricsServerDouble::connections() const {
    std::lock_guard lock(m_);
    return connections_;
}

std::vector<MetricsServerDouble::Submission> MetricsServerDouble::submissions() const {
    std::lock_guard lock(m_);
    return submitted_;
}

std::vector<std::uint32_t> MetricsServerDouble::investigationIds() const {
    std::lock_guard lock(m_);
    return investigationIds_;
}

int MetricsServerDouble::answerHeldInvestigations() {
    std::vector<Held> held;
    std::uint32_t config = 0;
    {
        std::lock_guard lock(m_);
        // Emptying the list under the lock means that each held completion is queued once, even if
        // two threads call this. The config id is the one in force now, not the one set when the
        // request came in.
        held.swap(held_);
        config = deviceConfigId_;
    }
    for (auto& h : held) {
        // The task shares ownership of the counter and does not refer to the double, so it may run
        // after the double is gone.
        h.queue->async([completion = std::move(h.completion), config, id = h.investigationId, delivered = delivered_] {
            completion(config, id);
            ++*delivered;
        });
    }
    // The number queued here; investigationAnswersDelivered() may lag behind it until the queues
    // have run them.
    return static_cast<int>(held.size());
}

std::shared_ptr<MetricsServerConnection> MetricsServerDouble::connect(std::uint32_t componentId,
                                                                      bool blockOnConfiguration) {
    {
        std::lock_guard lock(m_);
        connections_.push_back({componentId, blockOnConfiguration});
    }
    // shared_from_this() requires that the double is itself owned by a shared_ptr.
    return std::make_shared<DoubleConnection>(shared_from_this(), componentId, blockOnConfiguration);
}

void MetricsServerDouble::setInvestigationId(std::uint32_t investigationId, std::shared_ptr<dispatch::Queue> queue,
                                             InvestigationCompletion completion) {
    std::uint32_t config = 0;
    {
        std::lock_guard lock(m_);
        investigationIds_.push_back(investigationId);
        if (investigation_ == Investigation::NeverAnswer) {
            held_.push_back({investigationId, std::move(queue), std::move(completion)});
            return;
        }
        config = deviceConfigId_;
    }
    queue->async([completion = std::move(completion), config, investigationId, delivered = delivered_] {
        completion(config, investigationId);
        ++*delivered;
    });
}

bool MetricsServerDouble::givesContainers() const {
    std::lock_guard lock(m_);
    return containers_ == Containers::Give;
}

bool MetricsServerDouble::record(const MetricContainer& container) {
    std::lock_guard lock(m_);
    // A container that was never given a record is refused even in Accept mode, which also
    // protects the dereference below.
    if (submissions_ == Submissions::Refuse || !container.metric()) return false;
    // Converted at once, so later changes to the record do not reach the stored submission.
    submitted_.push_back({container.identifier(), container.metric()->toValue()});
    return true;
}

std::uint64_t MetricsServerDouble::nextTimestamp() {
    std::lock_guard lock(m_);
    // Yields the value before the increment: 1000 on the first call, then 1001, across all
    // connections.
    return timestamp_++;
}

}  // namespace platform::diagnostics
