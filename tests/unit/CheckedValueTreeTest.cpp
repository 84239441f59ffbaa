/*
 * Tests CheckedValueTree::read, which reads a tree from a stream of the framework's tree bytes and
 * gives an empty optional when it refuses them. Trees from the framework's own writer must read
 * back equal, with the stream left just after them. TreeBytes hand-builds bytes in the writer's
 * layout for shapes the writer never makes: huge, negative or oversized counts, empty names, sizes
 * that disagree, text that is not UTF-8 and deep nesting. Truncations and random byte changes
 * check that the reader refuses what is cut short and never reads past its input.
 */
#include "processor/CheckedValueTree.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Covers string, int, 64-bit, double and bool properties, a nested array, a binary block, a void
// value, and children two levels deep, so each kind of value goes through the reader.
juce::ValueTree sampleTree()
{
    juce::ValueTree root ("Root", { { "name", juce::String::fromUTF8 ("\xc3\xbcn\xc3\xaf" "code") }, { "count", 3 }, { "wide", (juce::int64) 1 << 40 },
                                    { "ratio", 0.25 }, { "on", true }, { "off", false } });
    juce::Array<juce::var> nested { 1, 2.5, "three", juce::Array<juce::var> { 4, 5 } };
    juce::ValueTree child ("Child", { { "list", nested }, { "blob", juce::var (juce::MemoryBlock ("abc", 3)) } });
    child.appendChild (juce::ValueTree ("Leaf", { { "empty", juce::var() } }), nullptr);
    root.appendChild (child, nullptr);
    root.appendChild (juce::ValueTree ("Second"), nullptr);
    return root;
}

juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    return stream.getMemoryBlock();
}

std::optional<juce::ValueTree> readBytes (const juce::MemoryBlock& bytes)
{
    // The stream reads the block's bytes where they lie instead of keeping its own copy.
    juce::MemoryInputStream stream (bytes, false);
    return CheckedValueTree::read (stream);
}

// Bytes written the way the framework's writer lays a tree out, for trees it would never write.
struct TreeBytes
{
    TreeBytes& text (const char* value) { stream.writeString (value); return *this; }
    // Written in the framework's compact integer form, the same one its writer uses for counts and
    // sizes.
    TreeBytes& count (int value) { stream.writeCompressedInt (value); return *this; }
    TreeBytes& raw (std::initializer_list<int> bytes)
    {
        for (const auto byte : bytes)
            stream.writeByte ((char) byte);
        return *this;
    }

    juce::MemoryBlock block() const { return stream.getMemoryBlock(); }

    juce::MemoryOutputStream stream;
};

// Each level is type "T" with no properties and one child, except the last, which has none, so the
// trees form one chain; depth 3 gives three trees, each inside the one before.
juce::MemoryBlock nestedTrees (int depth)
{
    TreeBytes bytes;

    for (int level = 0; level < depth; ++level)
        bytes.text ("T").count (0).count (level + 1 < depth ? 1 : 0);

    return bytes.block();
}
} // namespace

TEST (CheckedValueTree, ReadsWhatTheFrameworkWritesAndStopsRightAfterIt)
{
    auto bytes = bytesOf (sampleTree());
    const auto treeSize = bytes.getSize();
    // The appended bytes must stay unread: the stream has to stop exactly at treeSize.
    bytes.append ("tail", 4);

    juce::MemoryInputStream stream (bytes, false);
    const auto tree = CheckedValueTree::read (stream);

    ASSERT_TRUE (tree.has_value());
    EXPECT_TRUE (tree->isEquivalentTo (sampleTree()));
    EXPECT_EQ (stream.getPosition(), (juce::int64) treeSize);
}

TEST (CheckedValueTree, TheFormOfAnInvalidTreeReadsAsInvalidFromItsFirstByte)
{
    // A default-constructed tree is invalid, and the writer still writes a form for it.
    const auto bytes = bytesOf (juce::ValueTree());
    juce::MemoryInputStream stream (bytes, false);
    const auto tree = CheckedValueTree::read (stream);

    ASSERT_TRUE (tree.has_value());
    EXPECT_FALSE (tree->isValid());
    EXPECT_EQ (stream.getPosition(), 1) << "where the framework's reader stops";
}

