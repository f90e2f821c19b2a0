#pragma once
// What the repository and project context pages are both drawn from: plain-text labels in a
// token colour, monospaced paths cut in the middle, share bars, the scrolling column of a
// report, and the one place of a page whose content is swapped between the report, a loading
// line and an empty state.

#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <string>

#include "kit/buttons.hpp"
#include "kit/elided_label.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/tokens.hpp"

namespace qv::ContextPieces {

// A path or name in the monospaced font of size 12, in the text colour, selectable, on one line
// cut in the middle.
ElidedLabel* pathLabel(const std::string& path, QWidget* parent = nullptr);

// A vertical stack without margins on `owner`.
QVBoxLayout* column(QWidget* owner, int spacing);

// A share bar 96 wide, tinted accent, named `percent(share)` followed by `suffix`.
QProgressBar* shareBar(double share, const QString& suffix, QWidget* parent = nullptr);

// Makes `card`, which holds no control, a stop of the keyboard's, ringed while it has the focus:
// its focus brings `section` (its title and note over it) into view as far as it fits, then the
// card, wherever the page scrolls them.
void readStop(QWidget& card, QWidget& section);

// A vertically scrolling area over a column at most 704 wide at the left, on the page
// background; `stack` is the column's layout, spacing 24.
QScrollArea* reportArea(QVBoxLayout*& stack);

// The place of a page whose content is one of several views: showing another hides the one
// before, and deletes it unless it is `kept` (the report, built once).
class ContentSlot {
 public:
  // Takes `layout`, which the page puts where the content goes.
  explicit ContentSlot(QVBoxLayout* layout);

  QVBoxLayout* layout() const { return layout_; }
  QWidget* shown() const { return shown_; }
  void show(QWidget* content, QWidget* kept);
  // Shows the loading state with `text`, unless it shows already with that text.
  void showReading(const QString& text, QWidget* kept);
  // Shows the "Not read yet" state saying `text` above one secondary button `buttonTitle`, unless
  // it shows already; gives the new button to connect, else null.
  ActionButton* showNotRead(const QString& buttonTitle, const QString& text, QWidget* kept);

 private:
  QVBoxLayout* layout_;
  QWidget* shown_ = nullptr;
};

// Widgets of a column made again: each old one is taken out and deleted later (it may hold the
// button whose click got here), and the new ones are put in from `position` on, skipping nulls.
void replaceInColumn(QVBoxLayout& column, std::initializer_list<QWidget*> old, std::initializer_list<QWidget*> made,
                     int position = 0);

}  // namespace qv::ContextPieces
