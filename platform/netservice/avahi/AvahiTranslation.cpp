/*
 * Builds browse events from what Avahi's callbacks deliver, without keeping any state. A resolved
 * service has its string list packed into one record, which is then decoded again to look for a
 * device ID. A removal carries just the name.
 */
#include "platform/netservice/avahi/AvahiTranslation.h"

#include <algorithm>

#include "platform/netservice/HardwareAddress.h"
#include "platform/netservice/TXTRecord.h"

namespace platform::netservice {

std::optional<foundation::Data> txtRecordOfStringList(AvahiStringList* txt) {
    std::size_t length = 0;
    for (AvahiStringList* s = txt; s; s = avahi_string_list_get_next(s)) {
        // Each string costs a length byte plus at most 255 bytes, so 255 full strings take 65280;
        // a further 254-byte string just fits at 65535.
        length += 1 + std::min<std::size_t>(avahi_string_list_get_size(s), 255);
        if (length > kMaxTXTRecordLength) return std::nullopt;
    }
    if (length == 0) return foundation::Data{0};
    foundation::Data out(length);
    out.resize(avahi_string_list_serialize(txt, out.data(), out.size()));
    return out;
}

BrowseEvent eventForResolvedService(const char* name, AvahiStringList* txt) {
    BrowseEvent event;
    event.kind = 1;
    event.name = name ? name : "";
    event.txt = txtRecordOfStringList(txt);
    if (event.txt) {
        // If any of these steps fails, the event still goes out, with deviceID left unset.
        if (auto dictionary = TXTRecordCreateDictionary(*event.txt)) {
            if (auto id = TXTRecordText(*dictionary, "id")) {
                if (auto address = hardwareAddressFromText(*id)) event.deviceID = HardwareAddressToCString(*address);
            }
        }
    }
    return event;
}

std::optional<BrowseEvent> eventForBrowserAnswer(AvahiBrowserEvent answer, const char* name) {
    if (answer != AVAHI_BROWSER_REMOVE) return std::nullopt;
    BrowseEvent event;
    event.kind = 2;
    event.name = name ? name : "";
    return event;
}

}  // namespace platform::netservice
