#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Formatters.h"
#include "platform/foundation/Value.h"
#include "platform/home/DXAccessoryCategory.h"
#include "platform/home/DXCharacteristicMetadata.h"
#include "platform/home/DXForward.h"
#include "platform/home/DXHomeManager.h"
#include "platform/home/DateComponents.h"

namespace platform::ui {
class Image;
}

namespace vetrix {

// What the stress model tells about a home-list update (watchForUpdate).
class UpdateProtocol {
public:
    virtual ~UpdateProtocol() = default;
    virtual void hasUpdated() = 0;
};

// The stress tester's shared model: one per process.  It hands out the engine's home manager,
// owns the stress log file "StressTests.txt" in the documents folder, dates stress records, turns
// errors into texts, names characteristic types, gives format codes and makes the values that a
// characteristic stress iteration writes.
//
// Threads.  Everything may be called from any thread: the main queue (screens, the home picker),
// a stress run's worker and the home framework's queue (completion handlers).  The tables and
// samples are made once, when the model is made, and never change.  The cached home manager and
// the update delegate sit behind the model's lock.  Appends to a log file take one process-wide
// lock and write the whole line with one write to a file opened for appending, so that lines from
// two threads (a late completion beside the run's worker) never mix.
class Model : public platform::home::DXHomeManagerDelegate {
public:
    using Value = platform::foundation::Value;
    using Error = platform::foundation::Error;
    using Date = platform::foundation::Date;
    using Data = platform::foundation::Data;
    using DateComponents = platform::home::DateComponents;
    using CharacteristicRef = std::shared_ptr<platform::home::DXCharacteristic>;
    using HomeRef = std::shared_ptr<platform::home::DXHome>;
    using HomeManagerRef = std::shared_ptr<platform::home::DXHomeManager>;

    static constexpr const char* kLogFileName = "StressTests.txt";
    static constexpr const char* kDateFormat = "EEE, MMM dd, yyyy - h:mm:ss a";
    static constexpr const char* kBlankString = "BlankString";
    static constexpr const char* kCustomType = "Custom Type";

    // Format codes of the characteristics' metadata formats.
    enum FormatCode : std::int64_t {
        kFormatString = 0,
        kFormatBool = 1,
        kFormatArray = 2,
        kFormatDictionary = 3,
        kFormatData = 4,
        kFormatTLV8 = 5,
        kFormatFloat = 6,
        kFormatInt = 7,
        kFormatUInt8 = 8,
        kFormatUInt16 = 9,
        kFormatUInt32 = 10,
        kFormatUInt64 = 11,
        kFormatOther = 12,
    };

    // The one model, made by the first caller from any thread.  Tests start from a new one after
    // each test (the old one stays alive, so references still held stay valid).
    static Model& sharedInstance();
    // Tests: the next sharedInstance() makes a new model.
    static void discardSharedInstanceForTesting();

    ~Model() override;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // --- Home manager ----------------------------------------------------------------------------
    // getManager() of the shared model.
    static HomeManagerRef manager();
    // The cached home manager; when none is cached, the engine's home manager, which is cached
    // once there is one and kept from then on.  Nothing before the engine has one.
    HomeManagerRef getManager();

    // --- Stress log ------------------------------------------------------------------------------
    std::filesystem::path getPathToLogs() const { return stressLogsPath_; }
    const std::filesystem::path& documentsDirectory() const { return documentsDirectory_; }
    // `date` as "Tue, Mar 05, 2019 - 3:04:05 PM" in the locale and zone current when the model
    // was made.
    std::string stringFromDate(Date date) const { return dateFormatter_.stringFromDate(date); }
    // Appends `text` as one line to the stress log.
    void writeStressLog(std::string_view text);
    // Appends "<date> -- <text>\n" (the date of now, stringFromDate) to the file at `toFile`,
    // creating the file (mode 0600) and its missing folders first.  A folder or file that cannot
    // be made loses the line with a line in the system log; a file that cannot be opened or
    // written loses it silently.
    void writeLog(std::string_view text, const std::filesystem::path& toFile);
    // Removes the stress log; a failure (also when there is none) only writes a system-log line.
    void deleteLogs();

    // --- Errors ----------------------------------------------------------------------------------
    // "No error" for none; the description and ": <code>" for an error of the home framework's
    // domain; a fixed text for five codes of other domains; otherwise the error's "%@" form.  Each
    // error's text also goes to the system log as "Error: <text>".
    static std::string translate(const std::optional<Error>& error);

    // --- Home-list updates -----------------------------------------------------------------------
    // Keeps `delegate` (replacing an earlier one) and answers whether the homes have updated.
    bool watchForUpdate(std::shared_ptr<UpdateProtocol> delegate);
    bool hasUpdated() const;
    // Marks the homes as updated and tells the delegate.  The model is never made a home
    // manager's delegate, so nothing sends this but a caller.
    void homeManagerDidUpdateHomes(const HomeManagerRef& manager) override;
    // Makes the three listener lists (homes, home managers, accessories), empty, members held weakly.
    void setupDelegates();
    struct Listeners {
        std::vector<std::weak_ptr<platform::home::DXHome>> homes;
        std::vector<std::weak_ptr<platform::home::DXHomeManager>> homeManagers;
        std::vector<std::weak_ptr<platform::home::DXAccessory>> accessories;
    };
    // The listener lists; nothing before setupDelegates().
    std::optional<Listeners> listeners() const;

