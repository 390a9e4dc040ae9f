#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/Log.h"

namespace platform::ui {

// The cells a table or collection view makes and hands out again: a factory per reuse
// identifier (a class, or an interface description whose first top-level cell is taken) and a
// pool of cells given back, by the identifier they carry.
template <class Cell>
class ReusableCells {
public:
    using Factory = std::function<std::shared_ptr<Cell>(const std::string& reuseIdentifier)>;

    // `kind` names the cells in log lines ("table cell").
    explicit ReusableCells(std::string kind) : kind_(std::move(kind)) {}

    // An empty factory forgets the identifier's registration.
    void registerFactory(const std::string& reuseIdentifier, Factory factory) {
        if (factory)
            factories_[reuseIdentifier] = std::move(factory);
        else
            factories_.erase(reuseIdentifier);
    }

    // nullptr forgets the identifier's registration.
    void registerDescription(const std::shared_ptr<InterfaceDescription>& description,
                             const std::string& reuseIdentifier) {
        if (!description) {
            factories_.erase(reuseIdentifier);
            return;
        }
        factories_[reuseIdentifier] = [description, kind = kind_](const std::string&) -> std::shared_ptr<Cell> {
            for (const auto& v : description->instantiate(nullptr))
                if (auto cell = std::dynamic_pointer_cast<Cell>(v)) return cell;
            logError("interface description \"" + description->name() + "\" has no " + kind);
            return nullptr;
        };
    }

    // A cell given back (prepared for reuse), else a new one from the registration (carrying the
    // identifier unless its description gave it one), else nullptr.
    std::shared_ptr<Cell> dequeue(const std::string& reuseIdentifier) {
        if (auto it = pool_.find(reuseIdentifier); it != pool_.end() && !it->second.empty()) {
            auto cell = it->second.back();
            it->second.pop_back();
            cell->prepareForReuse();
            return cell;
        }
        auto it = factories_.find(reuseIdentifier);
        if (it == factories_.end()) return nullptr;
        auto cell = it->second(reuseIdentifier);
        if (cell && cell->reuseIdentifier_.empty()) cell->reuseIdentifier_ = reuseIdentifier;
        return cell;
    }

    // Keeps `cell` for its identifier; a cell without one is not reused.
    void enqueue(const std::shared_ptr<Cell>& cell) {
        if (cell && !cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
    }

private:
    std::string kind_;
    std::map<std::string, Factory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<Cell>>> pool_;
};

}  // namespace platform::ui
