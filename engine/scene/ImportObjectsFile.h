// ImportObjectsFile: reads the objects of an object text file and hands each top-level object to
// the application (KApplication::OnObjectLoaded).
#pragma once

#include "engine/foundation/KString.h"

namespace KEngine {

// Always true: a file that cannot be opened imports nothing, and objects that cannot be created
// are logged and skipped by the reader. Stops early when a read makes no progress (text cut by a
// zero byte, a reader that could not take the text).
bool ImportObjectsFile(const KString& fileName);

}  // namespace KEngine
