/*
 * Drives the toolkit's controls with key presses and direct calls, and checks both what they show
 * and which callbacks fire. Each control gets a Form as parent; those made with `new` are deleted
 * by it, while those on the stack are declared after it and so go first. The conversion tests put
 * a MessageRecorder in place of the message box, because a refused text would otherwise open a
 * modal box and halt the run. Tests that depend on focus or layout show the form and let the event
 * loop run before they look.
 */
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <memory>

#include "base/locale.h"
#include "tests/support/window_support.h"
#include "ui/toolkit.h"

namespace tonlark::ui {
namespace {

using testing::MessageRecorder;

// Logs ItemIndex() at the moment of each change, so `changes` tells how often the handler ran and
// also what it could read at that time: -1 stands for text that matches no item.
struct ComboFixture : ::testing::Test {
  ComboFixture() : form(300, 100, Form::Border::kFixed), combo(new ComboBox(&form, 8, 8, 121)) {
    combo->SetItemsCommaText(QStringLiteral("11025,22050,44100,48000"));
    combo->OnChange = [this](ComboBox& sender) { changes.push_back(sender.ItemIndex()); };
    form.show();
  }
  // Declared before `combo`, because members are initialised in this order and the combo box needs
  // the form as its parent.
  Form form;
  ComboBox* combo;
  std::vector<int> changes;
};

// The counterpart of PickingAnItemRaisesAChange: the same move between items, but made by code,
// must stay silent, or a window that fills in its fields would react to itself.
TEST_F(ComboFixture, SettingTheIndexFromCodeRaisesNoChange) {
  combo->SetItemIndex(2);
  EXPECT_EQ(combo->ItemIndex(), 2);
  EXPECT_EQ(combo->Text(), "44100");
  EXPECT_TRUE(changes.empty());
}

TEST_F(ComboFixture, TypedTextGivesTheMatchingItemOrMinusOne) {
  combo->SetItemIndex(0);
  combo->setFocus();
  // With everything selected the first key replaces "11025", so the field runs through "4", "44",
  // "441", "4410" and "44100". Only the last is an item, which makes four changes with -1 and a
  // fifth with 2.
  combo->lineEdit()->selectAll();
  QTest::keyClicks(combo->lineEdit(), QStringLiteral("4410"));
  EXPECT_EQ(combo->ItemIndex(), -1);
  QTest::keyClicks(combo->lineEdit(), QStringLiteral("0"));
  EXPECT_EQ(combo->ItemIndex(), 2);
  // Every typed character is a change; the last one matched item 2.
  ASSERT_EQ(changes.size(), 5u);
  EXPECT_EQ(changes.front(), -1);
  EXPECT_EQ(changes.back(), 2);
  // A typed text that matches nothing is kept as typed (no completion, no new item).
  combo->lineEdit()->selectAll();
  QTest::keyClicks(combo->lineEdit(), QStringLiteral("12a"));
  // Return is where an editable Qt combo box would add the typed text as a new item; the count of
  // 4 below shows that it does not.
  QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(combo->Text(), "12a");
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->count(), 4);
}

TEST_F(ComboFixture, PickingAnItemRaisesAChange) {
  combo->SetItemIndex(0);
  combo->setFocus();
  // The Down key counts as the user's own choice: it moves from item 0 to item 1 and reports once.
  QTest::keyClick(combo, Qt::Key_Down);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], 1);
  EXPECT_EQ(combo->Text(), "22050");
}

TEST(UpDownTest, StepsWrapAroundOnlyWhenAsked) {
  Form form(100, 100, Form::Border::kFixed);
  UpDown picker(&form, 0, 0, 17, 21, 3);
  picker.Min = 0;
  picker.Max = 17;
  std::vector<int> clicks;
  // Tag and position share one number: 317 is the control with tag 3 at position 17.
  picker.OnClick = [&](UpDown& sender) { clicks.push_back(sender.Tag * 100 + sender.Position()); };

  picker.Step(false);
  EXPECT_EQ(picker.Position(), 0);  // stops at the minimum without wrap
  picker.Wrap = true;
  picker.Step(false);
  EXPECT_EQ(picker.Position(), 17);
  picker.Step(true);
  EXPECT_EQ(picker.Position(), 0);
  picker.Step(true);
  EXPECT_EQ(picker.Position(), 1);
  // The first 300 comes from the step that was stopped at the minimum: a step is reported even
  // when the position stays the same.
  EXPECT_EQ(clicks, (std::vector<int>{300, 317, 300, 301}));
}

