#pragma once
// How the views tell the person how things stand: a small badge with a tone, a full-width banner
// with a coloured stripe, a model's notice as such a banner, the centred empty state of an empty
// page, and a loading screen. Every text is shown exactly as given: outside text is never read
// as markup.

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>

#include "kit/tone.hpp"
#include "kit/wrapping_text.hpp"
#include "wording/notice.hpp"

namespace qv {

// A capsule with a tone's text and optional symbol, on one line (cut with "…" when too narrow).
class Badge : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString text READ text)

 public:
  Badge(const QString& text, Tone tone, std::optional<std::string> symbol = std::nullopt, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  Tone tone() const { return tone_; }
  const std::optional<std::string>& symbol() const { return symbol_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  Tone tone_;
  std::optional<std::string> symbol_;
};

// A full-width message: the tone's symbol, the text (code between backticks monospaced; it
// wraps, a long word anywhere, and can be selected), and an optional trailing widget, over a
// stripe of the tone's colour along the leading edge, as tall as the banner.
class Banner : public QWidget {
  Q_OBJECT

 public:
  Banner(const QString& text, Tone tone, QWidget* trailing = nullptr, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  Tone tone() const { return tone_; }
  WrappingText* textView() const { return textView_; }
  QLabel* symbolView() const { return symbolView_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyLook();

  QString text_;
  Tone tone_;
  QLabel* symbolView_;
  WrappingText* textView_;
};

// A model's notice as a banner: a problem in the danger tone, a success in the success tone.
// While the notice's id stays the banner stays; a new id replaces it, fading in. Without a notice
// nothing is drawn and no room is taken.
class NoticeBanner : public QWidget {
  Q_OBJECT

 public:
  explicit NoticeBanner(QWidget* parent = nullptr);

  void setNotice(const std::optional<Notice>& notice);
  const std::optional<Notice>& notice() const { return notice_; }
  // The banner shown now; null without a notice.
  Banner* banner() const { return banner_; }

 private:
  std::optional<Notice> notice_;
  QPointer<Banner> banner_;
};

// The centred symbol, title, text and actions of an empty page or list, at most 384 px wide
// plus 24 px of padding around.
class EmptyState : public QWidget {
  Q_OBJECT

 public:
  EmptyState(const std::string& symbol, const QString& title, const QString& text, QWidget* actions = nullptr,
             QWidget* parent = nullptr);

  QWidget* column() const { return column_; }
  QLabel* titleView() const { return title_; }
  // The text wraps a word longer than its line anywhere, so a long path is shown whole.
  WrappingText* textView() const { return text_; }

  // Shows `text` in place of the text, its pieces between backticks in the code font (see
  // kit/code_text.hpp), for texts that name a command or a file.
  void setCodeFormattedText(std::string_view text);

 protected:

 private:
  void applyLook();

  std::string symbol_;
  QWidget* column_;
  QLabel* symbolView_;
  QLabel* title_;
  WrappingText* text_;
};

// A busy indicator over a line of text, centred in all the room offered, on the page background.
class Loading : public QWidget {
  Q_OBJECT

 public:
  explicit Loading(const QString& text, QWidget* parent = nullptr);

  QLabel* textView() const { return text_; }

 protected:

 private:
  void applyLook();

  QLabel* text_;
};

}  // namespace qv
