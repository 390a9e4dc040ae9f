/*
 * Checks the launcher screen through its table, and an archive class whose operations fail. The
 * fixture shows a launcher before a test has chosen its settings, so the launcher tests set both
 * settings, reload the table and only then read or select rows. Selecting the certification row
 * leads to the screen registered by name in ScreenFactories, and the outcome is read from the
 * launcher's presented controller. Work on views goes through onMain, while the settings are
 * changed from the test's own thread.
 */
#include "app/run/ViewController.h"

#include <gtest/gtest.h>

#include "app/run/ScreenFactories.h"
#include "app/run/TMArchive.h"
#include "framework/runtime/GlobalSettings.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "tests/support/UiTestSupport.h"

namespace {

using platform::foundation::Value;
using platform::ui::IndexPath;

// The screen registered under the certification screen's description name.
class CertificationStandIn : public platform::ui::ViewController {
public:
    std::string className() const override { return "CertificationStandIn"; }
};

class LauncherTest : public uitest::UiTest {
protected:
    void SetUp() override {
        onMain([&] {
            launcher = std::make_shared<vetrix::ViewController>();
            window = show(launcher);
        });
    }
    // Writes both settings every time, because they are shared and a value left by an earlier case
    // would otherwise change the rows.
    static void setModes(bool internal, bool certification) {
        auto& settings = trelmo::GlobalSettings::sharedSettings();
        settings.setDefaultsValue(Value(internal), "isInternalInstall");
        settings.setDefaultsValue(Value(certification), "certificationEnabled");
    }

    testsupport::TempDataRoot dataRoot;
    std::shared_ptr<vetrix::ViewController> launcher;
    std::shared_ptr<platform::ui::Window> window;
};

TEST_F(LauncherTest, RowsFollowTheTwoSettingsAndFillTheTable) {
    struct Case {
        bool internal, certification;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {false, false, {"Trelmo"}},
        {true, false, {"Trelmo", "Certification", "Korsel"}},
        {false, true, {"Trelmo", "Certification", "Korsel"}},
        {true, true, {"Trelmo", "Certification", "Korsel"}},
    };
    for (const auto& c : cases) {
        setModes(c.internal, c.certification);
        onMain([&] {
            auto table = launcher->tableView();
            ASSERT_TRUE(table);
            table->reloadData();
            std::vector<std::string> rows;
            double total = 0;
            for (std::int64_t r = 0; r < table->numberOfRowsInSection(0); ++r) {
                rows.push_back(table->cellForRowAtIndexPath(IndexPath::forRow(r, 0))->textLabel()->text());
                total += table->heightForRowAtIndexPath(IndexPath::forRow(r, 0));
            }
            EXPECT_EQ(rows, c.rows) << c.internal << c.certification;
            // The row heights add up to the table's height whether there is one row or three, so
            // no strip stays empty.
            EXPECT_DOUBLE_EQ(total, table->bounds().size.height) << c.internal << c.certification;
        });
    }
}

TEST_F(LauncherTest, OnlyCertificationLeadsAnywhere) {
    setModes(false, true);
    vetrix::ScreenFactories::registerNamed(vetrix::ViewController::kCertificationDescription,
                                           [] { return std::make_shared<CertificationStandIn>(); });
    struct Case {
        std::int64_t row;
        bool presents;
    };
    // The row that presents comes last: nothing here dismisses its screen, so a later row would
    // still find a presented controller and its check for none would fail.
    const Case cases[] = {{0, false}, {2, false}, {1, true}};
    for (const auto& c : cases) {
        onMain([&] {
            auto table = launcher->tableView();
            table->reloadData();
            // The row accepts the tap, yet its selection is cleared again, for rows that lead
            // nowhere as well.
            EXPECT_TRUE(table->userSelectRow(IndexPath::forRow(c.row, 0)));
            EXPECT_FALSE(table->indexPathForSelectedRow()) << "row " << c.row << " stays selected";
            auto presented = launcher->presentedViewController();
            EXPECT_EQ(presented != nullptr, c.presents) << "row " << c.row;
            if (c.presents) {
                EXPECT_EQ(presented->className(), "CertificationStandIn");
            }
        });
    }
}

TEST_F(LauncherTest, CertificationWithoutARegisteredScreenPresentsNothing) {
    setModes(true, false);
    onMain([&] {
        launcher->tableView()->reloadData();
        // Row 1 is Certification, shown here through the internal-install setting; with no screen
        // for its name the selection is still accepted and simply presents nothing.
        EXPECT_TRUE(launcher->tableView()->userSelectRow(IndexPath::forRow(1, 0)));
        EXPECT_FALSE(launcher->presentedViewController());
    });
}

TEST(TMArchiveTest, ReportsNothingAndFailsEveryOperation) {
    vetrix::TMArchive archive("logs.zip");
    // The name passed to the constructor does not show; name() stays empty until setName is
    // called.
    EXPECT_EQ(archive.name(), "");
    EXPECT_EQ(archive.fileCount(), 0u);
    EXPECT_EQ(archive.folderCount(), 0u);
    EXPECT_EQ(archive.errorCount(), 0u);
    EXPECT_TRUE(archive.archiveData().empty());
    EXPECT_FALSE(archive.addFile("/etc/hostname", "hostname"));
    EXPECT_FALSE(archive.writeToFile("archive.zip"));
    archive.setName("named.zip");
    EXPECT_EQ(archive.name(), "named.zip");
    // A name set beforehand does not help: writing without a path fails as well, and neither
    // attempt leaves a file behind.
    EXPECT_FALSE(archive.writeToFile());
    EXPECT_FALSE(std::filesystem::exists("named.zip"));
    EXPECT_FALSE(std::filesystem::exists("archive.zip"));
}

}  // namespace
