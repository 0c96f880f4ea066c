#include "cli/sync_client.h"

#include <stdexcept>

#include "clock/pc_clock_zone.h"
#include "sync/faces/status_channel.h"
#include "sync/faces/status_keys.h"

namespace varnel::cli {

namespace key = sync::status_key;

std::string StatusChannelOf(const CommandContext& context) {
  return context.status_socket.empty() ? sync::DefaultStatusChannel() : context.status_socket;
}

std::optional<nlohmann::json> AskRunningSync(const std::string& channel,
                                             const std::string& request) {
  std::string reply;
  try {
    reply = sync::AskSync(channel, request);
  } catch (const sync::NoSyncRunning&) {
    return std::nullopt;
  }
  nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
  if (!parsed.is_object() || !parsed.contains(key::kVersion)) {
    throw std::runtime_error(channel + ": the answer is no status reply");
  }
  return parsed;
}

std::optional<nlohmann::json> DisplayHeldBySync(const std::string& channel,
                                                const std::string& name_or_port) {
  std::optional<nlohmann::json> reply;
  try {
    reply = AskRunningSync(channel,
                           sync::status_request::Line(sync::status_request::kStatus, name_or_port));
  } catch (const std::runtime_error&) {
    return std::nullopt;  // a sync that does not answer holds nothing the command could use
  }
  if (!reply || !reply->value(key::kOk, false) || (*reply)[key::kDisplays].empty()) {
    return std::nullopt;
  }
  return (*reply)[key::kDisplays][0];
}

std::string ZoneNameOf(const nlohmann::json& display) {
  // A sync from before zones tells only whether the display is in UTC.
  return display.value(key::kZone, ZoneFor(display.value(key::kUtc, false)).Name());
}

std::map<std::string, std::string> DisplaysOfRunningSync(const std::string& channel) {
  std::map<std::string, std::string> displays;
  try {
    const std::optional<nlohmann::json> reply =
        AskRunningSync(channel, sync::status_request::kStatus);
    if (reply && reply->value(key::kOk, false)) {
      for (const nlohmann::json& d : (*reply)[key::kDisplays]) {
        displays[d.value(key::kLine, "")] = d.value(key::kName, "");
      }
    }
  } catch (const std::runtime_error&) {
    // A sync that does not answer names no display.
  }
  return displays;
}

std::string SyncDisplayOn(const std::map<std::string, std::string>& displays,
                          const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const auto found = displays.find(name);
    if (!name.empty() && found != displays.end()) {
      return found->second;
    }
  }
  return {};
}

}  // namespace varnel::cli
