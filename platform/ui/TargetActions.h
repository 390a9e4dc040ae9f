#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace platform::ui {

// The target-action wiring shared by controls, bar items and gesture recognisers.  An action is
// a member function of the target (with or without the sender) or a named block; the target is
// held weakly.  Adding the same target and action again adds no second entry (its events are
// merged), so one event fires it once.
template <class Sender>
class TargetActions {
public:
    using SenderPtr = std::shared_ptr<Sender>;

    template <class T>
    void add(const std::shared_ptr<T>& target, void (T::*action)(const SenderPtr&), uint32_t events) {
        addEntry(target, keyOf(action), events,
                 [action](void* t, const SenderPtr& s) { (static_cast<T*>(t)->*action)(s); });
    }
    template <class T>
    void add(const std::shared_ptr<T>& target, void (T::*action)(), uint32_t events) {
        addEntry(target, keyOf(action), events,
                 [action](void* t, const SenderPtr&) { (static_cast<T*>(t)->*action)(); });
    }
    // A block without a target, known by `name`: adding the same name again replaces nothing.
    void add(const std::string& name, std::function<void(const SenderPtr&)> block, uint32_t events) {
        addEntry(std::shared_ptr<void>(), "block:" + name, events,
                 [block = std::move(block)](void*, const SenderPtr& s) { block(s); });
    }

    template <class T, class M>
    void remove(const std::shared_ptr<T>& target, M T::*action, uint32_t events) {
        removeEntry(target.get(), keyOf(action), events);
    }
    void remove(const std::string& name, uint32_t events) { removeEntry(nullptr, "block:" + name, events); }
    // Removes every action of `target` (nullptr: of every target) for `events`.
    void removeAll(const void* target, uint32_t events) {
        for (auto& e : entries_)
            if (!target || e.rawTarget == target) e.events &= ~events;
        prune();
    }

    // Calls every action registered for `event` once, in the order of registration.  Actions whose
    // target is gone are skipped.
    void send(uint32_t event, const SenderPtr& sender) const {
        const auto snapshot = entries_;
        for (const auto& e : snapshot) {
            if ((e.events & event) == 0) continue;
            if (e.hasTarget) {
                auto t = e.target.lock();
                if (!t) continue;
                e.invoke(t.get(), sender);
            } else {
                e.invoke(nullptr, sender);
            }
        }
    }

    std::size_t count() const { return entries_.size(); }
    bool has(uint32_t event) const {
        for (const auto& e : entries_)
            if (e.events & event) return true;
        return false;
    }
    // Action keys registered for `event` and a live or absent target: for inspection.
    std::size_t countFor(uint32_t event) const {
        std::size_t n = 0;
        for (const auto& e : entries_)
            if (e.events & event) ++n;
        return n;
    }

private:
    struct Entry {
        std::weak_ptr<void> target;
        const void* rawTarget = nullptr;
        bool hasTarget = false;
        std::string key;
        uint32_t events = 0;
        std::function<void(void*, const SenderPtr&)> invoke;
    };

    template <class P>
    static std::string keyOf(P action) {
        std::string k = typeid(P).name();
        k.push_back(':');
        k.append(reinterpret_cast<const char*>(&action), sizeof action);
        return k;
    }

    void addEntry(const std::shared_ptr<void>& target, std::string key, uint32_t events,
                  std::function<void(void*, const SenderPtr&)> invoke) {
        for (auto& e : entries_) {
            if (e.rawTarget == target.get() && e.key == key && (!e.hasTarget || !e.target.expired())) {
                e.events |= events;
                return;
            }
        }
        Entry e;
        e.target = target;
        e.rawTarget = target.get();
        e.hasTarget = static_cast<bool>(target);
        e.key = std::move(key);
        e.events = events;
        e.invoke = std::move(invoke);
        entries_.push_back(std::move(e));
    }

    void removeEntry(const void* target, const std::string& key, uint32_t events) {
        for (auto& e : entries_)
            if (e.rawTarget == target && e.key == key) e.events &= ~events;
        prune();
    }

    void prune() {
        std::erase_if(entries_, [](const Entry& e) { return e.events == 0 || (e.hasTarget && e.target.expired()); });
    }

    std::vector<Entry> entries_;
};

}  // namespace platform::ui
