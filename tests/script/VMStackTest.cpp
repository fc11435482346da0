#include "engine/script/VMStack.h"

#include <gtest/gtest.h>

using namespace KEngine::Script;

namespace {

TEST(VMStackTest, ReservationsNeverStraddleChunks)
{
    VMStack stack;
    stack.Reserve(200);
    stack.Commit(200);
    ScriptAddress first = stack.Address(0);
    ScriptArena::WriteInt(first, 11);
    // 100 more do not fit the 256-byte chunk: a new chunk starts at offset 200.
    stack.Reserve(100);
    stack.Commit(100);
    EXPECT_EQ(stack.ChunkCount(), 2);
    EXPECT_EQ(stack.Total(), 300u);
    ScriptAddress second = stack.Address(200);
    EXPECT_NE(second, first + 200);
    // Small reservations reuse the top chunk's room.
    stack.Reserve(16);
    stack.Commit(16);
    EXPECT_EQ(stack.ChunkCount(), 2);
    EXPECT_EQ(stack.Address(300), second + 100);
    // The first chunk never moved.
    EXPECT_EQ(stack.Address(0), first);
    EXPECT_EQ(ScriptArena::ReadInt(first), 11);
    // A reservation above the chunk size gets a chunk of its own size.
    stack.Reserve(1000);
    stack.Commit(1000);
    EXPECT_EQ(stack.ChunkCount(), 3);
    EXPECT_EQ(stack.Resolve(316 + 996, 4), stack.Address(316) + 996);
}

TEST(VMStackTest, AddressAtChunkEnds)
{
    VMStack stack;
    stack.Reserve(200);
    stack.Commit(200);
    stack.Reserve(100);
    stack.Commit(100);
    ScriptAddress firstChunk = stack.Address(0), secondChunk = stack.Address(200);
    // The end of a lower chunk is the start of the next one; the end of the top chunk is its free
    // space; past the end there is nothing.
    EXPECT_EQ(stack.Address(199), firstChunk + 199);
    EXPECT_EQ(stack.Address(200), secondChunk);
    EXPECT_EQ(stack.Address(300), secondChunk + 100);
    EXPECT_EQ(stack.Address(301), 0u);
    // Resolve refuses a value that would run past its chunk.
    EXPECT_EQ(stack.Resolve(196, 4), firstChunk + 196);
    EXPECT_THROW(stack.Resolve(198, 4), ScriptException);
    EXPECT_THROW(stack.Resolve(-4, 4), ScriptException);
}

TEST(VMStackTest, PopFreesWholeChunksThenTakesFromTheTop)
{
    VMStack stack;
    for (int i = 0; i < 3; ++i) {
        stack.Reserve(200);
        stack.Commit(200);
    }
    EXPECT_EQ(stack.ChunkCount(), 3);
    stack.Pop(250);  // the top chunk and 50 of the one below
    EXPECT_EQ(stack.ChunkCount(), 2);
    EXPECT_EQ(stack.Total(), 350u);
    stack.Pop(150);  // exactly the rest of the second chunk
    EXPECT_EQ(stack.ChunkCount(), 1);
    EXPECT_EQ(stack.Total(), 200u);
    EXPECT_THROW(stack.Pop(201), ScriptException);
    // Emptied, the stack keeps its bottom chunk for the next push.
    ScriptAddress bottom = stack.Address(0);
    stack.Pop(200);
    EXPECT_EQ(stack.ChunkCount(), 1);
    EXPECT_EQ(stack.Total(), 0u);
    stack.Reserve(8);
    stack.Commit(8);
    EXPECT_EQ(stack.Address(0), bottom);
    // Popping several chunks to empty keeps the bottom one as well.
    stack.Reserve(300);
    stack.Commit(300);
    stack.Pop(308);
    EXPECT_EQ(stack.ChunkCount(), 1);
    EXPECT_EQ(stack.Address(0), bottom);
}

TEST(VMStackTest, ReservedBytesAreZeroAndCommitNeedsThem)
{
    VMStack stack;
    stack.Reserve(8);
    stack.Commit(8);
    ScriptArena::WriteInt(stack.Address(4), -1);
    stack.Pop(8);
    stack.Reserve(8);
    EXPECT_EQ(ScriptArena::ReadInt(stack.Resolve(4, 4)), 0);
    EXPECT_THROW(stack.Commit(300), ScriptException);
    EXPECT_THROW(stack.Reserve(VMStack::kMaxReservation + 1), ScriptException);
}

TEST(VMStackTest, ClearFreesEveryChunk)
{
    uint32_t before = ScriptArena::LiveBlocks();
    {
        VMStack stack;
        for (int i = 0; i < 5; ++i) {
            stack.Reserve(300);
            stack.Commit(300);
        }
        stack.Pop(600);
    }
    EXPECT_EQ(ScriptArena::LiveBlocks(), before);
}

}  // namespace
