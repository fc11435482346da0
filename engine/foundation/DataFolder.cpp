/*
 * Picks the save folder from environment variables, creates it and keeps the answer for the rest
 * of the run. The search reports failure as an empty string, which GetDataFolder turns into the
 * current folder.
 */
#include "engine/foundation/DataFolder.h"

#include <cstdlib>
#include <string>

#include "engine/foundation/SystemPath.h"

namespace KEngine {

namespace {

constexpr const char* kCompanyFolder = "KarvexGames";
constexpr const char* kGameFolder = "Brindel";

// Creates every missing folder along the path.
bool MakeFolders(const std::string& folder)
{
    // Starting at 1 skips the root slash: "/a/b/" makes "/a", "/a/b" and then "/a/b/". Results on
    // the way are ignored; only the last one decides.
    for (size_t cut = folder.find('/', 1); cut != std::string::npos; cut = folder.find('/', cut + 1))
        MakeSystemFolder(folder.substr(0, cut));
    return MakeSystemFolder(folder);
}

std::string WithSeparator(std::string folder)
{
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string FindSaveFolder()
{
    if (const char* own = getenv("KARVEX_SAVE_DIR"); own && *own) {
        std::string folder = WithSeparator(own);
        return MakeFolders(folder) ? folder : std::string();
    }
    std::string base;
    // Only an absolute XDG_DATA_HOME counts; a relative one is passed over in favour of HOME.
    if (const char* data = getenv("XDG_DATA_HOME"); data && *data == '/') base = data;
    else if (const char* home = getenv("HOME"); home && *home) base = std::string(home) + "/.local/share";
    else return std::string();
    base = WithSeparator(base);
    if (!MakeFolders(base)) return std::string();
    std::string company = base + kCompanyFolder + "/";
    if (!MakeSystemFolder(company)) return std::string();
    std::string game = company + kGameFolder + "/";
    return MakeSystemFolder(game) ? game : std::string();
}

}  // namespace

const KString& GetDataFolder()
{
    static KString folder = [] {
        std::string found = FindSaveFolder();
        return KString(found.empty() ? "./" : found.c_str());
    }();
    return folder;
}

}  // namespace KEngine
