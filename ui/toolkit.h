#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QString>
#include <QStringList>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QApplication;
class QMenu;
class QSettings;
class QPainter;

// The small window toolkit the four programs are built with: forms of a fixed client size
// whose controls sit at pixel positions, and controls that behave the way the windows'
// handlers expect (item index -1 for typed text, change events only from the user, pickers
// with wrap-around, clamped progress bars, tab stops in points). Texts are QStrings; the
// windows convert to and from the system's Windows-1252 at this edge.
namespace tonlark::ui {

// ---- Application ----

// Sets the application title, the style and the font every window uses (a sans-serif face at
// 8 pt, narrow enough that the captions fit their designed sizes).
void InitApplication(QApplication& app, const QString& title);
QFont StandardFont();
// A face whose characters all advance by the same width, at `pointSize`. Chosen by name from
// the faces the project installs: the system's "fixed" font is not fixed-pitch on every
// machine.
QFont FixedPitchFont(double pointSize);
// The first installed family of `preferred`; else the system's fixed font or another installed
// face if its digits, capitals and space all advance alike; else the system's fixed font.
QString FixedPitchFamily(const QStringList& preferred);
// Whether the digits, capitals and space of `font` all advance by the same width.
bool AdvancesAlike(const QFont& font);

// What a program keeps across starts: one INI file per program in the user's configuration
// folder (~/.config/tonlark/PROGRAM.ini).
std::unique_ptr<QSettings> ProgramSettings(const QString& program);
// Writes `settings` to its file at once. When that fails the user is told once per run (a
// full disk or a read-only home would otherwise lose every choice without a word).
void WriteSettings(QWidget* parent, QSettings& settings);

// Shows a message to the user in a modal box. Tests replace the presenter to collect the
// messages instead; SetMessagePresenter returns the one it replaces.
using MessagePresenter = std::function<void(QWidget* parent, const QString& message)>;
MessagePresenter SetMessagePresenter(MessagePresenter presenter);
void ShowMessage(QWidget* parent, const QString& message);

// Asks a yes-or-no question in a modal box; true for yes. Tests replace the presenter to
// answer instead.
using QuestionPresenter = std::function<bool(QWidget* parent, const QString& question)>;
QuestionPresenter SetQuestionPresenter(QuestionPresenter presenter);
bool AskYesNo(QWidget* parent, const QString& question);

// Typed numbers. On failure the standard conversion error message names the text
// ('"12a" ist kein gültiger Integerwert.') and nullopt tells the handler to end there.
// Integers are decimal or "$" hexadecimal; reals use the user's decimal separator.
std::optional<int> ToInteger(QWidget* parent, const QString& text);
std::optional<double> ToReal(QWidget* parent, const QString& text);
QString InvalidIntegerMessage(const QString& text);
QString InvalidRealMessage(const QString& text);
// The same for a named field ("Adresse der Meldung 2"): the message starts with the field,
// so that the user knows where to look.
std::optional<int> ToInteger(QWidget* parent, const QString& text, const QString& field);
std::optional<double> ToReal(QWidget* parent, const QString& text, const QString& field);

// Windows-1252 <-> screen text.
QString FromCp1252(std::string_view text);
std::string ToCp1252(const QString& text);

// ---- Form ----

// A top-level window. Fixed forms have a fixed client size, a single border without
// maximise and open centred; sizeable forms open at a fixed position.
class Form : public QWidget {
 public:
  enum class Border { kFixed, kSizeable };
  Form(int clientWidth, int clientHeight, Border border);

  void SetCaption(const QString& caption) { setWindowTitle(caption); }
  // Fixed forms stay fixed at the new size (the POCSAG encoder grows by a row).
  void SetClientHeight(int height);
  int ClientHeight() const { return height(); }
  void CenterOnScreen();

  std::function<void()> OnClose;
  std::function<void()> OnResize;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  Border border_;
};

// ---- Controls ----
// Every control is made with its parent and its position and size in the parent's client
// coordinates.

class Label : public QLabel {
 public:
  // Labels size themselves to their caption, keeping their left and top edges.
  Label(QWidget* parent, int left, int top, const QString& caption);
  void SetCaption(const QString& caption);
  // An invalid colour returns to the window's own background.
  void SetColor(const QColor& color);
  QColor Color() const;
};

class Button : public QPushButton {
 public:
  Button(QWidget* parent, int left, int top, int width, int height, const QString& caption,
         int tag = 0);
  int Tag;
  std::function<void(Button& sender)> OnClick;
};

class CheckBox : public QCheckBox {
 public:
  CheckBox(QWidget* parent, int left, int top, int width, int height, const QString& caption);
  bool Checked() const { return isChecked(); }
  // From code: no click event.
  void SetChecked(bool checked);
  std::function<void(CheckBox& sender)> OnClick;

