#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Host/Effect/Lv2PluginInfo.h"

// lilv's own handle types, kept out of this header.
struct LilvInstanceImpl;

namespace VL::Host
{

// The LV2 plugins installed on this machine (the standard bundle folders, or
// LV2_PATH), loaded once per process at first use. Descriptions are read
// lazily and kept.
//
// Threads: every member may be called from any thread; they serialise on one
// mutex, since the plugin database is not thread-safe. None of them belongs on
// a render path: instantiation allocates and loads code.
class Lv2World
{
public:
    static Lv2World& Get();

    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;
    ~Lv2World();

    // Every installed plugin, sorted by URI.
    std::vector<Lv2PluginInfo> List();
    // Null when no plugin of that URI is installed. The description lives as
    // long as the world.
    const Lv2PluginInfo* Find(const std::string& inUri);

    // A new, inactive instance of an installed plugin at inSampleRate, with the
    // features this host offers (URID map and unmap); null when the plugin's
    // code refuses.
    LilvInstanceImpl* Instantiate(const std::string& inUri, double inSampleRate);
    static void Free(LilvInstanceImpl* inInstance);

private:
    struct State;

    Lv2World();
    const Lv2PluginInfo* Describe(const void* inPlugin);

    std::mutex mMutex;
    std::unique_ptr<State> mState;
};

} // namespace VL::Host
