/*
 * Connects to the Avahi daemon and turns its browse answers into events for a caller's sink.
 * connectToAvahi builds the poll loop and the client and hands both to a connection, whose browse
 * opens sessions on them. A session opens a resolver when a name first appears; found records go
 * to the sink as adds or updates, and a removal goes out when the name's last sighting ends.
 * Sessions only borrow the poll and the client, so they must be destroyed before their connection.
 */
#include "platform/netservice/avahi/AvahiConnection.h"

#include <map>
#include <string>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

#include "platform/netservice/NetServiceErrors.h"
#include "platform/netservice/avahi/AvahiTranslation.h"

namespace platform::netservice {

namespace {

// One browse: the daemon's service browser, and a resolver per instance name, which stays open
// and reports every change of the instance's record.  Callbacks run on the poll thread, under
// the poll's lock; the session is torn down under that lock, so none runs after.
class AvahiSession final : public BrowseSession {
public:
    AvahiSession(AvahiThreadedPoll* poll, AvahiClient* client, BrowseSink sink)
        : poll_(poll), client_(client), sink_(std::move(sink)) {}
    // Must run on a thread other than the poll's: Avahi does not let the poll thread take this
    // lock, so a sink must not destroy its own session.
    ~AvahiSession() override {
        avahi_threaded_poll_lock(poll_);
        for (auto& [name, entry] : instances_) {
            // The pointer is null when Avahi could not create the resolver, and the free call
            // needs a real one.
            if (entry.resolver) avahi_service_resolver_free(entry.resolver);
        }
        if (browser_) avahi_service_browser_free(browser_);
        avahi_threaded_poll_unlock(poll_);
    }

    // Called with the poll's lock held.
    bool begin(const std::string& type, const std::string& domain) {
        // The lock keeps callbacks out until browser_ is set. Avahi keeps `this` as the callback
        // context, so the session must stay at one address; browse makes it on the heap.
        browser_ = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(),
                                             domain.c_str(), static_cast<AvahiLookupFlags>(0), &browsed, this);
        return browser_ != nullptr;
    }

private:
    struct Instance {
        AvahiServiceResolver* resolver = nullptr;
        int sightings = 0;  // one per interface and protocol it is seen on
    };

    static void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent answer,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* context) {
        auto* self = static_cast<AvahiSession*>(context);
        // Answers about the browse as a whole, such as "all for now" or a failure, carry no name
        // and end here.
        if (!name) return;
        if (answer == AVAHI_BROWSER_NEW) {
            // A name seen on two interfaces arrives twice: the count goes from 0 to 1 and opens
            // the resolver, then to 2 and opens nothing. The first removal brings it back to 1 and
            // returns; the second reaches 0, frees the resolver and sends the event.
            Instance& instance = self->instances_[name];
            if (instance.sightings++ == 0)
                instance.resolver = avahi_service_resolver_new(self->client_, interface, protocol, name, type, domain,
                                                               AVAHI_PROTO_UNSPEC, static_cast<AvahiLookupFlags>(0),
                                                               &resolved, self);
        } else if (answer == AVAHI_BROWSER_REMOVE) {
            auto it = self->instances_.find(name);
            if (it == self->instances_.end() || --it->second.sightings > 0) return;
            // The entry holds the only pointer to the resolver, so this comes before the erase.
            // Once it is freed, no late record can follow the removal.
            if (it->second.resolver) avahi_service_resolver_free(it->second.resolver);
            self->instances_.erase(it);
            if (auto event = eventForBrowserAnswer(answer, name)) self->sink_(std::move(*event));
        }
    }

    static void resolved(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent answer, const char* name,
                         const char*, const char*, const char*, const AvahiAddress*, uint16_t, AvahiStringList* txt,
                         AvahiLookupResultFlags, void* context) {
        if (answer != AVAHI_RESOLVER_FOUND) return;  // a failed resolve reports nothing
        // The sink runs with the poll's lock held, so it must not call browse, which takes that
        // lock.
        static_cast<AvahiSession*>(context)->sink_(eventForResolvedService(name, txt));
    }

    AvahiThreadedPoll* poll_;
    AvahiClient* client_;
    BrowseSink sink_;
    AvahiServiceBrowser* browser_ = nullptr;
    std::map<std::string, Instance> instances_;
};

class AvahiConnection final : public BrowseConnection {
public:
    AvahiConnection(AvahiThreadedPoll* poll, AvahiClient* client) : poll_(poll), client_(client) {}
    ~AvahiConnection() override {
        // The thread stops first, so that no callback runs while the client is freed; the client
        // goes before the poll it is attached to.
        avahi_threaded_poll_stop(poll_);
        avahi_client_free(client_);
        avahi_threaded_poll_free(poll_);
    }

    foundation::Result<std::unique_ptr<BrowseSession>> browse(std::string_view type, std::string_view domain,
                                                              BrowseSink sink) override {
        auto session = std::make_unique<AvahiSession>(poll_, client_, std::move(sink));
        avahi_threaded_poll_lock(poll_);
        const bool begun = session->begin(std::string(type), std::string(domain));
        // Read before unlocking, as later work on the client may change its last error.
        const int error = avahi_client_errno(client_);
        avahi_threaded_poll_unlock(poll_);
        // The failed session is destroyed on this return, and its destructor takes the lock, so
        // the lock must already be released.
        if (!begun) return netServiceError(kEchowayErrorNoNetwork, std::string("Avahi refused to browse: ") + avahi_strerror(error));
        return std::unique_ptr<BrowseSession>(std::move(session));
    }

private:
    AvahiThreadedPoll* poll_;
    AvahiClient* client_;
};

void clientStateChanged(AvahiClient*, AvahiClientState, void*) {}

}  // namespace

foundation::Result<std::unique_ptr<BrowseConnection>> connectToAvahi() {
    AvahiThreadedPoll* poll = avahi_threaded_poll_new();
    if (!poll) return netServiceError(kEchowayErrorNoDaemon, "Avahi: no poll thread");
    int error = 0;
    // Without flags this fails when the daemon is not running, instead of waiting for it. The
    // thread has not started, so no lock is needed yet.
    AvahiClient* client = avahi_client_new(avahi_threaded_poll_get(poll), static_cast<AvahiClientFlags>(0),
                                           &clientStateChanged, nullptr, &error);
    if (!client) {
        avahi_threaded_poll_free(poll);
        return netServiceError(kEchowayErrorNoDaemon, std::string("Avahi: ") + avahi_strerror(error));
    }
    if (avahi_threaded_poll_start(poll) < 0) {
        avahi_client_free(client);
        avahi_threaded_poll_free(poll);
        return netServiceError(kEchowayErrorNoDaemon, "Avahi: the poll thread did not start");
    }
    return std::unique_ptr<BrowseConnection>(std::make_unique<AvahiConnection>(poll, client));
}

}  // namespace platform::netservice