TEST(ProgressBarTest, PositionsAreClampedIntoTheRange) {
  Form form(100, 100, Form::Border::kFixed);
  ProgressBar bar(&form, 0, 0, 81, 16, -29, 0);
  // The order matters. -30 follows a shown 0, so a bar that ignored values outside its range, as
  // QProgressBar does by itself, would still show 0 there and fail.
  for (const auto& [asked, shown] : std::vector<std::pair<int, int>>{
           {-45, -29}, {-29, -29}, {-10, -10}, {0, 0}, {3, 0}, {-30, -29}}) {
    bar.SetPosition(asked);
    EXPECT_EQ(bar.Position(), shown) << "asked " << asked;
  }
}

// A leading blank is accepted, and "$1234" is 4660 in decimal. Each refused text gives nullopt and
// exactly one message, which quotes the text as it was typed.
TEST(NumberConversion, IntegersAreDecimalOrDollarHex) {
  MessageRecorder recorder;
  EXPECT_EQ(ToInteger(nullptr, QStringLiteral(" 4660")), 4660);
  EXPECT_EQ(ToInteger(nullptr, QStringLiteral("$1234")), 0x1234);
  EXPECT_EQ(ToInteger(nullptr, QStringLiteral("-7")), -7);
  EXPECT_TRUE(recorder.Messages().empty());
  EXPECT_EQ(ToInteger(nullptr, QStringLiteral("12a")), std::nullopt);
  // An empty field is an error like any other, not a zero.
  EXPECT_EQ(ToInteger(nullptr, QString()), std::nullopt);
  ASSERT_EQ(recorder.Messages().size(), 2u);
  EXPECT_EQ(recorder.Messages()[0], QStringLiteral("\"12a\" ist kein gültiger Integerwert."));
  EXPECT_EQ(recorder.Messages()[1], QStringLiteral("\"\" ist kein gültiger Integerwert."));
}

// The same conversion is run under two locales. With the German one the comma separates the
// decimals and a point is refused; the locale is shared by the whole process, and the test leaves
// the neutral one behind.
TEST(NumberConversion, RealsFollowTheUsersDecimalSeparator) {
  MessageRecorder recorder;
  SetUserLocale(LocaleFacts::German());
  EXPECT_EQ(ToReal(nullptr, QStringLiteral("5512,5")), 5512.5);
  EXPECT_EQ(ToReal(nullptr, QStringLiteral("5512.5")), std::nullopt);
  SetUserLocale(LocaleFacts::Neutral());
  EXPECT_EQ(ToReal(nullptr, QStringLiteral("2500.25")), 2500.25);
  ASSERT_EQ(recorder.Messages().size(), 1u);
  EXPECT_EQ(recorder.Messages()[0], QStringLiteral("\"5512.5\" ist kein gültiger Gleitkommawert."));
}

TEST(EditTest, EnterCanBeSwallowedAndFocusEventsArrive) {
  Form form(300, 100, Form::Border::kFixed);
  Edit* first = new Edit(&form, 8, 8, 121, 21, QStringLiteral("$12"));
  Edit* second = new Edit(&form, 8, 40, 121, 21);
  std::vector<std::string> events;
  first->OnEnter = [&](Edit&) { events.push_back("enter"); };
  first->OnExit = [&](Edit&) { events.push_back("exit"); };
  // Returning true claims the key, so the line edit does not handle it.
  first->OnReturnKey = [&](Edit&) {
    events.push_back("return");
    return true;
  };
  form.show();
  // Qt delivers focus to the widgets of the active window, so without this the setFocus() calls
  // would raise neither OnEnter nor OnExit.
  QApplication::setActiveWindow(&form);
  first->setFocus();
  testing::RunEvents(20);
  QTest::keyClick(first, Qt::Key_Return);
  EXPECT_TRUE(first->hasFocus());
  second->setFocus();
  testing::RunEvents(20);
  EXPECT_EQ(events, (std::vector<std::string>{"enter", "return", "exit"}));
}

TEST(RichViewTest, TabStopsPlaceFieldsAtTheirPoints) {
  Form form(800, 300, Form::Border::kSizeable);
  RichView* view = new RichView(&form);
  view->setGeometry(0, 0, 800, 300);
  const std::vector<double> stops = {50, 70, 120, 200, 250};
  view->SetTabStopsPoints(stops);
  ASSERT_EQ(view->TabStopsPoints().size(), stops.size());
  for (std::size_t k = 0; k < stops.size(); ++k) {
    EXPECT_NEAR(view->TabStopsPoints()[k], stops[k], 1e-9);
  }
  form.show();
  // Clearing resets the paragraph that carries the stops, so the text appended next would fall
  // back to Qt's default tabs if they were not applied again.
  view->Clear();  // clearing keeps the stops
  view->AppendAtEnd(QStringLiteral("a\tb\tc\td\te\tf\n"));
  testing::RunEvents(20);

  const QTextBlock line = view->document()->firstBlock();
  const QTextLayout* layout = line.layout();
  ASSERT_NE(layout, nullptr);
  // Stops are given in points, the layout measures in pixels: at 96 dpi the first stop, 50 points,
  // lies at 66.7 pixels.
  const double pixelsPerPoint = view->logicalDpiX() / 72.0;
  const QString text = line.text();
  int stop = 0;
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] != QLatin1Char('\t')) continue;
    const double x = layout->lineAt(0).cursorToX(i + 1);
    EXPECT_NEAR(x, stops[stop] * pixelsPerPoint, 1.0)
        << "field after tab " << stop << " at " << x << ", dpi " << view->logicalDpiX();
    ++stop;
  }
  // Makes sure that the loop met all five tabs and did not pass by checking nothing.
  EXPECT_EQ(stop, 5);
}

