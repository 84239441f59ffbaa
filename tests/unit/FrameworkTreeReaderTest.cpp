#include "tests/support/AllocationCounter.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

// The framework's own tree reader (it reads the trailer a host hands back with every state) on
// counts a damaged state makes huge: it must stop where the data ends, not read on past it two
// billion times or reserve room for what is not there.

namespace
{
constexpr int kHugeCount = 0x7fffffff;
// Fewer than two billion: the framework's reservation for that many wraps around and reserves
// nothing.
constexpr int kManyChildren = 100'000'000;
constexpr int kReadsPastTheEndAllowed = 1000;
constexpr std::size_t kMostBytesAllowed = 1 << 20;

// Fails the read at once when the reader keeps reading past the end, where it would otherwise
// go on for minutes.
class EndWatchingStream : public juce::MemoryInputStream
{
public:
    explicit EndWatchingStream (const juce::MemoryBlock& bytes) : juce::MemoryInputStream (bytes, true) {}

    int read (void* destination, int bytes) override
    {
        if (isExhausted() && ++readsPastTheEnd > kReadsPastTheEndAllowed)
            throw std::runtime_error ("the reader goes on past the end of its data");

        return juce::MemoryInputStream::read (destination, bytes);
    }

    int readsPastTheEnd = 0;
};

juce::MemoryBlock treeBytes (std::function<void (juce::MemoryOutputStream&)> body)
{
    juce::MemoryOutputStream stream;
    stream.writeString ("Root");
    body (stream);
    return stream.getMemoryBlock();
}

// A variant as the framework writes one: its size, its marker, then what the marker says.
void writeVariantHead (juce::MemoryOutputStream& stream, int size, int marker)
{
    stream.writeCompressedInt (size);
    stream.writeByte ((char) marker);
}

constexpr int kArrayMarker = 7;
constexpr int kBinaryMarker = 8;

// A binary property claiming two billion bytes, of which four follow.
juce::MemoryBlock cutShortBinary()
{
    return treeBytes ([] (auto& s)
    {
        s.writeCompressedInt (1);
        s.writeString ("blob");
        writeVariantHead (s, kHugeCount, kBinaryMarker);
        s.writeInt (0x01020304);
    });
}
} // namespace

TEST (FrameworkTreeReader, DamagedCountsEndWithTheData)
{
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "two billion properties", treeBytes ([] (auto& s) { s.writeCompressedInt (kHugeCount); }) },
        { "a hundred million children", treeBytes ([] (auto& s) { s.writeCompressedInt (0); s.writeCompressedInt (kManyChildren); }) },
        { "an array of two billion elements", treeBytes ([] (auto& s)
          {
              s.writeCompressedInt (1);
              s.writeString ("list");
              writeVariantHead (s, 6, kArrayMarker);
              s.writeCompressedInt (kHugeCount);
          }) },
        { "two billion bytes of binary, four there", cutShortBinary() },
    };

    for (const auto& [name, bytes] : cases)
    {
        EndWatchingStream stream (bytes);
        ScopedAllocationCount count;
        juce::ValueTree tree;

        try
        {
            tree = juce::ValueTree::readFromStream (stream);
        }
        catch (const std::runtime_error& error)
        {
            ADD_FAILURE() << name << ": " << error.what();
            continue;
        }

        EXPECT_EQ (tree.getType().toString(), "Root") << name;

        if (ScopedAllocationCount::countsMalloc())
        {
            EXPECT_LT (count.bytesAllocated(), kMostBytesAllowed) << name;
        }
    }
}

// What the damaged binary holds is kept, as far as it goes.
TEST (FrameworkTreeReader, ABinaryCutShortKeepsTheBytesThatAreThere)
{
    EndWatchingStream stream (cutShortBinary());
    const auto tree = juce::ValueTree::readFromStream (stream);
    const auto* blob = tree["blob"].getBinaryData();

    ASSERT_NE (blob, nullptr);
    EXPECT_EQ (blob->getSize(), 4u);
    EXPECT_EQ (blob->toBase64Encoding(), juce::MemoryBlock ("\x04\x03\x02\x01", 4).toBase64Encoding());
}
