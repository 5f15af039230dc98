/*
 * Wraps Qt's widgets as controls with fixed pixel positions that report through plain function
 * members, which may be empty and are looked up at the moment of the event. Changes made by code
 * are kept apart from the user's: combo boxes, check boxes and up-down controls call their
 * handlers for user input, not from their setters. InitApplication belongs before the first
 * control, since labels and check boxes measure themselves with the current style and font.
 * Messages and questions go through two replaceable functions, which the number conversions use
 * too. Text passes between QString and Windows-1252 bytes by way of UTF-8.
 */
#include "ui/toolkit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QSettings>
#include <QStyleFactory>
#include <QStyleOptionComplex>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QToolButton>
#include <algorithm>
#include <utility>

#include "base/convert.h"
#include "base/cp1252.h"
#include "base/locale.h"

namespace tonlark::ui {
namespace {

// The common style with a tighter gap between a check box and its caption, so that the
// captions fit the check boxes' designed widths.
class ToolkitStyle : public QProxyStyle {
 public:
  ToolkitStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    // This gap is part of a check box's sizeHint(), which CheckBox::TightenToFit compares with the
    // designed width.
    if (metric == PM_CheckBoxLabelSpacing) return 4;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
  // A narrow drop-down arrow and a thin frame leave a combo box's text the room it had in
  // the designed sizes.
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                       const QWidget* widget) const override {
    if (control == CC_ComboBox && (part == SC_ComboBoxEditField || part == SC_ComboBoxArrow)) {
      const QRect box = option->rect;
      if (part == SC_ComboBoxArrow) {
        // QRect::right() is the last pixel inside, hence the + 1. In a box 121 wide from 0, the
        // arrow covers 105 to 120 and the text field below covers 3 to 103.
        return {box.right() - kComboArrowWidth + 1, box.top(), kComboArrowWidth, box.height()};
      }
      return box.adjusted(3, 2, -kComboArrowWidth - 1, -2);
    }
    return QProxyStyle::subControlRect(control, option, part, widget);
  }

 private:
  static constexpr int kComboArrowWidth = 16;
};

// Returns a reference to the one presenter of the process, so that SetMessagePresenter can swap it
// in place. Being a local static, it exists from the first use on.
MessagePresenter& Presenter() {
  static MessagePresenter presenter = [](QWidget* parent, const QString& message) {
    QMessageBox::critical(parent, QApplication::applicationName(), message);
  };
  return presenter;
}

QuestionPresenter& Questioner() {
  static QuestionPresenter presenter = [](QWidget* parent, const QString& question) {
    // Yes is the default button, so Enter agrees; any other outcome than Yes counts as no.
    return QMessageBox::question(parent, QApplication::applicationName(), question,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
  };
  return presenter;
}

void Place(QWidget* widget, int left, int top, int width, int height) {
  widget->setGeometry(left, top, width, height);
}

}  // namespace

// ---- Application ----

QFont StandardFont() {
  QFont font(QStringLiteral("Liberation Sans"));
  // The hint matters just when the named family is missing and Qt has to pick a substitute.
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(8.0);
  return font;
}

bool AdvancesAlike(const QFont& font) {
  const QFontMetrics metrics(font);
  // The width of "0" is the yardstick for the blank, the digits and the capitals; other characters
  // are not measured.
  const int advance = metrics.horizontalAdvance(QLatin1Char('0'));
  const QString symbols = QStringLiteral(" 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  return std::all_of(symbols.begin(), symbols.end(),
                     [&](QChar symbol) { return metrics.horizontalAdvance(symbol) == advance; });
}

// Tries, in this order, the preferred names, the system's fixed font, and the families flagged as
// fixed-pitch; a name on the preferred list is taken without measuring.
QString FixedPitchFamily(const QStringList& preferred) {
  for (const QString& family : preferred) {
    if (QFontDatabase::hasFamily(family)) return family;
  }
  // What counts is what the characters measure: the font database's fixed-pitch flag is wrong
  // both ways on some machines (the system's fixed font can resolve to a face it does not
  // call fixed-pitch, and to one that is not).
  QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  system.setPointSizeF(10.0);
  // QFontInfo gives the face that was really found, where the font itself may carry just an alias.
  if (AdvancesAlike(system)) return QFontInfo(system).family();
  const QStringList families = QFontDatabase::families();
  for (const QString& family : families) {
    // The flag merely shortens the search; the measuring below decides.
    if (!QFontDatabase::isFixedPitch(family)) continue;
    QFont font(family);
    font.setPointSizeF(10.0);
    if (AdvancesAlike(font)) return family;
  }
  // Nothing measured alike, so the system's choice is returned even though its widths differ.
  return QFontInfo(system).family();
}

QFont FixedPitchFont(double pointSize) {
  // The family is searched for anew at each call.
  QFont font(
      FixedPitchFamily({QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono"),
                        QStringLiteral("Noto Sans Mono")}));
  font.setStyleHint(QFont::TypeWriter);
  font.setPointSizeF(pointSize);
  return font;
}

std::unique_ptr<QSettings> ProgramSettings(const QString& program) {
  // Format, scope and organisation are spelled out, so the place does not depend on the
  // application name, and QSettings::setPath can redirect it.
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                     QStringLiteral("tonlark"), program);
}

