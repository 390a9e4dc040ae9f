#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/nfc/NdefMessage.h"

namespace platform::nfc {

// A tag in the phone's field: what it holds and how it answers.  Immutable once made; any thread.
class TPTag {
public:
    struct Contents {
        std::string identifier;  // names the tag in log lines (an accessory's file stem)
        std::optional<NdefMessage> message;  // none: the tag is blank
        bool readable = true;
        bool writable = false;
        // Scripted faults: the connection or the NDEF read fails.
        bool connectFails = false;
        bool readFails = false;
    };

    static std::shared_ptr<TPTag> make(Contents contents) {
        return std::shared_ptr<TPTag>(new TPTag(std::move(contents)));
    }
    const Contents& contents() const { return contents_; }
    // "NFC tag <identifier>": what log lines show of a tag; never its contents.
    std::string description() const { return "NFC tag " + contents_.identifier; }

private:
    explicit TPTag(Contents contents) : contents_(std::move(contents)) {}
    Contents contents_;
};

}  // namespace platform::nfc
