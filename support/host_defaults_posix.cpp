/*
 * Builds the path from environment variables alone; whether a file is there is not checked.
 */
#include "support/host_defaults.h"

#include <cstdlib>

std::string defaultsFilePath() {
    std::string config;
    if (environmentValue("XDG_CONFIG_HOME", config) && !config.empty()) return config + "/dunerise/options";
    std::string home;
    if (!environmentValue("HOME", home) || home.empty()) return "";
    return home + "/.config/dunerise/options";
}

bool environmentValue(const char* name, std::string& value) {
    const char* text = std::getenv(name);
    if (!text) return false;
    // Copied at once: a later change to the environment may overwrite getenv's text.
    value = text;
    return true;
}
