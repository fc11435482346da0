// The engine's own natives: logging and maths. Each takes its arguments from the calling script
// object's stack (the last one at frame base - 4), stores a result through the address passed as
// its first argument, and returns the bytes of its arguments for the machine to pop.
#pragma once

#include "engine/foundation/Managed.h"
#include "engine/script/NativeTable.h"

namespace KEngine::Script {

class KThread;

int Native_Nothing(KThread* thread, Managed* owner);
int Native_LogString(KThread* thread, Managed* owner);
int Native_LogInt(KThread* thread, Managed* owner);
int Native_LogFloat(KThread* thread, Managed* owner);
int Native_DegToRad(KThread* thread, Managed* owner);
int Native_RadToDeg(KThread* thread, Managed* owner);
int Native_Sin(KThread* thread, Managed* owner);
int Native_Cos(KThread* thread, Managed* owner);
int Native_Tan(KThread* thread, Managed* owner);
int Native_Asin(KThread* thread, Managed* owner);
int Native_Acos(KThread* thread, Managed* owner);
int Native_Atan2(KThread* thread, Managed* owner);
int Native_Sqrt(KThread* thread, Managed* owner);
int Native_InvSqrt(KThread* thread, Managed* owner);
int Native_RandomInt(KThread* thread, Managed* owner);
int Native_Random(KThread* thread, Managed* owner);
int Native_RandomSigned(KThread* thread, Managed* owner);
int Native_RandomArcsine(KThread* thread, Managed* owner);
int Native_AbsInt(KThread* thread, Managed* owner);
int Native_AbsFloat(KThread* thread, Managed* owner);
int Native_ClampInt(KThread* thread, Managed* owner);
int Native_ClampFloat(KThread* thread, Managed* owner);
int Native_MinInt(KThread* thread, Managed* owner);
int Native_MinFloat(KThread* thread, Managed* owner);
int Native_MaxInt(KThread* thread, Managed* owner);
int Native_MaxFloat(KThread* thread, Managed* owner);
int Native_Floor(KThread* thread, Managed* owner);
int Native_Ceil(KThread* thread, Managed* owner);
int Native_Lerp(KThread* thread, Managed* owner);

// Stores the natives above at their indices (1, 20 to 22, 30 to 54); the table grows to hold
// them. Installing twice stores the same functions again.
void InstallEngineNatives(NativeTable& table);

}  // namespace KEngine::Script