void WriteSettings(QWidget* parent, QSettings& settings) {
  static bool told = false;
  // Writes now, because status() can report a failed write only after it was attempted. `told` is
  // shared by all windows of the process, so a folder that stays unwritable is reported once and
  // not at every save.
  settings.sync();
  if (settings.status() == QSettings::NoError || told) return;
  told = true;
  ShowMessage(parent, QStringLiteral("Die Einstellungen lassen sich nicht in „%1“ speichern; "
                                     "beim nächsten Start gelten wieder die vorigen.")
                          .arg(settings.fileName()));
}

void InitApplication(QApplication& app, const QString& title) {
  // The name is also the title of the message and question boxes.
  QApplication::setApplicationName(title);
  // The application takes ownership of the style.
  app.setStyle(new ToolkitStyle);
  QApplication::setFont(StandardFont());
}

MessagePresenter SetMessagePresenter(MessagePresenter presenter) {
  // Hands back the previous presenter, so that a temporary one can be undone by setting the old
  // one again.
  return std::exchange(Presenter(), std::move(presenter));
}

void ShowMessage(QWidget* parent, const QString& message) { Presenter()(parent, message); }

QuestionPresenter SetQuestionPresenter(QuestionPresenter presenter) {
  return std::exchange(Questioner(), std::move(presenter));
}

bool AskYesNo(QWidget* parent, const QString& question) { return Questioner()(parent, question); }

QString InvalidIntegerMessage(const QString& text) {
  return QStringLiteral("\"%1\" ist kein gültiger Integerwert.").arg(text);
}

QString InvalidRealMessage(const QString& text) {
  return QStringLiteral("\"%1\" ist kein gültiger Gleitkommawert.").arg(text);
}

std::optional<int> ToInteger(QWidget* parent, const QString& text) {
  // The conversion works on the Windows-1252 bytes, while the message quotes the text as typed.
  const std::optional<std::int32_t> value = StrToInt(ToCp1252(text));
  if (!value) ShowMessage(parent, InvalidIntegerMessage(text));
  return value;
}

std::optional<double> ToReal(QWidget* parent, const QString& text) {
  // The locale is asked for at each call, so a change of it takes effect at once.
  const std::optional<double> value = StrToFloat(ToCp1252(text), UserLocale());
  if (!value) ShowMessage(parent, InvalidRealMessage(text));
  return value;
}

