// The game widgets' tests: the particle program with "ClassProfile" beside it and the
// "fxMagicCursor" prefab, the recording device that knows the widgets' images, the fake audio
// library behind the sound table, and a baked face in the "Help" and "Interface" slots.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/resources/KFont.h"
#include "tests/scene/ParticleFixture.h"
#include "tests/support/FakeAudioSystem.h"

namespace KTest {

class UiFixture : public ParticleFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // The sounds started since the last call, by their names in the sound table.
    std::vector<std::string> Sounds();
    // The recorded lines of one operation since the recording was cleared, then cleared.
    std::vector<std::string> Take(const std::string& operation);
    // A profile made current, full screen or not.
    void UseProfile(bool fullscreen);

    float Width(const char16_t* text, const KEngine::TextStyle& style) const;

    FakeAudioSystem* audio = nullptr;
    std::unique_ptr<KEngine::KFont> font;
};

}  // namespace KTest
