/*
 * Turns the hooks and input that a test screen receives into lines of text in a shared log, and
 * clears the desktop's global state after a test. A test calls TakeLog to compare the lines so
 * far, which leaves the log empty for its next step.
 */
#include "tests/game/ui/DesktopFixture.h"

#include "engine/resources/KFont.h"
#include "game/ui/CurrentTip.h"

namespace KTest {

void LoggingScreen::Note(const std::string& call)
{
    log.push_back(name + " " + call);
    if (call == "OnDestroy" && afterDestroy) afterDestroy();
}

void LoggingScreen::Update(float dt)
{
    if (logUpdates) Note("Update");
    Screen::Update(dt);
}

void LoggingScreen::OnMouseDown(int button) { Note("OnMouseDown " + std::to_string(button)); }

void LoggingScreen::OnKey(const KEngine::KeyEvent& event)
{
    Note("OnKey " + std::to_string(event.key) + " " + std::to_string(event.state));
}

void LoggingScreen::OnChar(char16_t unit) { Note("OnChar " + std::to_string(int(unit))); }

void LoggingScreen::OnCommand(int32_t id, int32_t argument)
{
    Note("OnCommand " + std::to_string(id) + " " + std::to_string(argument));
}

// The loop ends only because Close changes what Newest() returns. The screen list, current tip and
// fonts outlive the fixture, so they are reset here or they would reach the next test.
void DesktopFixture::TearDown()
{
    while (Screen* newest = ScreenList::Newest()) newest->Close();
    ScreenList::Reset();
    CurrentTip() = CurrentTipState{};
    KEngine::KFont::DeleteAllFonts();
    UiFixture::TearDown();
}

void DesktopFixture::WriteFontList(const std::string& xml, const std::string& face)
{
    temp.Write("Data/Fonts.xml", xml);
    const std::string baked = std::string(KARVEX_SOURCE_DIR) + "/tests/resources/fonts/GoldenSans";
    for (const char* extension : {".tga", ".map"})
        temp.Write("Data/Gfx/Ui/Fonts/" + face + extension, TempDir::Read(baked + extension));
}

std::vector<std::string> DesktopFixture::TakeLog()
{
    std::vector<std::string> taken;
    taken.swap(log);
    return taken;
}

}  // namespace KTest
