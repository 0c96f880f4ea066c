#include "cli/sync_client.h"

#include <stdexcept>

#include "sync/faces/status_channel.h"

namespace varnel::cli {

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
  if (!parsed.is_object() || !parsed.contains("version")) {
    throw std::runtime_error(channel + ": the answer is no status reply");
  }
  return parsed;
}

std::optional<nlohmann::json> DisplayHeldBySync(const std::string& channel,
                                                const std::string& name_or_port) {
  std::optional<nlohmann::json> reply;
  try {
    reply = AskRunningSync(channel, "status " + name_or_port);
  } catch (const std::runtime_error&) {
    return std::nullopt;  // a sync that does not answer holds nothing the command could use
  }
  if (!reply || !reply->value("ok", false) || (*reply)["displays"].empty()) {
    return std::nullopt;
  }
  return (*reply)["displays"][0];
}

std::map<std::string, std::string> DisplaysOfRunningSync(const std::string& channel) {
  std::map<std::string, std::string> displays;
  try {
    const std::optional<nlohmann::json> reply = AskRunningSync(channel, "status");
    if (reply && reply->value("ok", false)) {
      for (const nlohmann::json& d : (*reply)["displays"]) {
        displays[d.value("line", "")] = d.value("name", "");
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
