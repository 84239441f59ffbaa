#include "tests/host/PluginHost.h"

#include <cstdio>
#include <cstdlib>

// Hands the built bundle whatever the fuzzer makes of whole component states, exactly as a host
// restoring its project does: through JUCE's own VST 3 hosting, which gives the bytes to the
// component's IComponent::setState, so that the framework's trailer is read as well as the
// plug-in's chunk. Then it does what a host does next: runs a block and saves the state again.
// One instance serves every input, as one plug-in lives through many restores.

namespace
{
constexpr double kSampleRate = 1000.0; // small loop buffers: 60,000 samples
constexpr int kBlockSize = 64;

struct Session
{
    Session()
    {
        juce::String error;
        host = PluginHost::load (PluginHost::builtBundle(), kSampleRate, kBlockSize, error);

        if (host == nullptr)
        {
            std::fprintf (stderr, "%s\n", error.toRawUTF8());
            std::abort();
        }

        host->prepare (kSampleRate, kBlockSize);
        buffer = host->makeBuffer (kBlockSize);
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::unique_ptr<PluginHost> host;
    juce::AudioBuffer<float> buffer;
};
} // namespace

// The plug-in keeps user settings under HOME, and a restored state may name a preset folder:
// both stay in a folder of the fuzzer's own.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    const auto home = juce::File::createTempFile ("quillmere-fuzz-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Session session;
    auto& host = *session.host;

    host.restoreState (PluginHost::hostStateWith (juce::MemoryBlock (data, size)));
    session.buffer.clear();
    host.process (session.buffer);
    host.saveState();

    // The plug-in's timer frees the loop buffers that restores and blocks retire.
    PluginHost::pumpMessages (1);
    return 0;
}
