#pragma once

namespace vetrix {

// Registers the interface descriptions of the test tree screen and of the reusable cells:
// "TestViewController", and each cell's description under its class name.  The program calls
// it once at start; tests call it in their set-up (the test main forgets descriptions between
// tests).
void registerEditorInterfaceDescriptions();

}  // namespace vetrix
