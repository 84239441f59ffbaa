#include "tests/host/PluginHost.h"

#include <cmath>
#include <iostream>

// Writes the host state fuzzer's seed corpus into the folder given as the first argument: whole
// component states as the built bundle hands them to a host, the framework's trailer included.
// The bundle's own states (a fresh instance, and one with a recorded loop), and each plug-in chunk
// in the folder given as the second argument (the chunks of every form that the unit tests save)
// followed by the trailer the bundle writes.

namespace
{
constexpr double kSampleRate = 1000.0; // the fuzzer's session rate
constexpr int kBlockSize = 64;
constexpr int kTrailerMagicBytes = 15; // "JUCEPrivateData"

// The framework's trailer at the end of a component state: eight zero bytes, its tree, the tree's
// size as an int64 and the magic.
juce::MemoryBlock trailerOf (const juce::MemoryBlock& componentState)
{
    const auto size = componentState.getSize();
    juce::int64 treeSize = 0;
    componentState.copyTo (&treeSize, (int) (size - kTrailerMagicBytes - 8), sizeof (treeSize));
    const auto trailerSize = (size_t) treeSize + kTrailerMagicBytes + 16;
    return { static_cast<const char*> (componentState.getData()) + size - trailerSize, trailerSize };
}

void recordLoop (PluginHost& host)
{
    auto block = host.makeBuffer (kBlockSize);
    host.setParameter ("TRIG_1", 1.0f);

    for (int b = 0; b < 8; ++b)
    {
        for (int i = 0; i < kBlockSize; ++i)
            block.setSample (0, i, 0.5f * std::sin (0.3f * (float) (b * kBlockSize + i)));

        host.process (block);
    }

    host.setParameter ("TRIG_1", 0.0f);
    host.process (block);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: " << argv[0] << " <seed folder> [plug-in chunk folder]\n";
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File seeds (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    seeds.createDirectory();

    juce::String error;
    auto host = PluginHost::load (PluginHost::builtBundle(), kSampleRate, kBlockSize, error);

    if (host == nullptr)
    {
        std::cerr << error << "\n";
        return 1;
    }

    host->prepare (kSampleRate, kBlockSize);
    const auto componentStateOf = [&host]
    {
        juce::MemoryBlock component;
        const auto state = host->saveState();

        if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
            if (auto* element = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (element->getAllSubText());

        return component;
    };

    const auto fresh = componentStateOf();
    seeds.getChildFile ("fresh-instance").replaceWithData (fresh.getData(), fresh.getSize());
    recordLoop (*host);
    const auto withLoop = componentStateOf();
    seeds.getChildFile ("recorded-loop").replaceWithData (withLoop.getData(), withLoop.getSize());

    const auto trailer = trailerOf (fresh);
    auto written = 2;

    if (argc > 2)
    {
        for (const auto& chunkFile : juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]).findChildFiles (juce::File::findFiles, false))
        {
            juce::MemoryBlock seed;
            chunkFile.loadFileAsData (seed);
            seed.append (trailer.getData(), trailer.getSize());
            seeds.getChildFile (chunkFile.getFileName() + "-with-trailer").replaceWithData (seed.getData(), seed.getSize());
            ++written;
        }
    }

    std::cout << written << " seeds in " << seeds.getFullPathName() << "\n";
    return 0;
}
