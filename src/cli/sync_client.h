// The commands' side of a running sync's status channel.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_context.h"

namespace varnel::cli {

// The channel the commands ask: --status-socket, else the system's default.
std::string StatusChannelOf(const CommandContext& context);

// The sync's reply to `request`; nullopt when no sync is running there. Throws
// std::runtime_error when the sync does not answer, or answers what is no reply.
std::optional<nlohmann::json> AskRunningSync(const std::string& channel,
                                             const std::string& request);

// The record of the display a running sync holds by that name or on that port; nullopt when no
// sync runs or none of its displays is that one.
std::optional<nlohmann::json> DisplayHeldBySync(const std::string& channel,
                                                const std::string& name_or_port);

// The zone a display of the sync is kept in, as its record tells it: "local", "UTC" or a zone's
// name.
std::string ZoneNameOf(const nlohmann::json& display);

// The displays of a running sync by the line each is on ("/dev/ttyUSB0" -> "hall"); empty when
// no sync runs or it does not answer.
std::map<std::string, std::string> DisplaysOfRunningSync(const std::string& channel);

// The name of the sync's display on any of `names` (a port's name, device, link...), or empty.
std::string SyncDisplayOn(const std::map<std::string, std::string>& displays,
                          const std::vector<std::string>& names);

}  // namespace varnel::cli