std::optional<int> ToInteger(QWidget* parent, const QString& text, const QString& field) {
  const std::optional<std::int32_t> value = StrToInt(ToCp1252(text));
  // Puts the field's name in front, for windows where the quoted text alone would not show which
  // field is meant.
  if (!value) ShowMessage(parent, field + QStringLiteral(": ") + InvalidIntegerMessage(text));
  return value;
}

std::optional<double> ToReal(QWidget* parent, const QString& text, const QString& field) {
  const std::optional<double> value = StrToFloat(ToCp1252(text), UserLocale());
  if (!value) ShowMessage(parent, field + QStringLiteral(": ") + InvalidRealMessage(text));
  return value;
}

QString FromCp1252(std::string_view text) {
  const std::string utf8 = Cp1252ToUtf8(text);
  // The length is passed along, so a zero byte inside the text does not end it.
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToCp1252(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return Utf8ToCp1252(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// ---- Form ----

Form::Form(int clientWidth, int clientHeight, Border border) : border_(border) {
  // Closing just hides the form. It belongs to whoever made it, possibly as a local variable, so
  // Qt must not delete it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  if (border_ == Border::kFixed) {
    // CustomizeWindowHint switches off the default title bar buttons; those wanted are then named
    // one by one, and maximising is left out.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(clientWidth, clientHeight);
  } else {
    resize(clientWidth, clientHeight);
  }
}

void Form::SetClientHeight(int height) {
  if (border_ == Border::kFixed) {
    // A plain resize() would be held at the old height by the fixed minimum and maximum;
    // setFixedSize moves both along.
    setFixedSize(width(), height);
  } else {
    resize(width(), height);
  }
}

void Form::CenterOnScreen() {
  const QScreen* where = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (where == nullptr) return;
  const QRect area = where->availableGeometry();
  // The size of the frame is not counted. On a free area of 1920 by 1080 at the origin, a form of
  // 671 by 212 goes to (624, 433).
  move(area.center() - QPoint(width() / 2, height() / 2));
}

void Form::closeEvent(QCloseEvent* event) {
  // The handler is told and not asked: the event is accepted afterwards whatever it did.
  if (OnClose) OnClose();
  event->accept();
}

void Form::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (OnResize) OnResize();
}

// ---- Controls ----

Label::Label(QWidget* parent, int left, int top, const QString& caption) : QLabel(parent) {
  move(left, top);
  SetCaption(caption);
}

void Label::SetCaption(const QString& caption) {
  setText(caption);
  // No layout manages the label, so it must follow its text itself or a longer caption would be
  // cut off.
  resize(sizeHint());
}

void Label::SetColor(const QColor& color) {
  if (!color.isValid()) {
    setAutoFillBackground(false);
    // An empty palette makes the label take its colours from its surroundings again.
    setPalette(QPalette());
    return;
  }
  QPalette shade = palette();
  shade.setColor(QPalette::Window, color);
  setPalette(shade);
  // Without this the label would leave its background unpainted and the colour would not show.
  // Color() reads the same flag to tell whether a colour is set.
  setAutoFillBackground(true);
}

QColor Label::Color() const {
  return autoFillBackground() ? palette().color(QPalette::Window) : QColor();
}

Button::Button(QWidget* parent, int left, int top, int width, int height, const QString& caption,
               int tag)
    : QPushButton(caption, parent), Tag(tag) {
  Place(this, left, top, width, height);
  connect(this, &QPushButton::clicked, this, [this] {
    if (OnClick) OnClick(*this);
  });
}

CheckBox::CheckBox(QWidget* parent, int left, int top, int width, int height,
                   const QString& caption)
    : QCheckBox(caption, parent) {
  Place(this, left, top, width, height);
  // Comes after Place, because the width set there is the limit to fit into.
  TightenToFit();
  connect(this, &QCheckBox::clicked, this, [this] {
    if (OnClick) OnClick(*this);
  });
}

// Raises no OnClick: setChecked emits toggled, but not the clicked signal that the constructor
// connected.
void CheckBox::SetChecked(bool checked) { setChecked(checked); }

// Narrows the letter spacing in steps of 0.1 pixel until the caption fits, measuring again after
// each step. It gives up after at most ten steps, and a caption that is still too wide stays so.
void CheckBox::TightenToFit() {
  constexpr double kStep = 0.1;
  constexpr double kTightest = -1.0;  // pixels between letters; tighter gets hard to read
  QFont face = font();
  for (double spacing = -kStep; sizeHint().width() > width() && spacing >= kTightest;
       spacing -= kStep) {
    face.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    setFont(face);
  }
}

ComboBox::ComboBox(QWidget* parent, int left, int top, int width, int height) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  // Typed text stays what was typed; it is matched against the items as a whole.
  setCompleter(nullptr);
  Place(this, left, top, width, height);
  // Qt emits activated for a pick and textEdited for typing, both by the user. `fromCode_` also
  // keeps OnChange silent while SetItems, SetItemIndex or SetText is at work.
  connect(this, &QComboBox::activated, this, [this] {
    if (OnChange && !fromCode_) OnChange(*this);
  });
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
    if (OnChange && !fromCode_) OnChange(*this);
  });
  // An entry wider than the field shows its start, where it says what it is ("Auftrag
  // übernommen", not "uftrag übernommen"); typed text keeps the caret where the user types.
  connect(this, &QComboBox::currentIndexChanged, this, [this] { lineEdit()->home(false); });
  // Picking the entry that is already current does not change the index, so the connection above
  // would miss it.
  connect(this, &QComboBox::activated, this, [this] { lineEdit()->home(false); });
}

