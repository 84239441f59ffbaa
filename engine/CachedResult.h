#pragma once

#include <tuple>

// A value that the audio thread works out from a few inputs in every block, worked out again only
// when an input differs from the last time: a transcendental function of settings that stand
// still for many blocks then costs a comparison. A NaN input never compares equal, so it is worked
// out each time, as it would be without the cache; inputs that compare equal must give the same
// result (no signed zero whose sign the computation would see).
template <typename Result, typename... Inputs>
class CachedResult
{
public:
    template <typename Compute>
    Result get (Compute&& compute, Inputs... inputs)
    {
        const std::tuple<Inputs...> given { inputs... };

        if (! held || given != last)
        {
            value = compute (inputs...);
            last = given;
            held = true;
        }

        return value;
    }

private:
    std::tuple<Inputs...> last {};
    Result value {};
    bool held = false;
};
