// The DNS redirection request: the latest request of each address family,
// always both, and the processes to leave out of redirection.
//
// A request replaces its family's cache all at once: when memory runs out,
// the family keeps its earlier request whole, or, if the failure came after
// the cache changed, holds the new one; never a mix of the two.
#include <mutex>
#include <utility>
#include <vector>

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
    // Copied whole before the cache changes: copying over the cached lists in
    // place could fail half way and leave a list that mixes both requests.
    std::vector<Core::String> whitelistCopy = whitelist;
    std::vector<std::uint32_t> pidsCopy = pids;
    std::vector<Core::String> resolversCopy = resolvers;
    const bool ipv4 = af == kIpv4;
    (ipv4 ? _redirectDns4 : _redirectDns6) = redirect;
    (ipv4 ? _whitelistDns4 : _whitelistDns6) = std::move(whitelistCopy);
    (ipv4 ? _pidsDns4 : _pidsDns6) = std::move(pidsCopy);
    (ipv4 ? _resolvers4 : _resolvers6) = std::move(resolversCopy);

    auto& root = document.root();
    addFamily(root, "dns4", _redirectDns4, _whitelistDns4, _resolvers4);
    addFamily(root, "dns6", _redirectDns6, _whitelistDns6, _resolvers6);
    auto& ignorePids = root.array("ignore_pids");
    addPids(ignorePids, _pidsDns4);
    addPids(ignorePids, _pidsDns6);
    return static_cast<std::int32_t>(document.sendTo(_changeDnsRedirection, _context));
  });
}
