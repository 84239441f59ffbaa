#pragma once

#include <array>
#include <utility>

// Which settings the randomiser may change. Written by the editor's randomise overlay and by the
// state loaders, read by the randomiser and the state writer; message thread or the host's
// state thread.
struct RandomizeConfig
{
    bool rndPitch = true;
    bool rndFilter = true;
    bool rndPan = true;
    bool rndReverse = true;
    bool rndStutter = true;
    bool rndSlice = true;
    bool rndAmbient = true;
    bool rndDistortion = true;
    bool rndLoopWindow = true;

    // Each switch under the name the state tree keeps it by, in the tree's order.
    static constexpr std::array<std::pair<const char*, bool RandomizeConfig::*>, 9> switches {
        { { "rndPitch", &RandomizeConfig::rndPitch },
          { "rndFilter", &RandomizeConfig::rndFilter },
          { "rndPan", &RandomizeConfig::rndPan },
          { "rndReverse", &RandomizeConfig::rndReverse },
          { "rndStutter", &RandomizeConfig::rndStutter },
          { "rndSlice", &RandomizeConfig::rndSlice },
          { "rndAmbient", &RandomizeConfig::rndAmbient },
          { "rndDistortion", &RandomizeConfig::rndDistortion },
          { "rndLoopWindow", &RandomizeConfig::rndLoopWindow } }
    };
};
