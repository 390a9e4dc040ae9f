// Text fields and text views: editing through the delegate, what typing and return do.
#include <gtest/gtest.h>

#include "platform/ui/Driver.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SearchController.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "tests/support/UiTestSupport.h"

namespace {

using namespace platform::ui;

// Allows at most `limit` UTF-16 units of digits; records the delegate calls.
struct DigitsOnly : TextFieldDelegate {
    // Bounds the length of the whole text after a change, not of a single replacement.
    std::size_t limit = 8;
    std::vector<std::string> calls;
    // The answer given to every request to end editing. The tests turn it off to hold a field in
    // editing, then on again to release it.
    bool allowEnd = true;
    bool textFieldShouldBeginEditing(TextField&) override { return calls.push_back("shouldBegin"), true; }
    void textFieldDidBeginEditing(TextField&) override { calls.push_back("didBegin"); }
    bool textFieldShouldEndEditing(TextField&) override { return calls.push_back("shouldEnd"), allowEnd; }
    void textFieldDidEndEditing(TextField&) override { calls.push_back("didEnd"); }
    // Resigns before it returns, so "shouldEnd" and "didEnd" are recorded right after "return",
    // within the same key press.
    bool textFieldShouldReturn(TextField& f) override {
        calls.push_back("return");
        f.resignFirstResponder();
        return true;
    }
    // Leaves no entry in `calls`, so the recorded list shows the course of editing and not each
    // character offered.
    bool textFieldShouldChangeCharactersInRange(TextField& f, TextRange range,
                                                const std::string& replacement) override {
        // An empty replacement passes this loop, so a plain deletion is not refused for its
        // characters.
        for (char c : replacement)
            if (c < '0' || c > '9') return false;
        // Counts the text as it would be after the change. With "1234" replaced whole by nine
        // digits, 4 - 4 + 9 = 9 is over 8 and refused; eight digits give 4 - 4 + 8 = 8 and pass.
        // The range has to lie within the text, since the subtraction is unsigned.
        return f.text().size() - range.length + replacement.size() <= limit;
    }
};

class TextInputTest : public uitest::UiTest {
protected:
    Driver driver;
};

TEST_F(TextInputTest, TypingAsksTheDelegateForEachChange) {
    onMain([&] {
        auto field = std::make_shared<TextField>();
        auto delegate = std::make_shared<DigitsOnly>();
        field->setDelegate(delegate);
        int changes = 0;
        field->addAction(
            "c", [&](const std::shared_ptr<Control>&) { ++changes; }, ControlEvent::EditingChanged);

        // Each character is offered on its own: the delegate refuses "a" and the other four go in,
        // which makes four change events. One refused character does not make typeText report
        // failure.
        EXPECT_TRUE(driver.typeText(field, "12a34"));
        EXPECT_EQ(field->text(), "1234");
        EXPECT_EQ(changes, 4);
        EXPECT_FALSE(driver.fillTextField(field, "123456789")) << "nine digits are too many";
        EXPECT_EQ(field->text(), "1234");
        EXPECT_TRUE(driver.fillTextField(field, "87654321"));
        EXPECT_TRUE(driver.pressReturn(field));
        EXPECT_FALSE(field->isFirstResponder());
        // One "shouldBegin" and "didBegin" cover all three rounds of input, because the field
        // stays first responder from the first typing until return is pressed.
        EXPECT_EQ(delegate->calls,
                  (std::vector<std::string>{"shouldBegin", "didBegin", "return", "shouldEnd", "didEnd"}));
    });
}

TEST_F(TextInputTest, ADelegateCanKeepTheFieldEditingAndADisabledFieldTakesNoText) {
    onMain([&] {
        auto field = std::make_shared<TextField>();
        auto delegate = std::make_shared<DigitsOnly>();
        field->setDelegate(delegate);
        // Filling leaves the field editing, which the endEditing calls below rely on.
        ASSERT_TRUE(driver.fillTextField(field, "1"));
        delegate->allowEnd = false;
        EXPECT_FALSE(driver.endEditing());
        EXPECT_TRUE(field->isEditing());
        delegate->allowEnd = true;
        EXPECT_TRUE(driver.endEditing());

        // Ending editing by force still asks the delegate (where a field commits its text), but
        // the field ends editing whatever it answers.
        auto container = std::make_shared<View>();
        // endEditing on a view looks for the editing field among its subviews, so the field needs
        // a parent here.
        container->addSubview(field);
        ASSERT_TRUE(field->becomeFirstResponder());
        delegate->allowEnd = false;
        delegate->calls.clear();
        EXPECT_FALSE(container->endEditing(false));
        EXPECT_TRUE(field->isEditing());
        EXPECT_TRUE(container->endEditing(true));
        EXPECT_FALSE(field->isEditing());
        EXPECT_FALSE(field->isFirstResponder());
        // The refused call gives the first "shouldEnd" and stops there. The forced one asks again,
        // gets the same refusal and still goes on to "didEnd".
        EXPECT_EQ(delegate->calls, (std::vector<std::string>{"shouldEnd", "shouldEnd", "didEnd"}));

        auto disabled = std::make_shared<TextField>();
        disabled->setEnabled(false);
        EXPECT_FALSE(driver.fillTextField(disabled, "x"));
        EXPECT_EQ(disabled->text(), "");
    });
}

TEST_F(TextInputTest, SecureEntryShowsBulletsAndRangesCountUtf16Units) {
    onMain([&] {
        auto field = std::make_shared<TextField>();
        field->setSecureTextEntry(true);
        field->setText("p\xC3\xA4ss");  // "päss"
        EXPECT_EQ(field->displayedText(), "\u2022\u2022\u2022\u2022");
        // The second letter takes two bytes in UTF-8 but one UTF-16 unit, so a range of length 1
        // at 1 covers it whole. Counted in bytes, the same range would cut the letter in half and
        // leave broken text.
        EXPECT_TRUE(field->replaceCharacters(TextRange{1, 1}, "a"));
        EXPECT_EQ(field->text(), "pass");
        EXPECT_EQ(field->displayedText().find("pass"), std::string::npos);
    });
}

TEST_F(TextInputTest, ANonEditableTextViewDoesNotBeginEditing) {
    struct Resigns : TextViewDelegate {
        int began = 0;
        // Resigns from inside the callback, so the view has already lost first responder when the
        // driver goes on to put its text in.
        void textViewDidBeginEditing(TextView& v) override {
            ++began;
            v.resignFirstResponder();
        }
    };
    onMain([&] {
        auto view = std::make_shared<TextView>(Rect(0, 0, 100, 20));
        auto delegate = std::make_shared<Resigns>();
        view->setDelegate(delegate);
        view->setEditable(false);
        // The refusal comes before the delegate hears of any editing, hence the count of 0 below.
        EXPECT_FALSE(driver.typeText(view, "x"));
        EXPECT_EQ(delegate->began, 0);
        view->setEditable(true);
        EXPECT_TRUE(driver.typeText(view, "x"));
        EXPECT_EQ(delegate->began, 1);
        EXPECT_FALSE(view->isFirstResponder());

        view->setText("line\nline\nline\nline");
        // The text has 4 * 4 + 3 = 19 units, so 18 is its last character. Four lines do not fit in
        // a height of 20, and showing that character has to move the offset down.
        view->scrollRangeToVisible(TextRange{18, 1});
        EXPECT_GT(view->contentOffset().y, 0);
    });
}

TEST_F(TextInputTest, TypingInTheSearchBarActivatesTheSearchAndUpdatesResults) {
    struct Updater : SearchResultsUpdating {
        std::vector<std::string> queries;
        void updateSearchResultsForSearchController(SearchController& c) override {
            queries.push_back(c.searchBar()->text());
        }
    };
    onMain([&] {
        auto search = std::make_shared<SearchController>();
        auto updater = std::make_shared<Updater>();
        search->setSearchResultsUpdater(updater);
        EXPECT_TRUE(driver.typeInSearchBar(search->searchBar(), "lamp"));
        EXPECT_TRUE(search->isActive());
        // Compares the last query alone, so the test does not fix how many updates the typing
        // causes.
        EXPECT_EQ(updater->queries.back(), "lamp");
        search->searchBar()->pressCancel();
        EXPECT_FALSE(search->isActive());
        EXPECT_EQ(search->searchBar()->text(), "");
    });
}

TEST_F(TextInputTest, AnActiveSearchShowsItsResultsUnderTheBarInThePresentationContext) {
    onMain([&] {
        // The screen that defines the context holds a table headed by the bar; the results are a
        // table screen of their own.
        auto results = std::make_shared<TableViewController>(TableViewStyle::Plain);
        auto search = std::make_shared<SearchController>(results);
        auto screen = std::make_shared<ViewController>();
        screen->view()->setFrame(Rect(0, 0, 320, 600));
        auto table = std::make_shared<TableView>(Rect(0, 90, 300, 510), TableViewStyle::Plain);
        screen->view()->addSubview(table);
        auto bar = search->searchBar();
        // The height of 0 is a placeholder that sizeToFit replaces. It has to be set before the
        // bar becomes the table's header, as the results are placed by the bar's lower edge.
        bar->setFrame(Rect(0, 0, 300, 0));
        bar->sizeToFit();
        table->setTableHeaderView(bar);
        auto navigation = std::make_shared<NavigationController>(screen);
        screen->setDefinesPresentationContext(true);
        auto window = show(navigation);

        EXPECT_FALSE(search->resultsContainer());
        EXPECT_TRUE(driver.typeInSearchBar(bar, "lamp"));
        // Held in a local so that its superview can still be checked after cancelling, when the
        // controller has let go of it.
        auto container = search->resultsContainer();
        ASSERT_TRUE(container);
        EXPECT_EQ(container->superview(), screen->view());
        // The table starts at 90 and the bar takes the next 56, so the results begin at 146 and
        // fill the rest of the screen. The height is read from the view, not taken as 600, because
        // the navigation controller may lay the screen out anew. The width is the bar's 300, not
        // the screen's 320.
        const double below = screen->view()->bounds().size.height - 146;
        EXPECT_EQ(container->frame(), Rect(0, 146, 300, below));
        EXPECT_EQ(results->view()->superview(), container);
        EXPECT_EQ(results->view()->frame(), Rect(0, 0, 300, below));
        EXPECT_TRUE(bar->showsCancelButton());
        EXPECT_TRUE(driver.typeInSearchBar(bar, "lamps"));
        EXPECT_EQ(search->resultsContainer(), container) << "shown once";
        bar->pressCancel();
        EXPECT_FALSE(search->resultsContainer());
        EXPECT_FALSE(container->superview());
        EXPECT_FALSE(results->view()->superview());
        EXPECT_FALSE(bar->showsCancelButton());

        // Without results screen, or with no screen holding the bar, nothing is shown.
        auto bare = std::make_shared<SearchController>();
        EXPECT_TRUE(driver.typeInSearchBar(bare->searchBar(), "x"));
        EXPECT_FALSE(bare->resultsContainer());
        auto loose = std::make_shared<SearchController>(std::make_shared<TableViewController>(TableViewStyle::Plain));
        EXPECT_TRUE(driver.typeInSearchBar(loose->searchBar(), "x"));
        EXPECT_FALSE(loose->resultsContainer());
    });
}

}  // namespace
