/*
 * Keeps a mutex-guarded name and answers each add or write with false, whatever the arguments.
 */
#include "app/run/TMArchive.h"

namespace vetrix {

TMArchive::TMArchive(const std::string&) {}

std::string TMArchive::name() const {
    std::lock_guard lock(m_);
    return name_;
}

void TMArchive::setName(std::string name) {
    std::lock_guard lock(m_);
    name_ = std::move(name);
}

bool TMArchive::addFile(const std::string&, const std::string&) { return false; }

bool TMArchive::writeToFile(const std::string&) { return false; }

// name() has released the lock before the write starts.
bool TMArchive::writeToFile() { return writeToFile(name()); }

}  // namespace vetrix
