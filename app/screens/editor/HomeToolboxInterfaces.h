#pragma once

namespace vetrix {

// The home toolbox's descriptions ("DomoraToolboxViewController", "HomeTableViewCell",
// "DMToolboxDetailedViewController", "AccessoriesTableViewCell", "CharacteristicsTableViewCell")
// and the characteristic picker's ("DMCharWithNotificationPickerVC").  Part of
// registerEditorInterfaceDescriptions.
void registerHomeToolboxInterfaceDescriptions();

}  // namespace vetrix