 private:
  // The designed sizes were measured in a narrower face than the one the windows use: a
  // caption that does not fit gets its letters set a little closer until it does.
  void TightenToFit();
};

// Editable drop-down list.
class ComboBox : public QComboBox {
 public:
  ComboBox(QWidget* parent, int left, int top, int width, int height = 21);

  void SetItems(const std::vector<QString>& items);
  // The items, with the entry chosen before still chosen when it is among them, else the
  // first; without a change event.
  void SetItemsKeepingChoice(const std::vector<QString>& items);
  // "11025,22050,44100,48000"
  void SetItemsCommaText(const QString& commaText);
  std::vector<QString> Items() const;
  // The item whose text equals the shown text, -1 when the text matches none.
  int ItemIndex() const;
  // From code: selects the item (-1 empties the text) without a change event.
  void SetItemIndex(int index);
  QString Text() const { return currentText(); }
  void SetText(const QString& text);

  // Picking an item or typing.
  std::function<void(ComboBox& sender)> OnChange;

 private:
  bool fromCode_ = false;
};

class Edit : public QLineEdit {
 public:
  Edit(QWidget* parent, int left, int top, int width, int height, const QString& text = {});
  QString Text() const { return text(); }
  void SetText(const QString& text) { setText(text); }
  void SetReadOnly(bool readOnly) { setReadOnly(readOnly); }
  void SetEnabled(bool enabled) { setEnabled(enabled); }

  std::function<void(Edit& sender)> OnEnter;
  std::function<void(Edit& sender)> OnExit;
  // Enter or Return pressed; returning true swallows the key.
  std::function<bool(Edit& sender)> OnReturnKey;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// Two arrow buttons stepping a position between Min and Max.
class UpDown : public QWidget {
 public:
  UpDown(QWidget* parent, int left, int top, int width, int height, int tag = 0);

  int Tag;
  int Min = 0;
  int Max = 100;
  bool Wrap = false;
  int Position() const { return position_; }
  void SetPosition(int position);
  // What a click on the upper (true) or lower arrow does: step, wrap or stop, then the click
  // event.
  void Step(bool up);

  std::function<void(UpDown& sender)> OnClick;

 private:
  int position_ = 0;
};

// Slider from 0 to 8 with a tick at every step.
class TrackBar : public QSlider {
 public:
  TrackBar(QWidget* parent, int left, int top, int width, int height, int min = 0, int max = 8,
           int position = 4);
  int Position() const { return value(); }
  void SetPosition(int position) { setValue(position); }
};

class ProgressBar : public QProgressBar {
 public:
  ProgressBar(QWidget* parent, int left, int top, int width, int height, int min, int max);
  // Clamped into the range.
  void SetPosition(int position);
  int Position() const { return value(); }
};

class Memo : public QPlainTextEdit {
 public:
  Memo(QWidget* parent, int left, int top, int width, int height);
  void SetText(const QString& text);
  QString Text() const { return toPlainText(); }
};

// Read-only rich-text view that text is appended to at the bottom.
class RichView : public QTextEdit {
 public:
  explicit RichView(QWidget* parent);
  // Tab stops in points from the left edge.
  void SetTabStopsPoints(const std::vector<double>& points);
  std::vector<double> TabStopsPoints() const;
  // Caret to the end, insert there (not undoable), caret to the end, scroll it into view.
  void AppendAtEnd(const QString& text);
  // Empties the view; the tab stops stay.
  void Clear();
  int TextLength() const;

  // The menu the right mouse button opens: the view's own entries, then whatever
  // OnContextMenu adds. The caller deletes it before the view goes.
  QMenu* ContextMenu();
  std::function<void(QMenu& menu)> OnContextMenu;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void ApplyTabStops();
  std::vector<double> tabStopsPoints_;
};

class PaintBox : public QWidget {
 public:
  PaintBox(QWidget* parent, int left, int top, int width, int height);
  std::function<void(QPainter& canvas)> OnPaint;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class GroupBox : public QGroupBox {
 public:
  GroupBox(QWidget* parent, int left, int top, int width, int height, const QString& caption);
};

// A sunken frame drawn around other controls.
class Bevel : public QFrame {
 public:
  Bevel(QWidget* parent, int left, int top, int width, int height);
};

// A plain area that holds controls, without border.
class Panel : public QFrame {
 public:
  Panel(QWidget* parent, int left, int top, int width, int height);
};

class Timer : public QTimer {
 public:
  Timer(QObject* parent, int intervalMs, std::function<void()> onTimer);
  std::function<void()> OnTimer;
};

}  // namespace tonlark::ui