    // --- Homes -----------------------------------------------------------------------------------
    // The cached home manager's homes; nothing when no manager is cached (no fresh fetch).
    static std::optional<std::vector<HomeRef>> homes();
    std::optional<std::vector<HomeRef>> getHomes() const;
    // The names of the homes of homes() whose unique identifier is in `identifiers`, in the order
    // of homes().
    static std::vector<std::string> listOfNames(const std::vector<std::string>& identifiers);

    // --- Dates -----------------------------------------------------------------------------------
    // Now plus 2 minutes, seconds dropped.
    static Date getDate();
    // The date the current calendar makes of getFullComponentsForDate(date, plusMinutes).
    static Date getDate(Date date, std::int64_t plusMinutes);
    // Year, month, day, hour and minute of `date` in the current calendar and zone, `plusMinutes`
    // added to the minute (which may then pass 59); no seconds.
    static DateComponents getFullComponentsForDate(Date date, std::int64_t plusMinutes);
    // The same without the year.
    static DateComponents getComponentsForDate(Date date, std::int64_t plusMinutes);
    static DateComponents dateWithComponents(std::int32_t day, std::int32_t hour, std::int32_t minute,
                                             std::int32_t second);
    // "1d2h", "30m5s": "<n>d", "<n>h", "<n>m", "<n>s" for each of day, hour, minute and second
    // that is not zero (an absent one counts as zero); "Oneshot" when all are zero.
    static std::string translateComponents(const DateComponents& components);
    // True when `text` begins with a letter or digit of any script and holds only letters,
    // digits, blanks, commas and the apostrophes ' and U+2019.  The empty text is not valid.
    static bool validName(std::string_view text);

    // --- Type names and format codes ---------------------------------------------------------------
    // The code of a metadata format; kFormatOther for none or one not in the table.
    static std::int64_t translateFormat(const std::optional<std::string>& format);
    // The display name of a characteristic: its localized description (an empty one counts as
    // none), else the type-name table's name for `type`, followed by hexToString(type) and "(H)"
    // for a hidden characteristic; "Custom Type" when there is neither.
    static std::string translateType(const std::string& type, const CharacteristicRef& object);
    static std::string translateType(const std::string& type);
    // " (25)" for a type identifier whose first group is 00000025.
    static std::string hexToString(std::string_view type);
    static bool supports(const std::string& type);
    // Whether the format's code is one of the numeric formats (6 to 11).
    static bool isNumber(const std::optional<std::string>& format);
    static bool definesChar(const CharacteristicRef& characteristic);
    // The enumeration values of the characteristic's type, and their names.
    static std::optional<std::vector<Value>> charDefines(const CharacteristicRef& characteristic);
    static std::optional<std::vector<std::string>> charValues(const CharacteristicRef& characteristic);
    // The value named `name` for the characteristic's type; null when there is none.
    static Value getValueForString(const std::string& name, const CharacteristicRef& characteristic);
    // The image of the category's type; else the one stored under "Other".
    std::shared_ptr<platform::ui::Image> getImageForCategory(
        const std::optional<platform::home::DXAccessoryCategory>& category) const;

    const std::map<std::string, std::int64_t>& formatDict() const { return formatDict_; }
    const std::map<std::string, std::string>& typeDict() const { return typeDict_; }
    const std::map<std::string, std::vector<Value>>& valuesDict() const { return valuesDict_; }
    const std::map<std::string, std::vector<std::string>>& valuesTranslateDict() const { return valuesTranslateDict_; }
    const std::map<std::string, std::shared_ptr<platform::ui::Image>>& imageList() const { return imageList_; }

    // --- New values for characteristic writes ----------------------------------------------------
    // getNewValue(characteristic, its cached value).
    Value getNewValue(const CharacteristicRef& characteristic) const;
    // The value a write stress writes next, chosen by the characteristic's format from its
    // metadata and `fromValue`, its current value (null: the blank value).  Random draws go
    // through randomIndexBelow().  Null only for an integer format without a step whose
    // metadata lacks the bound that the toggle picks.
    Value getNewValue(const CharacteristicRef& characteristic, const Value& fromValue) const;
    // The value a characteristic with no current value gets.
    Value getBlankValue(const CharacteristicRef& characteristic) const;
    // `text` converted for the characteristic's format; null without a characteristic, and for the
    // text, list and map formats without a text ("(null)" counts as none).
    Value getTranslatedValue(const std::optional<std::string>& text, const CharacteristicRef& forCharacteristic) const;
    // True for true, data2 and tlv82.
    bool getFirstValueFor(const Value& value) const;

    const Data& data1() const { return data1_; }
    const Data& data2() const { return data2_; }
    const Data& tlv81() const { return tlv81_; }
    const Data& tlv82() const { return tlv82_; }

private:
    Model();
    void buildTables();
    std::int64_t formatCode(const std::optional<std::string>& format) const;
    Value newNumber(std::int64_t format, const platform::home::DXCharacteristicMetadata& metadata,
                    const Value& fromValue) const;

    std::map<std::string, std::shared_ptr<platform::ui::Image>> imageList_;
    std::map<std::string, std::int64_t> formatDict_;
    std::map<std::string, std::string> typeDict_;
    std::map<std::string, std::vector<Value>> valuesDict_;
    std::map<std::string, std::vector<std::string>> valuesTranslateDict_;
    Data data1_, data2_, tlv81_, tlv82_;
    std::filesystem::path documentsDirectory_;
    std::filesystem::path stressLogsPath_;
    platform::foundation::DateFormatter dateFormatter_;

    mutable std::mutex m_;  // guards what follows
    HomeManagerRef manager_;
    std::optional<Listeners> listeners_;
    bool hasUpdated_ = false;
    std::shared_ptr<UpdateProtocol> delegate_;
};

}  // namespace vetrix
