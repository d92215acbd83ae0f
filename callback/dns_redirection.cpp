// The DNS redirection request: the latest request of each address family,
// always both, and the processes to leave out of redirection.
#include <mutex>

#include "callback/delivery.h"
#include "callback/my_tessel_api_callback.h"
#include "platform/text/core_string_bridge.h"

namespace {

constexpr std::int32_t kIpv4 = 2;
constexpr std::int32_t kIpv6 = 23;
constexpr std::int32_t kNotSent = 1;

// One family's object; its lists are sent only while it is redirected.
void addFamily(platform::JsonPropertyTree& root, const std::string& key, bool redirect,
               const std::vector<Core::String>& whitelist,
               const std::vector<Core::String>& resolvers) {
  auto& family = root.subtree(key);
  family.setBool("redirect", redirect);
  auto& whitelistArray = family.array("whitelist");
  auto& resolversArray = family.array("resolvers");
  if (!redirect) return;
  for (const auto& entry : whitelist) whitelistArray.addString(managedToUtf8(entry));
  for (const auto& entry : resolvers) resolversArray.addString(managedToUtf8(entry));
}

void addPids(platform::JsonArray& array, const std::vector<std::uint32_t>& pids) {
  for (const auto pid : pids) {
    if (pid != 0) array.addNumber(static_cast<double>(pid));
  }
}

}  // namespace

std::int32_t MyTesselAPICallback::ChangeDnsRedirection(std::int32_t af, bool redirect,
                                                       const std::vector<Core::String>& whitelist,
                                                       const std::vector<std::uint32_t>& pids,
                                                       const std::vector<Core::String>& resolvers) {
  if (_changeDnsRedirection == nullptr) return kNotSent;
  if (af != kIpv4 && af != kIpv6) return kNotSent;
  std::lock_guard lock(_redirectionLockObject);
  return orOnOutOfMemory(kNotSent, [&] {
    Document document;
    const bool ipv4 = af == kIpv4;
    (ipv4 ? _redirectDns4 : _redirectDns6) = redirect;
    (ipv4 ? _whitelistDns4 : _whitelistDns6) = whitelist;
    (ipv4 ? _pidsDns4 : _pidsDns6) = pids;
    (ipv4 ? _resolvers4 : _resolvers6) = resolvers;

    auto& root = document.root();
    addFamily(root, "dns4", _redirectDns4, _whitelistDns4, _resolvers4);
    addFamily(root, "dns6", _redirectDns6, _whitelistDns6, _resolvers6);
    auto& ignorePids = root.array("ignore_pids");
    addPids(ignorePids, _pidsDns4);
    addPids(ignorePids, _pidsDns6);
    return static_cast<std::int32_t>(document.sendTo(_changeDnsRedirection, _context));
  });
}
