#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

// Reads a value tree in the framework's stream form from bytes that nobody vouches for (a host
// chunk, a preset file). The framework's reader trusts the counts it meets: it reserves room for
// as many children as a count claims, loops over as many array elements as one claims, and
// recurses as deep as the bytes nest. So the bytes are walked first, and the framework reads them
// only when every count is backed by the bytes that follow, every size agrees with its content,
// every text is valid UTF-8 and the nesting stays within kMaxDepth.
namespace CheckedValueTree
{
// Trees and arrays nested deeper than this are refused; the state tree nests five levels.
constexpr int kMaxDepth = 24;

// Reads one tree from the stream's position. nullopt when the bytes do not hold one (the stream
// position is then unspecified). Otherwise the tree, with the stream just past it; the tree is
// invalid when the bytes hold the framework's form of an invalid tree, of which the framework's
// reader takes the first byte only, and so does this one.
std::optional<juce::ValueTree> read (juce::MemoryInputStream& stream);
} // namespace CheckedValueTree
