/*
 * Keeps one process-wide maker for the iteration results screen and calls it on request.
 * Installing, asking and making all go through the same holder, so a newly installed maker serves
 * the next request.
 */
#include "app/screens/editor/IterationResultsFactory.h"

#include "app/screens/editor/InstalledMaker.h"
#include "platform/ui/ViewController.h"

namespace vetrix {

namespace {

InstalledMaker<IterationResultsFactory::Maker>& installedIterationResultsMaker() {
    static InstalledMaker<IterationResultsFactory::Maker> maker("iteration results factory");
    return maker;
}

}  // namespace

void IterationResultsFactory::install(Maker maker) { installedIterationResultsMaker().install(std::move(maker)); }

bool IterationResultsFactory::isInstalled() { return static_cast<bool>(installedIterationResultsMaker().get()); }

std::shared_ptr<platform::ui::ViewController> IterationResultsFactory::make(const std::string& nibName,
                                                                           const std::shared_ptr<trelmo::Test>& test) {
    // This is a copy taken under the holder's lock, which is released before the call, so a maker
    // may itself call install without deadlock.
    auto maker = installedIterationResultsMaker().get();
    return maker ? maker(nibName, test) : nullptr;
}

}  // namespace vetrix
