#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

// Earlier versions kept every setting in one XML document: the parameter state "Parameters" with
// extra children for the modulation table ("MODULATION_MATRIX"), the drawn LFO tables
// ("LFO_TABLES"), the snapshot slots ("SNAPSHOTS") and, in a host chunk only, the randomiser
// switches ("RND_CONFIG") and the preset folder (the root's "presetFolder"). Nothing writes it any
// more; a host chunk in the framework's XML chunk form and the older preset files still carry it,
// and the processor applies it with applyLegacyDocument (LegacyDocument.cpp).

// Where a document comes from: a host chunk must have "Parameters" as its root and may set the
// randomiser switches and the preset folder; a preset file may have any root and sets neither.
enum class LegacyDocumentSource
{
    hostChunk,
    presetFile
};

namespace LegacyDocument
{
constexpr const char* kParametersTag = "Parameters";

// Every list of the document is a table of at most 64 points or steps; pieces past the 64th are
// not read, so that no attribute makes a list longer than what uses it.
constexpr int kMaxListEntries = 64;

// Elements nested deeper than this are refused before the framework's recursive parser sees them;
// a document nests five levels.
constexpr int kMaxDepth = 24;

// A list attribute: the text cut at every "," (empty pieces kept, an empty text gives no list),
// each piece read as a number with leading white space skipped and text that is no number giving
// 0. Floats as the framework's getFloatValue reads them, so a piece may be infinite or NaN for the
// caller to refuse; ints as its getIntValue reads them, except that a number beyond the int range
// gives the nearest int instead of a wrapped one.
std::vector<float> parseFloatList (const juce::String& text);
std::vector<std::int32_t> parseIntList (const juce::String& text);

// One int attribute as parseIntList reads a piece; 0 when missing.
int intAttribute (const juce::XmlElement& element, const char* name);

// The document of document text that nobody vouches for; null when it does not parse, or when
// it declares a document type (whose entities the framework would expand without bound) or nests
// deeper than kMaxDepth.
std::unique_ptr<juce::XmlElement> parse (const juce::String& text);

// The document of a host chunk in the framework's XML chunk form: "VC2!", a little-endian int32
// text length that must be positive, then that much UTF-8 text or as much as the chunk holds.
// Null when the chunk is not in that form or its text is not valid UTF-8 or does not parse.
std::unique_ptr<juce::XmlElement> readChunk (const void* data, size_t size);
} // namespace LegacyDocument