void ComboBox::SetItems(const std::vector<QString>& items) {
  fromCode_ = true;
  clear();
  for (const QString& item : items) addItem(item);
  // Qt makes the first item added to an empty list the current one; this takes that back, so the
  // list starts with nothing chosen.
  setCurrentIndex(-1);
  fromCode_ = false;
}

void ComboBox::SetItemsKeepingChoice(const std::vector<QString>& items) {
  // The choice is remembered by its text, since its index may differ in the new list. If the text
  // is gone, or what was typed matched no item, the first item is chosen; with an empty list,
  // none.
  const QString chosen = ItemIndex() >= 0 ? Text() : QString();
  SetItems(items);
  const int kept = chosen.isEmpty() ? -1 : findText(chosen);
  SetItemIndex(kept >= 0 ? kept : 0);
}

void ComboBox::SetItemsCommaText(const QString& commaText) {
  std::vector<QString> items;
  // Blanks and empty parts are kept: "a,,b" gives three items.
  for (const QString& item : commaText.split(QLatin1Char(','))) items.push_back(item);
  SetItems(items);
}

std::vector<QString> ComboBox::Items() const {
  std::vector<QString> items;
  for (int i = 0; i < count(); ++i) items.push_back(itemText(i));
  return items;
}

int ComboBox::ItemIndex() const {
  const QString shown = currentText();
  const int current = currentIndex();
  // Qt keeps the last picked index while the user types, so it counts only as long as its text is
  // still shown. Checking it before the search also gives the right one of two items with equal
  // texts.
  if (current >= 0 && itemText(current) == shown) return current;
  return findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void ComboBox::SetItemIndex(int index) {
  fromCode_ = true;
  // An index past the end chooses nothing: with four items, 4 becomes -1.
  setCurrentIndex(index < count() ? index : -1);
  if (index < 0) setEditText(QString());
  fromCode_ = false;
}

void ComboBox::SetText(const QString& text) {
  fromCode_ = true;
  // Leaves Qt's current index alone; ItemIndex() goes by the text and finds the matching item.
  setEditText(text);
  lineEdit()->home(false);
  fromCode_ = false;
}

Edit::Edit(QWidget* parent, int left, int top, int width, int height, const QString& text)
    : QLineEdit(text, parent) {
  Place(this, left, top, width, height);
}

void Edit::focusInEvent(QFocusEvent* event) {
  // The base class goes first, so the handler finds the field with its focus already settled.
  QLineEdit::focusInEvent(event);
  if (OnEnter) OnEnter(*this);
}

void Edit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (OnExit) OnExit(*this);
}

