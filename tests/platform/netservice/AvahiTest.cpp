// The Avahi backend: the translation of the daemon's answers (no daemon needed), and browsing
// through a daemon when one answers.
#ifdef VETRIX_HAVE_AVAHI

#include <gtest/gtest.h>

#include <memory>

#include "platform/netservice/EchowayBrowser.h"
#include "platform/netservice/TXTRecord.h"
#include "platform/netservice/avahi/AvahiTranslation.h"

namespace {

using namespace platform::netservice;
using platform::foundation::Data;

// unique_ptr skips its deleter for a null pointer, so the list-free call is not made for the "no
// strings" case.
struct ListFree {
    void operator()(AvahiStringList* l) const { avahi_string_list_free(l); }
};
using StringList = std::unique_ptr<AvahiStringList, ListFree>;

TEST(AvahiTranslationTest, AResolvedInstanceIsAnAddWithItsRecordAndDeviceID) {
    struct Case {
        const char* what;
        StringList txt;
        std::optional<std::string> deviceID;
    };
    Case cases[] = {
        {"a lower-case id becomes the one device-ID form",
         StringList(avahi_string_list_new("id=1a:2b:3c:4d:5e:0f", "c#=3", "sf=1", "flag", nullptr)),
         "1A:2B:3C:4D:5E:0F"},
        {"an id that is no hardware address gives none", StringList(avahi_string_list_new("id=lamp", nullptr)),
         std::nullopt},
        {"no id", StringList(avahi_string_list_new("md=Lamp", nullptr)), std::nullopt},
        {"no strings", StringList(nullptr), std::nullopt},
    };
    // The cases are taken by reference because each one owns its list through a unique_ptr and
    // cannot be copied.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BrowseEvent event = eventForResolvedService("Vetrix Lightbulb", c.txt.get());
        EXPECT_EQ(event.kind, 1u);
        EXPECT_EQ(event.name, "Vetrix Lightbulb");
        EXPECT_EQ(event.deviceID, c.deviceID);
        // Even the null list must give a record. Its length counts as 0, so the size check below
        // then asks for an empty dictionary.
        ASSERT_TRUE(event.txt);
        const auto decoded = TXTRecordCreateDictionary(*event.txt);
        ASSERT_TRUE(decoded) << "the wire form decodes";
        EXPECT_EQ(decoded->size(), avahi_string_list_length(c.txt.get()));
        // Each string of the list is in the record as it was.
        for (AvahiStringList* s = c.txt.get(); s; s = avahi_string_list_get_next(s)) {
            const std::string text(reinterpret_cast<const char*>(avahi_string_list_get_text(s)),
                                   avahi_string_list_get_size(s));
            // A string without "=" gives npos, so substr(0, npos) takes all of "flag" as the key
            // and the expected value is empty. For "c#=3" the split is at 2: key "c#", value "3".
            const auto equals = text.find('=');
            const auto value = TXTRecordText(*decoded, text.substr(0, equals));
            ASSERT_TRUE(value) << text;
            EXPECT_EQ(*value, equals == std::string::npos ? "" : text.substr(equals + 1));
        }
    }
}

TEST(AvahiTranslationTest, OnlyARemovalIsAnEventOfTheBrowser) {
    auto removal = eventForBrowserAnswer(AVAHI_BROWSER_REMOVE, "Vetrix Lightbulb");
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->kind, 2u);
    EXPECT_EQ(removal->name, "Vetrix Lightbulb");
    EXPECT_FALSE(removal->txt);
    // A new instance makes no event at this stage. The add comes from eventForResolvedService,
    // once the record is at hand.
    for (auto answer : {AVAHI_BROWSER_NEW, AVAHI_BROWSER_ALL_FOR_NOW, AVAHI_BROWSER_CACHE_EXHAUSTED, AVAHI_BROWSER_FAILURE})
        EXPECT_FALSE(eventForBrowserAnswer(answer, "Vetrix Lightbulb"));
}

TEST(AvahiTranslationTest, ARecordTooLongToCarryIsLeftOut) {
    StringList txt(nullptr);
    const std::string entry = "k=" + std::string(250, 'x');
    // avahi_string_list_add takes over the list it is given and returns the new head, so the
    // pointer is released first and the result stored again; keeping the old pointer would free
    // the list twice. Each entry is 252 bytes plus its length byte, and 300 × 253 = 75,900 is more
    // than the 65,535 a record may have.
    for (int i = 0; i < 300; ++i) txt.reset(avahi_string_list_add(txt.release(), entry.c_str()));
    EXPECT_FALSE(txtRecordOfStringList(txt.get()));
    // Only the record is dropped. The event itself is still made.
    EXPECT_FALSE(eventForResolvedService("Big", txt.get()).txt);
}

TEST(AvahiDaemonTest, BrowsesWhenADaemonAnswers) {
    // The backend is one setting for the whole process. It is put back right after the create,
    // before the skip and the assertion, since either may leave the test early and later tests
    // would then browse through Avahi.
    setBrowseBackend(BrowseBackendKind::Avahi);
    EchowayBrowserRef browser;
    const EchowayStatus created = EchowayBrowser_Create(&browser, "daemon test");
    setBrowseBackend(BrowseBackendKind::Simulated);
    if (created == kEchowayErrorNoDaemon) GTEST_SKIP() << "no Avahi daemon answers on this machine";
    ASSERT_EQ(created, kEchowayNoError);
    EXPECT_EQ(EchowayBrowser_Start(browser, "_dcp._tcp", "local", 0, 0), kEchowayNoError);
    EXPECT_EQ(EchowayBrowser_Stop(browser), kEchowayNoError);
    EXPECT_EQ(EchowayBrowser_Start(browser, "_dcp._tcp", "local", 0, 0), kEchowayNoError) << "restarts";
    browser.reset();
}

}  // namespace

#endif
