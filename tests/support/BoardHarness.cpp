/*
 * Runs a board frame by frame and turns the events it queues into lines of text. Each frame
 * updates the board, then advances the services, then empties the event queue into the services'
 * trace, so an event's line follows whatever those two steps added to it. The run helpers repeat
 * that until a condition on the board holds.
 */
#include "tests/support/BoardHarness.h"

#include <cstdio>

#include "engine/foundation/KMemoryStream.h"

namespace KTest {

namespace {

std::string EventLine(const BoardEvent& event)
{
    std::string line = "event";
    char field[64];
    // A value equal to none is left out, so an event with nothing set comes out as the bare word
    // "event", which Frame looks for.
    auto add = [&](const char* name, double value, double none = 0.0) {
        if (value == none) return;
        snprintf(field, sizeof field, " %s=%g", name, value);
        line += field;
    };
    add("score", event.score);
    add("time", double(event.time));
    add("energy", double(event.energy));
    add("goal", double(event.goalProgress));
    for (int kind = 0; kind < 15; ++kind)
        if (event.destroyed[kind]) line += " kind" + std::to_string(kind) + "=" + std::to_string(event.destroyed[kind]);
    add("figure", event.figure);
    if (event.coin) line += " coin=" + std::to_string(event.coinX) + "," + std::to_string(event.coinY);
    add("turn", event.turnEnded);
    add("nomoves", event.noMoves);
    if (event.itemKind) line += " item" + std::to_string(event.itemKind) + "=" + std::to_string(event.itemX) + "," + std::to_string(event.itemY);
    return line;
}

}  // namespace

bool BoardHarness::Load(const std::string& mapBytes)
{
    std::string bytes = mapBytes;
    KEngine::KMemoryStream stream(bytes.data(), int(bytes.size()));
    return field.Load(stream, rules);
}

void BoardHarness::Frame()
{
    field.Update(kFrame);
    services.Advance(kFrame);
    while (!field.events.empty()) {
        const std::string line = EventLine(field.events.front());
        if (line != "event") services.trace.push_back(line);
        field.events.pop_front();
        ++events;
    }
}

int BoardHarness::RunUntil(const std::function<bool(const GameField&)>& done, int cap)
{
    for (int frames = 0; frames < cap; ++frames) {
        if (done(field)) return frames;
        Frame();
    }
    // The last frame may have met the condition, so it is checked once more: with a cap of 3, done
    // after the third frame returns 3, not -1.
    return done(field) ? cap : -1;
}

int BoardHarness::Settle(int cap)
{
    return RunUntil([](const GameField& board) { return board.state == kBoardNormal || board.state == kBoardComplete; }, cap);
}

}  // namespace KTest