void Edit::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // A handler that returns false, or none at all, leaves Return and the keypad's Enter to the line
  // edit.
  if (enter && OnReturnKey && OnReturnKey(*this)) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

UpDown::UpDown(QWidget* parent, int left, int top, int width, int height, int tag)
    : QWidget(parent), Tag(tag) {
  Place(this, left, top, width, height);
  auto* up = new QToolButton(this);
  auto* down = new QToolButton(this);
  up->setArrowType(Qt::UpArrow);
  down->setArrowType(Qt::DownArrow);
  up->setGeometry(0, 0, width, height / 2);
  // The lower button takes the odd pixel: a height of 21 is split into 10 and 11.
  down->setGeometry(0, height / 2, width, height - height / 2);
  // While a button is held down, clicked repeats, and with it Step and OnClick.
  up->setAutoRepeat(true);
  down->setAutoRepeat(true);
  QObject::connect(up, &QToolButton::clicked, this, [this] { Step(true); });
  QObject::connect(down, &QToolButton::clicked, this, [this] { Step(false); });
}

void UpDown::SetPosition(int position) {
  // std::clamp is undefined when the upper bound lies below the lower one, hence the max; with Min
  // above Max the position becomes Min.
  position_ = std::clamp(position, Min, std::max(Min, Max));
}

void UpDown::Step(bool up) {
  int next = position_ + (up ? 1 : -1);
  // With a range of 0 to 17, a step up from 17 gives 18, which becomes 0 with Wrap and 17 without.
  if (next > Max) next = Wrap ? Min : Max;
  if (next < Min) next = Wrap ? Max : Min;
  position_ = next;
  if (OnClick) OnClick(*this);
}

TrackBar::TrackBar(QWidget* parent, int left, int top, int width, int height, int min, int max,
                   int position)
    : QSlider(Qt::Horizontal, parent) {
  Place(this, left, top, width, height);
  setRange(min, max);
  setTickPosition(QSlider::TicksBelow);
  setTickInterval(1);
  setPageStep(1);
  // Set after the range, which would otherwise still be Qt's default and cut the position off.
  setValue(position);
}

ProgressBar::ProgressBar(QWidget* parent, int left, int top, int width, int height, int min,
                         int max)
    : QProgressBar(parent) {
  Place(this, left, top, width, height);
  setRange(min, max);
  setTextVisible(false);
  setValue(min);
}

void ProgressBar::SetPosition(int position) {
  // QProgressBar ignores a value outside its range and would go on showing the old one; clamped,
  // the bar goes to the nearer end.
  setValue(std::clamp(position, minimum(), maximum()));
}

Memo::Memo(QWidget* parent, int left, int top, int width, int height) : QPlainTextEdit(parent) {
  Place(this, left, top, width, height);
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  // Without scroll bars and wrapping, longer text is simply cut at the edges.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  document()->setDocumentMargin(2);
  // An edit control's tab stops: every 32 dialog units, eight average characters.
  setTabStopDistance(8 * fontMetrics().averageCharWidth());
}

void Memo::SetText(const QString& text) {
  // Setting the same text again would put the caret and the view back to the start for nothing.
  if (toPlainText() != text) setPlainText(text);
}

RichView::RichView(QWidget* parent) : QTextEdit(parent) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setAcceptRichText(false);
  // A permanent scroll bar keeps the wrapping width the same when the text outgrows the view.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setLineWrapMode(QTextEdit::WidgetWidth);
}

void RichView::SetTabStopsPoints(const std::vector<double>& points) {
  tabStopsPoints_ = points;
  ApplyTabStops();
}

