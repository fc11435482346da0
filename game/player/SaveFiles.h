// The player's two save files in the save folder: "Config.cfg", the profiles' options as object
// text (one "ClassProfile" object each, indented, CR LF), and "Game.bin" (GameFile.h). Both are
// composed in memory and written crash-safely, "Config.cfg" first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/player/GameFile.h"

// Start-up: both files, then the current profile. False, logged, when "ClassProfile" is missing,
// is not built by the profile factory, or lacks one of its nine option variables; nothing is
// loaded then.
bool LoadProfiles();

// Replaces the profile list with the "ClassProfile" objects of "Config.cfg"; nothing else in the
// text is created. A name the one-byte length of "Game.bin" cannot hold drops its profile.
void LoadConfigFile();
// Fills the listed profiles from "Game.bin" and replaces both records tables; false, with nothing
// changed, when there is no whole file (GameFile.h says what happens to a damaged one).
bool LoadGameFile();

bool SaveConfigFile();
bool SaveGameFile();

// The halves of the loaders and savers that do not touch the disk.
void ParseConfigText(const uint8_t* bytes, size_t size);
std::vector<uint8_t> ComposeConfigText();
// Fills the listed profiles from a whole file and takes its records tables.
void ApplyGameFile(const GameFileContents& contents);
GameFileContents CollectGameFile();
