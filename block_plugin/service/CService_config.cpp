// Service: configuration values kept in memory while the host runs.
#include <string>

#include "service/CService.h"

// Reads and writes settings as text in mapConfiguration; a bool is stored as "true" or "false",
// and reading it back accepts the exact text "true" alone.
bool CService::GetConfigurationBool(const std::string& key)
{
    auto it = mapConfiguration.find(key);
    return it != mapConfiguration.end() && it->second == "true";
}

std::string CService::GetConfigurationString(const std::string& key)
{
    // Uses find rather than operator[], so that reading an absent key adds no entry.
    auto it = mapConfiguration.find(key);
    return it != mapConfiguration.end() ? it->second : std::string();
}

void CService::SetConfigurationValue(const std::string& key, const std::string& value)
{
    mapConfiguration[key] = value;
}

void CService::SetConfigurationBool(const std::string& key, bool value)
{
    SetConfigurationValue(key, value ? "true" : "false");
}
