#pragma once

// Helpers for the window tests: letting the event loop run, collecting the message boxes a
// window would show, and checking that captions fit their controls.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "ui/toolkit.h"

namespace tonlark::testing {

// Runs the event loop (timers, painting) for `ms` milliseconds.
inline void RunEvents(int ms) {
  QElapsedTimer clock;
  clock.start();
  do {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  } while (clock.elapsed() < ms);
}

// Runs the event loop until `done` holds or `ms` have passed; returns `done()`.
inline bool RunEventsUntil(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

// Collects the messages shown while it lives instead of opening boxes.
class MessageRecorder {
 public:
  MessageRecorder() {
    previous_ = ui::SetMessagePresenter(
        [this](QWidget*, const QString& message) { messages_.push_back(message); });
  }
  ~MessageRecorder() { ui::SetMessagePresenter(previous_); }
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  const std::vector<QString>& Messages() const { return messages_; }

 private:
  ui::MessagePresenter previous_;
  std::vector<QString> messages_;
};

// Answers every yes-or-no question asked while it lives with `answer`, and keeps them.
class QuestionRecorder {
 public:
  explicit QuestionRecorder(bool answer) {
    previous_ = ui::SetQuestionPresenter([this, answer](QWidget*, const QString& question) {
      questions_.push_back(question);
      return answer;
    });
  }
  ~QuestionRecorder() { ui::SetQuestionPresenter(previous_); }
  QuestionRecorder(const QuestionRecorder&) = delete;
  QuestionRecorder& operator=(const QuestionRecorder&) = delete;

  const std::vector<QString>& Questions() const { return questions_; }

 private:
  ui::QuestionPresenter previous_;
  std::vector<QString> questions_;
};

// The captions of `root`'s labels, buttons, check boxes and group boxes that do not fit
// inside their control, or whose control leaves the window; one text per fault.
inline std::vector<std::string> CaptionFaults(QWidget* root) {
  std::vector<std::string> faults;
  const QRect window = root->rect();
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(root)) continue;
    const QRect inWindow(widget->mapTo(root, QPoint(0, 0)), widget->size());
    QString text;
    int needed = 0;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      text = label->text();
      needed = label->fontMetrics().horizontalAdvance(text);
    } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
      text = check->text();
      needed = check->sizeHint().width();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      text = button->text();
      needed = button->fontMetrics().horizontalAdvance(text) + 6;
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
      text = group->title();
      needed = group->fontMetrics().horizontalAdvance(text) + 16;
    } else {
      continue;
    }
    if (!window.contains(inWindow)) {
      faults.push_back("\"" + text.toStdString() + "\" lies outside the window");
    }
    if (!text.isEmpty() && needed > widget->width()) {
      faults.push_back("\"" + text.toStdString() + "\" needs " + std::to_string(needed) +
                       " pixels, has " + std::to_string(widget->width()));
    }
  }
  return faults;
}

// Forgets what `program` remembered, so that a window made next starts as at a first start
// (the test entry keeps every program's settings in a folder of the run).
inline void ForgetSettings(const QString& program) {
  QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tonlark"), program).clear();
}

}  // namespace tonlark::testing
