/*
 * Keeps one lilv plugin database for the process and answers questions about it. The constructor
 * loads the database and builds the URID features; List and Find turn lilv's plugin handles into
 * Lv2PluginInfo records through Describe, which stores each record in State, and Instantiate
 * passes the feature array to new instances. List, Find and Instantiate hold mMutex while they
 * work, and Describe relies on that lock being held already. Strings and records are copied out of
 * lilv's nodes, so callers do not deal with node ownership.
 */
#include "Host/Effect/Lv2World.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>

#include <dlfcn.h>

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

namespace VL::Host
{

namespace
{

// Plugins map URIs to numbers while they are instantiated, and some while
// they run; the map has its own mutex so that a plugin mapping inside
// Instantiate does not wait on the world's.
class UridMap
{
public:
    // An id is the URI's position in mUris counted from one: the first URI mapped gets 1, the next
    // new one 2, and a known URI gets its earlier number back. Zero is not handed out, since LV2
    // reserves it to mean failure.
    LV2_URID Map(const char* inUri)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const auto found = mIds.find(inUri);
        if (found != mIds.end())
        {
            return found->second;
        }
        // Appended before the id is taken, so that the size already is the new entry's one-based
        // position.
        mUris.emplace_back(inUri);
        const LV2_URID id = static_cast<LV2_URID>(mUris.size());
        mIds.emplace(mUris.back(), id);
        return id;
    }

    const char* Unmap(LV2_URID inId)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Undoes the one-based numbering, id 1 reading mUris[0]. Zero and ids not yet handed out
        // give null.
        return inId >= 1 && inId <= mUris.size() ? mUris[inId - 1].c_str() : nullptr;
    }

private:
    std::mutex mMutex;
    std::deque<std::string> mUris; // stable addresses for Unmap
    std::map<std::string, LV2_URID> mIds;
};

// Frees inOwned after copying its text, so it suits only lilv calls whose result belongs to the
// caller. Nodes that lilv keeps, such as a plugin's URI or a port's symbol, must not come through
// here. A null node gives an empty string.
std::string NodeText(LilvNode* inOwned)
{
    std::string text = inOwned != nullptr ? lilv_node_as_string(inOwned) : "";
    lilv_node_free(inOwned);
    return text;
}

} // namespace

// The LV2 structs in here point at one another and at mUrids, so the object must stay at one
// address once the constructor has filled them in.
struct Lv2World::State
{
    LilvWorld* mWorld = nullptr;
    LilvNode* mAudioPort = nullptr;
    LilvNode* mControlPort = nullptr;
    LilvNode* mInputPort = nullptr;
    LilvNode* mOptional = nullptr;
    UridMap mUrids;
    LV2_URID_Map mMap{};
    LV2_URID_Unmap mUnmap{};
    LV2_Feature mMapFeature{};
    LV2_Feature mUnmapFeature{};
    // Ends with a null entry, by which LV2 code finds the end of the list.
    const LV2_Feature* mFeatures[3] = {};
    std::set<std::string> mLoaded; // plugin binaries kept loaded
    // Descriptions read so far, by the plugin they describe.
    std::map<const void*, Lv2PluginInfo> mInfos;

    // The nodes were made in mWorld, so they are freed before it.
    ~State()
    {
        for (LilvNode* node : {mAudioPort, mControlPort, mInputPort, mOptional})
        {
            lilv_node_free(node);
        }
        lilv_world_free(mWorld);
    }

    // The URI node is only a key for the lookup and is freed here. The plugin returned belongs to
    // the world and must not be freed.
    const LilvPlugin* FindPlugin(const std::string& inUri) const
    {
        LilvNode* uri = lilv_new_uri(mWorld, inUri.c_str());
        const LilvPlugin* plugin =
            uri != nullptr ? lilv_plugins_get_by_uri(lilv_world_get_all_plugins(mWorld), uri) : nullptr;
        lilv_node_free(uri);
        return plugin;
    }
};

Lv2World& Lv2World::Get()
{
    // C++ runs this initialisation once, even when several threads arrive together.
    static Lv2World world;
    return world;
}

Lv2World::Lv2World() : mState(std::make_unique<State>())
{
    State& s = *mState;
    s.mWorld = lilv_world_new();
    lilv_world_load_all(s.mWorld);
    s.mAudioPort = lilv_new_uri(s.mWorld, LV2_CORE__AudioPort);
    s.mControlPort = lilv_new_uri(s.mWorld, LV2_CORE__ControlPort);
    s.mInputPort = lilv_new_uri(s.mWorld, LV2_CORE__InputPort);
    s.mOptional = lilv_new_uri(s.mWorld, LV2_CORE__connectionOptional);
    // The lambdas capture nothing, so they convert to the plain function pointers LV2 takes; the
    // map reaches them as the handle.
    s.mMap = {&s.mUrids, [](LV2_URID_Map_Handle inHandle, const char* inUri)
              { return static_cast<UridMap*>(inHandle)->Map(inUri); }};
    s.mUnmap = {&s.mUrids, [](LV2_URID_Unmap_Handle inHandle, LV2_URID inId)
                { return static_cast<UridMap*>(inHandle)->Unmap(inId); }};
    s.mMapFeature = {LV2_URID__map, &s.mMap};
    s.mUnmapFeature = {LV2_URID__unmap, &s.mUnmap};
    s.mFeatures[0] = &s.mMapFeature;
    s.mFeatures[1] = &s.mUnmapFeature;
    s.mFeatures[2] = nullptr;
}

