#pragma once

namespace vetrix {

// Registers the storyboard "StressTestController": its initial scene is a navigation stack rooted
// at the main stress screen, with the scenes, segues and prototype cells of the screens pushed on
// it: "selectHome", "selectPaired", "selectUnpaired" and "results" from the main screen,
// "selectPaired" and "selectUnpaired" from the home picker, "characteristicSelect" from the
// accessory picker.  The program calls it at start; the root menu's stress row presents it.
void registerStressStoryboard();

}  // namespace vetrix
