/*
 * Holds the single process-wide database, built on first request with the ports set by then, and
 * answers lookups on it. The lookups take their table as an argument, so they work on any
 * database, and a miss gives a fallback value instead of an error.
 */
#include "config/Config.h"

#include <algorithm>
#include <cctype>

namespace swc {

namespace {

// Not owned: both ports must live until the first GetConfig has returned; setting them later
// changes nothing.
Dialogs* g_configDialogs = nullptr;
AppLog* g_configLog = nullptr;

}  // namespace

void SetConfigPorts(Dialogs* dialogs, AppLog* log) {
    g_configDialogs = dialogs;
    g_configLog = log;
}

const TConfig& GetConfig() {
    // Created on first use and destroyed at exit; a failed load is not retried.
    static const TConfig config = LoadBuiltInConfig(g_configDialogs, g_configLog);
    return config;
}

const std::string& GetLangText(const TLanguage& language, std::uint32_t id) {
    // Static because a reference to it is returned.
    static const std::string unknown = "??? Unknown ???";
    return id < language.Texts.size() ? language.Texts[id] : unknown;
}

int FeaturePosition(const THeadunit& headunit, std::int32_t id) {
    const auto& features = headunit.Features;
    const auto it =
        std::find_if(features.begin(), features.end(), [id](const TFeature& f) { return f.Id == id; });
    return it == features.end() ? -1 : static_cast<int>(it - features.begin());
}

std::string GetVehicleName(const TConfig& config, std::int32_t id) {
    if (!config.Loaded) return {};
    const auto it = config.VehicleIndex.find(id);
    return it == config.VehicleIndex.end() ? std::string() : config.VehicleNames[it->second];
}

int HeadunitIndex(const TConfig& config, const THeadunit* headunit) {
    const auto& all = config.Headunits;
    if (headunit == nullptr || all.empty()) return -1;
    // Compares addresses, so a copy of a listed head unit gives -1.
    const auto at =
        std::find_if(all.begin(), all.end(), [headunit](const THeadunit& h) { return &h == headunit; });
    return at == all.end() ? -1 : static_cast<int>(at - all.begin());
}

// " Kia CAN" gives "Kia CAN": inner spaces stay, and a name of only spaces becomes empty.
std::string ShownName(std::string_view name) {
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
    return std::string(name);
}

}  // namespace swc
