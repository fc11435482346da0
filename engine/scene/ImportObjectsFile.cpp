/*
 * Runs an archive over the file until its end, using the file position to tell a skipped object
 * from a stuck reader.
 */
#include "engine/scene/ImportObjectsFile.h"

#include "engine/foundation/KFile.h"
#include "engine/platform/KApplication.h"
#include "engine/scene/KArchive.h"

namespace KEngine {

bool ImportObjectsFile(const KString& fileName)
{
    KFile file(fileName);
    if (!file.OpenRead()) return true;
    KArchive archive;
    archive.OpenRead(&file);
    while (!file.IsEof()) {
        int before = file.Tell();
        KUnknownPtr<KObject> object = archive.ReadObject();
        if (object) {
            // Without an application the object is read all the same and its reference dropped.
            if (KApplication* application = KApplication::Get()) application->OnObjectLoaded(KUnknownPtr<Managed>(object));
        } else if (file.Tell() == before) {
            break;
        }
    }
    archive.Close();
    file.Close();
    return true;
}

}  // namespace KEngine
