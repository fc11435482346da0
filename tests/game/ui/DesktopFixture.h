// The game desktop's tests: a desktop over the fake platform, screens that log their hooks and
// the input they receive into one shared log, and "Data\Fonts.xml" with the baked face.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "game/ui/GameDesktop.h"
#include "game/ui/Screen.h"
#include "tests/game/ui/UiFixture.h"
#include "tests/support/FakePlatform.h"

namespace KTest {

class LoggingScreen : public Screen {
public:
    LoggingScreen(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}

    void OnShow() override { Note("OnShow"); }
    void OnHide() override { Note("OnHide"); }
    void OnCreate() override { Note("OnCreate"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void Update(float dt) override;
    void OnMouseDown(int button) override;
    void OnKey(const KEngine::KeyEvent& event) override;
    void OnChar(char16_t unit) override;
    void OnCommand(int32_t id, int32_t argument) override;

    // Runs after the hook of that name has been logged.
    std::function<void()> afterDestroy;
    bool logUpdates = false;

private:
    void Note(const std::string& call);

    std::vector<std::string>& log;
    std::string name;
};

class DesktopFixture : public UiFixture {
protected:
    void TearDown() override;

    // "Data\Fonts.xml" with the text given, and the baked face as "Data\Gfx\Ui\Fonts\<face>".
    void WriteFontList(const std::string& xml, const std::string& face = "GoldenSans");
    std::vector<std::string> TakeLog();

    ScopedFakePlatform platform;
    GameDesktop desktop;
    std::vector<std::string> log;
};

}  // namespace KTest