// The stops belong to the paragraphs: every paragraph gets them, and a paragraph that text
// adds inherits them from the one it is split from.
void RichView::ApplyTabStops() {
  // A point is 1/72 inch: at 96 dpi, 50 points are 66.7 pixels.
  const double pixelsPerPoint = logicalDpiX() / 72.0;
  QList<QTextOption::Tab> tabs;
  for (const double point : tabStopsPoints_) {
    tabs.append(QTextOption::Tab(point * pixelsPerPoint, QTextOption::LeftTab));
  }
  QTextBlockFormat format;
  format.setTabPositions(tabs);
  QTextCursor everything(document());
  everything.select(QTextCursor::Document);
  // Merging changes the tab stops and leaves the other paragraph settings as they are.
  everything.mergeBlockFormat(format);
}

std::vector<double> RichView::TabStopsPoints() const {
  const double pixelsPerPoint = logicalDpiX() / 72.0;
  std::vector<double> points;
  // The last paragraph is the one that appended text continues.
  const QTextBlockFormat format = document()->lastBlock().blockFormat();
  for (const QTextOption::Tab& tab : format.tabPositions()) {
    points.push_back(tab.position / pixelsPerPoint);
  }
  return points;
}

void RichView::AppendAtEnd(const QString& text) {
  // A cursor of its own, so that the text goes to the end instead of replacing what the user has
  // selected.
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(text);
  cursor.movePosition(QTextCursor::End);
  // Moves the visible caret to the end, which drops the user's selection and gives
  // ensureCursorVisible its target.
  setTextCursor(cursor);
  ensureCursorVisible();
}

void RichView::Clear() {
  clear();
  // clear() also discards the paragraph format, so the stops are set again from `tabStopsPoints_`.
  ApplyTabStops();
}

// Qt counts the closing paragraph mark even in an empty document; without it the length equals the
// last caret position.
int RichView::TextLength() const { return document()->characterCount() - 1; }

// The caller owns the menu. The handler's entries come after the standard ones, behind a
// separator.
QMenu* RichView::ContextMenu() {
  QMenu* menu = createStandardContextMenu();
  if (OnContextMenu) {
    menu->addSeparator();
    OnContextMenu(*menu);
  }
  return menu;
}

void RichView::contextMenuEvent(QContextMenuEvent* event) {
  std::unique_ptr<QMenu> menu(ContextMenu());
  // exec() returns when the menu has closed, so the menu lives long enough.
  menu->exec(event->globalPos());
}

PaintBox::PaintBox(QWidget* parent, int left, int top, int width, int height) : QWidget(parent) {
  Place(this, left, top, width, height);
  // Qt no longer clears the background before painting, which avoids flicker; OnPaint therefore
  // has to cover the whole area.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PaintBox::paintEvent(QPaintEvent*) {
  QPainter canvas(this);
  if (OnPaint) OnPaint(canvas);
}

GroupBox::GroupBox(QWidget* parent, int left, int top, int width, int height,
                   const QString& caption)
    : QGroupBox(caption, parent) {
  Place(this, left, top, width, height);
}

Bevel::Bevel(QWidget* parent, int left, int top, int width, int height) : QFrame(parent) {
  Place(this, left, top, width, height);
  setFrameStyle(QFrame::Box | QFrame::Sunken);
  setLineWidth(1);
  // Lets clicks through to whatever lies beneath the frame.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

Panel::Panel(QWidget* parent, int left, int top, int width, int height) : QFrame(parent) {
  Place(this, left, top, width, height);
  setFrameStyle(QFrame::NoFrame);
}

Timer::Timer(QObject* parent, int intervalMs, std::function<void()> onTimer)
    : QTimer(parent), OnTimer(std::move(onTimer)) {
  setInterval(intervalMs);
  connect(this, &QTimer::timeout, this, [this] {
    if (OnTimer) OnTimer();
  });
  // Runs from construction on; the first call comes after one interval, once the event loop is
  // running.
  start();
}

}  // namespace tonlark::ui