Lv2World::~Lv2World() = default;

// Call with mMutex held, since it reads and extends mInfos. The plugin's address can serve as the
// key because lilv keeps its plugin objects as long as the world. A std::map does not move its
// entries, so a pointer returned earlier stays valid as more are added.
const Lv2PluginInfo* Lv2World::Describe(const void* inPlugin)
{
    State& s = *mState;
    const auto known = s.mInfos.find(inPlugin);
    if (known != s.mInfos.end())
    {
        return &known->second;
    }
    const LilvPlugin* plugin = static_cast<const LilvPlugin*>(inPlugin);
    Lv2PluginInfo info;
    info.mUri = lilv_node_as_uri(lilv_plugin_get_uri(plugin));
    info.mName = NodeText(lilv_plugin_get_name(plugin));
    const uint32_t count = lilv_plugin_get_num_ports(plugin);
    // lilv fills all three arrays in one call, one value per port, so each needs count entries.
    std::vector<float> minimum(count), maximum(count), fallback(count);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), fallback.data());
    for (uint32_t i = 0; i < count; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        Lv2Port described;
        described.mIndex = i;
        described.mSymbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        described.mName = NodeText(lilv_port_get_name(plugin, port));
        described.mKind = lilv_port_is_a(plugin, port, s.mAudioPort)     ? Lv2Port::Kind::kAudio
                          : lilv_port_is_a(plugin, port, s.mControlPort) ? Lv2Port::Kind::kControl
                                                                         : Lv2Port::Kind::kOther;
        described.mIsInput = lilv_port_is_a(plugin, port, s.mInputPort);
        described.mIsOptional = lilv_port_has_property(plugin, port, s.mOptional);
        described.mMinimum = minimum[i];
        described.mMaximum = maximum[i];
        described.mDefault = fallback[i];
        info.mPorts.push_back(std::move(described));
    }
    if (lilv_plugin_has_latency(plugin))
    {
        info.mLatencyPort = lilv_plugin_get_latency_port_index(plugin);
    }
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    LILV_FOREACH(nodes, i, required)
    {
        const std::string feature = lilv_node_as_uri(lilv_nodes_get(required, i));
        // These are the two features the constructor puts in mFeatures. The test and that array
        // must change together, or a plugin would be listed as lacking a feature it is given.
        if (feature != LV2_URID__map && feature != LV2_URID__unmap)
        {
            info.mMissingFeatures.push_back(feature);
        }
    }
    lilv_nodes_free(required);
    return &s.mInfos.emplace(inPlugin, std::move(info)).first->second;
}

// The first call has to describe each plugin not yet looked up; later calls copy the stored
// records. The list is the caller's own.
std::vector<Lv2PluginInfo> Lv2World::List()
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<Lv2PluginInfo> list;
    const LilvPlugins* plugins = lilv_world_get_all_plugins(mState->mWorld);
    LILV_FOREACH(plugins, i, plugins)
    {
        list.push_back(*Describe(lilv_plugins_get(plugins, i)));
    }
    std::sort(list.begin(), list.end(),
              [](const Lv2PluginInfo& inA, const Lv2PluginInfo& inB) { return inA.mUri < inB.mUri; });
    return list;
}

const Lv2PluginInfo* Lv2World::Find(const std::string& inUri)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const LilvPlugin* plugin = mState->FindPlugin(inUri);
    // The record can be read after the lock is released, because a stored entry is not changed
    // again.
    return plugin != nullptr ? Describe(plugin) : nullptr;
}

// Null also when no plugin of that URI is installed. The lock stays held while the plugin's own
// instantiation code runs.
LilvInstanceImpl* Lv2World::Instantiate(const std::string& inUri, double inSampleRate)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const LilvPlugin* plugin = mState->FindPlugin(inUri);
    if (plugin == nullptr)
    {
        return nullptr;
    }
    // A plugin's code stays loaded for the rest of the process once used:
    // some keep static state or threads past their cleanup, and unloading
    // would leave those pointing nowhere (and their leaks unnamed).
    if (char* library = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin)), nullptr))
    {
        // The insertion succeeds only for a path not seen before, so a binary that holds several
        // plugins, or is instantiated again, is opened here once.
        if (mState->mLoaded.insert(library).second)
        {
            dlopen(library, RTLD_NOW | RTLD_NODELETE);
        }
        lilv_free(library);
    }
    return lilv_plugin_instantiate(plugin, inSampleRate, mState->mFeatures);
}

void Lv2World::Free(LilvInstanceImpl* inInstance)
{
    lilv_instance_free(inInstance);
}

} // namespace VL::Host
