#pragma once

#include "platform/foundation/Result.h"
#include "platform/persistence/SqliteConnection.h"

namespace platform::persistence {

// Text folding for [c] and [cd], and the text operators matched in C++ so that user text matches
// literally: trelmo_fold(text, mode) and trelmo_strop(op, mode, value, argument).
enum FoldMode { kFoldNone = 0, kFoldCase = 1, kFoldCaseDiacritics = 3 };
enum TextOp { kOpLike = 0, kOpBegins = 1, kOpEnds = 2, kOpContains = 3 };

[[nodiscard]] foundation::Result<void> registerTextFunctions(sqlite::Connection& connection);

}  // namespace platform::persistence
