// The upgrade details: forwarded to the host as they arrive, nothing cached.
#include "callback/delivery.h"
#include "callback/my_tessel_api_callback.h"
#include "platform/text/core_string_bridge.h"

// Builds a four-field document from one upgrade event of the core and sends it to the host's
// registered function along with the context.
void MyTesselAPICallback::UpgradeDetailsChanged(const Core::String& manifestUrl,
                                                const Core::String& downloadUrl,
                                                bool upgradeWindowIsOpen,
                                                std::uint32_t upgradeCheckInterval) {
  // An absent manifest URL drops the whole event, but a present, empty one passes; an absent
  // download URL does not stop it.
  if (manifestUrl.isNull() || _upgradeDetailsChanged == nullptr) return;
  dropOnOutOfMemory([&] {
    Document document;
    auto& root = document.root();
    root.setString("manifest_url", managedToUtf8(manifestUrl));
    root.setString("download_url", managedToUtf8(downloadUrl));
    root.setBool("upgrade_window_is_open", upgradeWindowIsOpen);
    // A double holds each 32-bit unsigned value exactly, so even 4294967295 converts without
    // rounding.
    root.setNumber("upgrade_check_interval", static_cast<double>(upgradeCheckInterval));
    document.sendTo(_upgradeDetailsChanged, _context);
  });
}