TEST(RichViewTest, TextIsAppendedAtTheEndWhateverTheUserSelected) {
  Form form(400, 120, Form::Border::kSizeable);
  RichView* view = new RichView(&form);
  view->setGeometry(0, 0, 400, 120);
  form.show();
  // Fifty lines are far more than 120 pixels can show, so the scroll bar has a range to move in.
  for (int i = 0; i < 50; ++i) view->AppendAtEnd(QStringLiteral("line %1\n").arg(i));
  // The user selects the first line and scrolls to the top.
  QTextCursor selection(view->document());
  // A new cursor stands at position 0; keeping the anchor there while moving selects the whole
  // first line.
  selection.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  view->setTextCursor(selection);
  view->verticalScrollBar()->setValue(0);

  view->AppendAtEnd(QStringLiteral("last\n"));
  testing::RunEvents(20);
  // The selected line is still there: appending neither replaced it nor wrote at the user's caret.
  EXPECT_TRUE(view->toPlainText().startsWith(QStringLiteral("line 0\nline 1\n")));
  EXPECT_TRUE(view->toPlainText().endsWith(QStringLiteral("line 49\nlast\n")));
  EXPECT_FALSE(view->textCursor().hasSelection());
  EXPECT_EQ(view->textCursor().position(), view->TextLength());
  // Scrolled so that the caret at the end is in view.
  EXPECT_GT(view->verticalScrollBar()->value(), 0);
  EXPECT_TRUE(view->viewport()->rect().contains(view->cursorRect()));
  EXPECT_TRUE(view->isReadOnly());
  EXPECT_FALSE(view->document()->isUndoAvailable());
}

TEST(FormTest, FixedFormsKeepTheirClientSizeAndGrowOnRequest) {
  Form form(671, 212, Form::Border::kFixed);
  EXPECT_EQ(form.size(), QSize(671, 212));
  // Equal limits are what stops the user from resizing the window, so they must be equal again
  // after the height has changed.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  form.SetClientHeight(252);
  EXPECT_EQ(form.size(), QSize(671, 252));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
}

TEST(LabelTest, ColourTurnsOnAndBackToTheWindowsOwn) {
  Form form(100, 40, Form::Border::kFixed);
  Label label(&form, 8, 0, QStringLiteral("level"));
  EXPECT_FALSE(label.Color().isValid());
  label.SetColor(QColor(255, 0, 0));
  EXPECT_EQ(label.Color(), QColor(255, 0, 0));
  // An invalid colour means "none of its own", both when setting and when reading.
  label.SetColor(QColor());
  EXPECT_FALSE(label.Color().isValid());
  EXPECT_EQ(label.pos(), QPoint(8, 0));
}

TEST(FixedPitchFontTest, EveryCharacterOfASequenceTakesTheSameWidth) {
  // The face the project installs comes first; a machine with other fixed faces (whose
  // system "fixed" font may not be fixed-pitch) must not change it.
  EXPECT_EQ(QFontInfo(FixedPitchFont(10.0)).family(), QStringLiteral("Liberation Mono"));
  // Several sizes, because advances are measured in whole pixels and rounding may differ from size
  // to size.
  for (const double pointSize : {8.0, 10.0, 14.0}) {
    SCOPED_TRACE(pointSize);
    EXPECT_TRUE(AdvancesAlike(FixedPitchFont(pointSize)));
  }
  // Without any of the named faces, a face is chosen by what its characters measure.
  const QString fallback = FixedPitchFamily({QStringLiteral("No Such Face Anywhere")});
  ASSERT_FALSE(fallback.isEmpty());
  QFont font(fallback);
  font.setPointSizeF(10.0);
  EXPECT_TRUE(AdvancesAlike(font)) << fallback.toStdString();
  // The counter-check: a proportional face must fail, or the expectations above would prove
  // nothing.
  EXPECT_FALSE(AdvancesAlike(StandardFont()));
}

}  // namespace
}  // namespace tonlark::ui
