/*
 * Keeps one status code for the whole program; SetStatus overwrites it.
 */
#include "engine/foundation/Status.h"

namespace KEngine {

namespace {
int g_status = kStatusSuccess;
}

int GetStatus() { return g_status; }
void SetStatus(int code) { g_status = code; }

}  // namespace KEngine
