#pragma once

#include <optional>

#include <avahi-common/defs.h>
#include <avahi-common/strlst.h>

#include "platform/netservice/BrowseBackend.h"

namespace platform::netservice {

// How the Avahi daemon's answers become browser events; no daemon is needed for these.

// The TXT record of an Avahi string list in its wire form (at most kMaxTXTRecordLength bytes;
// nothing when longer).  An empty list gives the lone zero byte.
std::optional<foundation::Data> txtRecordOfStringList(AvahiStringList* txt);

// A resolved (or re-resolved) instance: an add or update (kind 1) with its record.  The device
// ID is the record's "id" in the one device-ID form, when it is a hardware address.  A record
// too long to carry gives an event without one.
BrowseEvent eventForResolvedService(const char* name, AvahiStringList* txt);

// A browser answer: a removal (kind 2) for AVAHI_BROWSER_REMOVE, nothing for the others (a new
// instance is reported once resolved).
std::optional<BrowseEvent> eventForBrowserAnswer(AvahiBrowserEvent answer, const char* name);

}  // namespace platform::netservice
