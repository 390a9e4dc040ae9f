#pragma once

namespace vetrix {

// The share of the screen's width that the test tree screen's side panel (the toolbox) takes.
inline constexpr double kToolboxPanelShare = 0.8;

// The toolbox's descriptions ("GizmarToolboxViewController", "TechnologyDetailsViewController",
// "TestCaseTableViewCell", "APISTableViewCell") and the toolbox's screen factory.  Part of
// registerEditorInterfaceDescriptions.
void registerToolboxInterfaceDescriptions();

}  // namespace vetrix
