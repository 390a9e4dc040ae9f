#pragma once

namespace vetrix {

// The toolbox's descriptions ("GizmarToolboxViewController", "TechnologyDetailsViewController",
// "TestCaseTableViewCell", "APISTableViewCell") and the toolbox's screen factory.  Part of
// registerEditorInterfaceDescriptions.
void registerToolboxInterfaceDescriptions();

}  // namespace vetrix