TEST (CheckedValueTree, EveryTruncationIsRefused)
{
    const auto bytes = bytesOf (sampleTree());

    // Every prefix, from no bytes to one byte short of the whole, must be refused.
    for (size_t size = 0; size < bytes.getSize(); ++size)
        EXPECT_FALSE (readBytes ({ bytes.getData(), size }).has_value()) << "cut to " << size << " bytes";
}

// Counts the framework's reader would trust: it reserves room for the children a count claims and
// loops over the elements one claims, whatever the bytes hold.
TEST (CheckedValueTree, RefusesBytesTheFrameworkWouldMisreadOrReadWithoutBound)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };

    // Each case holds a single fault in otherwise well-formed bytes, so its refusal can come only
    // from that fault.
    const Case cases[] = {
        { "two billion children", TreeBytes().text ("T").count (0).count (0x7fffffff).block() },
        { "an array of two billion elements", TreeBytes().text ("T").count (1).text ("p").count (6).raw ({ 7 }).count (0x7fffffff).block() },
        { "a binary value longer than the bytes", TreeBytes().text ("T").count (1).text ("p").count (0x7fffffff).raw ({ 8, 1, 2 }).count (0).block() },
        { "a negative property count", TreeBytes().text ("T").count (-1).count (0).block() },
        { "a count of five bytes", TreeBytes().text ("T").raw ({ 5, 1, 0, 0, 0, 0 }).count (0).block() },
        { "an empty property name", TreeBytes().text ("T").count (1).text ("").count (1).raw ({ 2 }).count (0).block() },
        { "an empty child type", TreeBytes().text ("T").count (0).count (1).text ("").count (0).count (0).block() },
        { "an int whose size says three bytes", TreeBytes().text ("T").count (1).text ("p").count (3).raw ({ 1, 0, 0 }).count (0).block() },
        { "an unknown marker", TreeBytes().text ("T").count (1).text ("p").count (2).raw ({ 42, 0 }).count (0).block() },
        { "an array whose size disagrees", TreeBytes().text ("T").count (1).text ("p").count (9).raw ({ 7 }).count (1).count (1).raw ({ 2 }).count (0).block() },
        { "a type that is not UTF-8", TreeBytes().raw ({ 0xc3, 0x28, 0 }).count (0).count (0).block() },
        { "a string value that is not UTF-8", TreeBytes().text ("T").count (1).text ("p").count (3).raw ({ 5, 0xff, 0 }).count (0).block() },
        { "trees nested too deep", nestedTrees (CheckedValueTree::kMaxDepth + 2) },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (readBytes (c.bytes).has_value()) << c.name;

    // A chain of kMaxDepth + 1 trees reads while kMaxDepth + 2 is refused, which pins the limit at
    // exactly one level.
    EXPECT_TRUE (readBytes (nestedTrees (CheckedValueTree::kMaxDepth + 1)).has_value()) << "as deep as allowed";
}

TEST (CheckedValueTree, NoiseNeverReadsPastItsBytes)
{
    // A fixed seed makes every run change the same bytes, so a failure can be repeated.
    juce::Random random (11);

    for (int trial = 0; trial < 2000; ++trial)
    {
        auto bytes = bytesOf (sampleTree());
        auto* data = static_cast<juce::uint8*> (bytes.getData());

        // From one to four bytes of a fresh copy are set to random values at random positions.
        for (int flips = 1 + random.nextInt (4); --flips >= 0;)
            data[random.nextInt ((int) bytes.getSize())] = (juce::uint8) random.nextInt (256);

        juce::MemoryInputStream stream (bytes, false);

        // Changed bytes may still form a tree or be refused; only a tree that reads is checked for
        // having stopped inside the block.
        if (CheckedValueTree::read (stream).has_value())
        {
            EXPECT_LE (stream.getPosition(), (juce::int64) bytes.getSize()) << trial;
        }
    }
}
