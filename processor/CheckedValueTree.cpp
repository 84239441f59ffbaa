/*
 * Checks the bytes of a serialized value tree before the framework reads them. A cursor walks the
 * same layout the framework's reader takes: a type name, a counted list of named properties each
 * followed by a size-prefixed variant, then a counted list of child trees. It refuses anything
 * that runs past the end, has invalid UTF-8 or a wrong size, or nests deeper than kMaxDepth. read
 * starts at the stream's position and hands the framework a stream holding only the checked bytes;
 * on failure it returns no value and leaves the stream where it was.
 */
#include "processor/CheckedValueTree.h"

#include <cstring>

namespace
{
// The framework's variant stream markers.
enum Marker
{
    intMarker = 1,
    boolTrueMarker = 2,
    boolFalseMarker = 3,
    doubleMarker = 4,
    stringMarker = 5,
    int64Marker = 6,
    arrayMarker = 7,
    binaryMarker = 8,
    undefinedMarker = 9
};

// The size field of each fixed-size variant: its marker byte and its value.
constexpr int kIntSize = 1 + 4;
// The size read from the stream counts the marker byte too, so a valid int has size 5, its marker
// is read and 4 bytes are skipped; a 64-bit int or a double has size 9.
constexpr int kWideSize = 1 + 8;
constexpr int kMarkerOnlySize = 1;

// A cursor over the bytes that mirrors what the framework's reader consumes, refusing whatever
// that reader would misread or read without bound.
class TreeBytes
{
public:
    TreeBytes (const juce::uint8* bytes, size_t size, size_t start) : data (bytes), end (size), position (start) {}

    size_t getPosition() const noexcept { return position; }

    // A text up to its 0 byte.
    bool readText (bool& isEmpty)
    {
        // The search stops at the end of the data, so a text without a 0 byte is refused instead
        // of read past the buffer; at the very end the search length is 0 and the result is null.
        const auto* terminator = static_cast<const juce::uint8*> (std::memchr (data + position, 0, end - position));

        if (terminator == nullptr)
            return false;

        const auto length = (size_t) (terminator - (data + position));

        if (! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data + position), (int) length))
            return false;

        isEmpty = length == 0;
        position += length + 1;
        return true;
    }

    // The framework's compressed int, here always a size or a count: a sign, more than four
    // bytes or a magnitude past the int range is refused (the framework would negate or wrap it).
    bool readCount (int& count)
    {
        if (position >= end)
            return false;

        const auto sizeByte = data[position++];
        // For example, size byte 0x02 then bytes 0x10 0x01 give magnitude 0x0110, which is 272;
        // size byte 0x82 has its sign bit set and is refused.
        const auto numBytes = (size_t) (sizeByte & 0x7f);

        if ((sizeByte & 0x80) != 0 || numBytes > 4 || numBytes > end - position)
            return false;

        juce::uint32 magnitude = 0;

        for (size_t i = 0; i < numBytes; ++i)
            magnitude |= (juce::uint32) data[position + i] << (8 * i);

        position += numBytes;

        if (magnitude > (juce::uint32) std::numeric_limits<int>::max())
            return false;

        count = (int) magnitude;
        return true;
    }

    bool skip (size_t numBytes)
    {
        // Comparing against the bytes left, rather than adding to position, keeps a huge size from
        // overflowing the sum; position never passes end.
        if (numBytes > end - position)
            return false;

        position += numBytes;
        return true;
    }

    bool readByte (juce::uint8& byte)
    {
        if (position >= end)
            return false;

        byte = data[position++];
        return true;
    }

    bool tree (int depth)
    {
        bool typeIsEmpty = true;
        // The depth is checked before anything is read, and an empty type name is refused.
        return depth <= CheckedValueTree::kMaxDepth && readText (typeIsEmpty) && ! typeIsEmpty && propertiesAndChildren (depth);
    }

private:
    bool propertiesAndChildren (int depth)
    {
        auto numProperties = 0;

        if (! readCount (numProperties))
            return false;

        for (int i = 0; i < numProperties; ++i)
        {
            // The framework reads no value after an empty name, and the bytes would go astray.
            bool nameIsEmpty = true;

            if (! readText (nameIsEmpty) || nameIsEmpty || ! variant (depth + 1))
                return false;
        }

        auto numChildren = 0;

        if (! readCount (numChildren))
            return false;

        for (int i = 0; i < numChildren; ++i)
            if (! tree (depth + 1))
                return false;

        return true;
    }

    bool variant (int depth)
    {
        auto numBytes = 0;

        // Variants carry the depth too, so arrays nested in arrays stop at the same bound as child
        // trees.
        if (depth > CheckedValueTree::kMaxDepth || ! readCount (numBytes))
            return false;

        if (numBytes == 0)
            return true; // a void value

        juce::uint8 marker = 0;

        if (! readByte (marker))
            return false;

        // numBytes is at least 1 here, so this cannot wrap below zero.
        const auto contentBytes = (size_t) numBytes - 1;

        switch (marker)
        {
            case intMarker:        return numBytes == kIntSize && skip (contentBytes);
            case int64Marker:
            case doubleMarker:     return numBytes == kWideSize && skip (contentBytes);
            case boolTrueMarker:
            case boolFalseMarker:
            case undefinedMarker:  return numBytes == kMarkerOnlySize;
            case binaryMarker:     return skip (contentBytes);
            case stringMarker:     return text (contentBytes);
            case arrayMarker:      return array (contentBytes, depth);
            default:               return false;
        }
    }

    bool text (size_t numBytes)
    {
        if (numBytes > end - position)
            return false;

        const auto* start = reinterpret_cast<const char*> (data + position);
        position += numBytes;
        return juce::CharPointer_UTF8::isValidString (start, (int) numBytes);
    }

    bool array (size_t numBytes, int depth)
    {
        // The sum is used only after the check below has shown it is within the data. Each element
        // must start before arrayEnd, and the elements together must end exactly there.
        const auto arrayEnd = position + numBytes;
        auto numElements = 0;

        if (numBytes > end - position || ! readCount (numElements))
            return false;

        for (int i = 0; i < numElements; ++i)
            if (position >= arrayEnd || ! variant (depth + 1))
                return false;

        return position == arrayEnd;
    }

    const juce::uint8* data;
    size_t end;
    size_t position;
};
} // namespace

std::optional<juce::ValueTree> CheckedValueTree::read (juce::MemoryInputStream& stream)
{
    const auto* data = static_cast<const juce::uint8*> (stream.getData());
    const auto size = stream.getDataSize();
    const auto start = (size_t) stream.getPosition();

    if (start >= size)
        return std::nullopt;

    // A lone 0 byte is an empty type name; the framework reads it as an invalid tree, so it is
    // returned as an empty tree and the stream moves past that one byte.
    if (data[start] == 0)
    {
        stream.setPosition ((juce::int64) start + 1);
        return juce::ValueTree();
    }

    TreeBytes bytes (data, size, start);

    if (! bytes.tree (0))
        return std::nullopt;

    // The framework reads only the checked bytes, and the caller's stream moves to just after
    // them.
    juce::MemoryInputStream checked (data + start, bytes.getPosition() - start, false);
    stream.setPosition ((juce::int64) bytes.getPosition());
    return juce::ValueTree::readFromStream (checked);
}
