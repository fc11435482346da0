/*
 * Plays a scripted message queue and clock to the engine while recording window calls as text.
 * Tests append to the last group in passes; PeekMessage and FetchMessage consume the first, so one
 * group feeds one run of the message pump. ScopedFakePlatform registers both fakes for the
 * lifetime of a test.
 */
#include "tests/support/FakePlatform.h"

#include "engine/platform/Window.h"

namespace KTest {

using namespace KEngine;

void FakeWindowSystem::Queue(WindowMessageId id, uint64_t wParam, int64_t lParam)
{
    passes.back().push_back({{&windowToken, id, wParam, lParam}, MessageFetch::Message});
}

void FakeWindowSystem::QueueQuit() { passes.back().push_back({{}, MessageFetch::Quit}); }
void FakeWindowSystem::QueueError() { passes.back().push_back({{}, MessageFetch::Error}); }
void FakeWindowSystem::EndPass() { passes.emplace_back(); }

// A false answer ends the pass and also drops the used-up group. The last group stays even when
// empty, so messages queued later still have a group to join.
bool FakeWindowSystem::PeekMessage()
{
    if (passes.empty()) return false;
    if (!passes.front().empty()) return true;
    // This pass's group is used up: the next pass starts with the next group.
    if (passes.size() > 1) passes.pop_front();
    return false;
}

MessageFetch FakeWindowSystem::FetchMessage(WindowMessage& message)
{
    // Fetching never moves on to the next group; only a peek does.
    if (passes.empty() || passes.front().empty()) return MessageFetch::Error;
    Scripted next = passes.front().front();
    passes.front().pop_front();
    message = next.message;
    return next.fetch;
}

WindowHandle FakeWindowSystem::CreateWindow(const char* className, const char* caption, int width, int height)
{
    calls.push_back(std::string("CreateWindow ") + className + " " + caption + " " + std::to_string(width) + "x" +
                    std::to_string(height));
    return &windowToken;
}

void FakeWindowSystem::MoveWindow(WindowHandle, int x, int y)
{
    windowX = x;
    windowY = y;
    calls.push_back("Move " + std::to_string(x) + "," + std::to_string(y));
}

void FakeWindowSystem::ShowWindow(WindowHandle, ShowCommand command)
{
    switch (command) {
    case ShowCommand::Show: calls.push_back("Show"); break;
    case ShowCommand::Restore: calls.push_back("Restore"); break;
    case ShowCommand::MinimiseNoActivate: calls.push_back("Minimise"); break;
    }
}

uint32_t FakeClock::Milliseconds()
{
    if (firstReading) {
        firstReading = false;
        return now;
    }
    // With steps {16, 5} and now at 0, the readings are 0, 16, 21, 26: the first one consumes no
    // step.
    now += steps[nextStep < steps.size() ? nextStep : steps.size() - 1];
    if (nextStep < steps.size()) ++nextStep;
    return now;
}

ScopedFakePlatform::ScopedFakePlatform()
{
    ResetWindowState();
    SetPlatform(&windows, &clock);
}

ScopedFakePlatform::~ScopedFakePlatform()
{
    // This body runs before the member fakes are destroyed, so they are unregistered while still
    // alive.
    SetPlatform(nullptr, nullptr);
    ResetWindowState();
}

}  // namespace KTest
