// The scene's natives: what scripts reach of the scene, installed after the engine's at indices
// 80 to 171. They follow the engine natives' convention: arguments from the calling script
// object's stack (the last at frame base - 4), results through the addresses passed first, the
// argument bytes returned for the machine to pop.
//
// The caller is the script object's owner. A native bound to a kind of caller (an entity, a
// sprite, a particle system, an object with children) does nothing for any other owner, the
// global object's null included: its results are null, 0, false or zeros and its arguments are
// popped all the same. Result addresses and strings are checked before anything changes, so a
// forged one raises the script exception and leaves the scene as it was.
#pragma once

#include "engine/foundation/Managed.h"
#include "engine/script/NativeTable.h"

namespace KEngine {

namespace Script {
class KThread;
}

int Native_GetTagPosition(Script::KThread* thread, Managed* owner);
int Native_FindChild(Script::KThread* thread, Managed* owner);
int Native_FindEntity(Script::KThread* thread, Managed* owner);
int Native_Resume(Script::KThread* thread, Managed* owner);
int Native_Pause(Script::KThread* thread, Managed* owner);
int Native_Destroy(Script::KThread* thread, Managed* owner);
int Native_Spawn(Script::KThread* thread, Managed* owner);
int Native_SpawnPrefab(Script::KThread* thread, Managed* owner);
int Native_SetOverrideColor(Script::KThread* thread, Managed* owner);
int Native_ClearOverrideColor(Script::KThread* thread, Managed* owner);
int Native_PlayAnim(Script::KThread* thread, Managed* owner);
int Native_PlayAnimLooped(Script::KThread* thread, Managed* owner);
int Native_SetAnimTime(Script::KThread* thread, Managed* owner);
int Native_GetAnimTime(Script::KThread* thread, Managed* owner);
int Native_SetAnimSpeed(Script::KThread* thread, Managed* owner);
int Native_GetAnimProgress(Script::KThread* thread, Managed* owner);
int Native_GetAnimFrameCount(Script::KThread* thread, Managed* owner);
int Native_GetAnimFrameRate(Script::KThread* thread, Managed* owner);
int Native_ProbeDown(Script::KThread* thread, Managed* owner);
int Native_AddDynamicSegment(Script::KThread* thread, Managed* owner);
int Native_SetDynamicSegment(Script::KThread* thread, Managed* owner);
int Native_DisableDynamicSegment(Script::KThread* thread, Managed* owner);
int Native_TestWalls(Script::KThread* thread, Managed* owner);
int Native_PreloadSound(Script::KThread* thread, Managed* owner);
int Native_PlaySound(Script::KThread* thread, Managed* owner);
int Native_PlaySoundLooped(Script::KThread* thread, Managed* owner);
int Native_StopLoopedSounds(Script::KThread* thread, Managed* owner);
int Native_PlaySoundVolume(Script::KThread* thread, Managed* owner);
int Native_PlaySoundVolumeLooped(Script::KThread* thread, Managed* owner);
int Native_DuckMusic(Script::KThread* thread, Managed* owner);
int Native_GetSoundLength(Script::KThread* thread, Managed* owner);
int Native_StartEmitting(Script::KThread* thread, Managed* owner);
int Native_StopEmitting(Script::KThread* thread, Managed* owner);

// Stores the natives above at their indices (124, "Nothing", is the engine's); every other index
// keeps what it holds. Installing twice stores the same functions again.
void InstallSceneNatives(Script::NativeTable& table);

}  // namespace KEngine
