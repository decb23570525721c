/*
 * Splits each KEY=VALUE and stores it in the engine's debug database, or warns with a hint when
 * the key is not in kSettings.
 */
#include "EngineSettings.h"

#include <algorithm>
#include <iterator>

#include "Diagnostics.h"
#include "Host/Support/NearestName.h"
#include "Vorel.h"

namespace VL::Host
{

namespace
{

// The debug settings the engine reads.
constexpr const char* kSettings[] = {"Halm.Vorel.ComplexityBeforeRender"};

} // namespace

void EngineSettings::Apply(const std::vector<std::string>& inSettings, Diagnostics& ioDiagnostics)
{
    for (const std::string& setting : inSettings)
    {
        const std::size_t equals = setting.find('=');
        // The first '=' splits, so a value may hold more of them: "A=b=c" gives the key "A" and
        // the value "b=c".
        const std::string key = setting.substr(0, equals);
        if (std::find(std::begin(kSettings), std::end(kSettings), key) == std::end(kSettings))
        {
            std::string hint = DidYouMean(key, kSettings);
            if (hint.empty())
            {
                hint = std::string(" (the engine reads '") + kSettings[0] + "')";
            }
            ioDiagnostics.Warn({"unknown setting '" + key + "' ignored" + hint, "--setting " + setting});
            // One unknown key does not keep the settings after it from being applied.
            continue;
        }
        Basalt::debug::DebugDatabase::Instance().SetEntry(key, setting.substr(equals + 1));
    }
}

} // namespace VL::Host
