// What one change costs the front end on the main queue: rendering the window and the patch
// that goes to the page, for a screen whose console already holds `lines` lines.
#include <benchmark/benchmark.h>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "platform/webui/ScreenModel.h"
#include "tests/platform/webui/FixtureScreen.h"

namespace {

using platform::webui::ScreenModel;

// Runs `fn` on the main queue, here.
void onMain(const std::function<void()>& fn) {
    // The task captures this and `fn` by reference, which holds because the function doesn't
    // return until the run loop has seen `done` set.
    bool done = false;
    platform::dispatch::Queue::main()->async([&] {
        fn();
        done = true;
    });
    platform::dispatch::RunLoop::runUntil([&] { return done; });
}

void BM_OneMoreConsoleLine(benchmark::State& state) {
    // The whole benchmark, loop included, is one main-queue task, so the passes don't pay for
    // queueing.
    onMain([&] {
        auto screen = std::make_shared<webuitest::FixtureScreen>();
        auto window = std::make_shared<platform::ui::Window>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        std::string lines;
        for (int64_t i = 0; i < state.range(0); ++i) lines += "console line " + std::to_string(i) + " of the run\n";
        screen->console->setText(lines);
        // Scrolls to the last character: a text of 500 units gives the range {499, 1}. The text
        // must not be empty, which both arguments below ensure.
        screen->console->scrollRangeToVisible(platform::ui::TextRange{screen->console->textLength() - 1, 1});
        auto before = ScreenModel::render(window);
        uint64_t revision = 1;
        std::size_t bytes = 0;
        for (auto _ : state) {
            // The console grows by a line each pass, so the count given as argument is only the
            // starting size.
            screen->log("one more line");
            screen->console->scrollRangeToVisible(platform::ui::TextRange{screen->console->textLength() - 1, 1});
            auto after = ScreenModel::render(window);
            const std::string patch = ScreenModel::patchJson(before, after, ++revision);
            bytes = patch.size();
            benchmark::DoNotOptimize(patch.data());
            // The new rendering becomes the base of the next patch, so each patch carries one
            // pass's change rather than all changes since the start.
            before = std::move(after);
        }
        state.counters["patch_bytes"] = static_cast<double>(bytes);
        // Released here, while still on the main queue.
        window.reset();
    });
}
BENCHMARK(BM_OneMoreConsoleLine)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_TapLabelChange(benchmark::State& state) {
    onMain([&] {
        auto screen = std::make_shared<webuitest::FixtureScreen>();
        auto window = std::make_shared<platform::ui::Window>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        auto before = ScreenModel::render(window);
        uint64_t revision = 1;
        int taps = 0;
        for (auto _ : state) {
            // The number rises each pass, so the text always differs from the last rendering and
            // there is a change to patch.
            screen->countLabel->setText("Taps: " + std::to_string(++taps));
            auto after = ScreenModel::render(window);
            benchmark::DoNotOptimize(ScreenModel::patchJson(before, after, ++revision));
            before = std::move(after);
        }
        window.reset();
    });
}
BENCHMARK(BM_TapLabelChange)->Unit(benchmark::kMicrosecond);

}  // namespace
