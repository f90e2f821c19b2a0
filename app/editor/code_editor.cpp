#include "editor/code_editor.hpp"

#include <QApplication>

#include <QAbstractItemView>
#include <QAccessible>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTextLayout>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

#include "editor/text_offsets.hpp"
#include "kit/tokens.hpp"

namespace qv {

namespace {

// Made once and shared by every editor.
const QFont& editorFont() {
  static const QFont font = [] {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(static_cast<int>(Tokens::FontSize::body));
    fixed.setWeight(QFont::Normal);
    return fixed;
  }();
  return font;
}

bool isOneGrapheme(const QString& text) {
  if (text.isEmpty()) return false;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  return finder.toNextBoundary() == text.size();
}

// Typing one of these may open the list: a quote, a space, a letter or a digit.
bool opensCompletion(const QString& typed) {
  const char32_t first = typed.toUcs4().value(0);
  return first == U'"' || first == U' ' || QChar::isLetter(first) || QChar::isNumber(first);
}

}  // namespace

CompletingTextView::CompletingTextView(MarkText markText, QWidget* parent)
    : QPlainTextEdit(parent), markText_(std::move(markText)), completer_(new QCompleter(this)), choices_(new QStringListModel(this)) {
  // The text's insets: 8 at the sides, 12 above and below.
  setViewportMargins(static_cast<int>(Tokens::Space::s), static_cast<int>(Tokens::Space::m),
                     static_cast<int>(Tokens::Space::s), static_cast<int>(Tokens::Space::m));
  completer_->setModel(choices_);
  completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
  completer_->setWidget(this);
  connect(completer_, qOverload<const QString&>(&QCompleter::activated), this,
          [this](const QString& entry) { insertCompletion(entry); });

  setCursorWidth(0);  // the caret is painted in the accent colour below
  caretBlink_ = new QTimer(this);
  const int flash = QApplication::cursorFlashTime();
  caretBlink_->setInterval(flash > 0 ? flash / 2 : 0);
  connect(caretBlink_, &QTimer::timeout, this, [this] {
    isCaretShown_ = !isCaretShown_;
    viewport()->update();
  });
  connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
    if (hasFocus()) showCaret();
  });
  connect(document(), &QTextDocument::contentsChange, this, &CompletingTextView::followEdit);
}

void CompletingTextView::showCaret() {
  isCaretShown_ = true;
  if (caretBlink_->interval() > 0) caretBlink_->start();  // a fresh blink after every move
  viewport()->update();
}

void CompletingTextView::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  showCaret();
}

void CompletingTextView::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  caretBlink_->stop();
  isCaretShown_ = false;
  viewport()->update();
}

void CompletingTextView::setCompletion(CompletionProvider completion) {
  completion_ = std::move(completion);
  if (!completion_) completer_->popup()->hide();
}

std::optional<CompletingTextView::Offer> CompletingTextView::completionAtCursor() const {
  if (!completion_ || isReadOnly()) return std::nullopt;
  const QTextCursor cursor = textCursor();
  if (cursor.hasSelection()) return std::nullopt;
  const QString text = toPlainText();
  const TextOffsets offsets(text);
  const auto at = offsets.utf8At(cursor.position());
  if (!at) return std::nullopt;
  const std::optional<CodeCompletion> offered = completion_(*at);
  if (!offered || offered->choices.empty()) return std::nullopt;
  if (offered->range.end < offered->range.start) return std::nullopt;
  const auto start = offsets.utf16At(offered->range.start);
  const auto end = offsets.utf16At(offered->range.end);
  if (!start || !end) return std::nullopt;
  Offer offer{*start, *end, {}};
  for (const std::string& choice : offered->choices) offer.choices.append(QString::fromStdString(choice));
  return offer;
}

void CompletingTextView::complete() {
  offer_ = completionAtCursor();
  QAbstractItemView* popup = completer_->popup();
  if (!offer_) {
    popup->hide();
    return;
  }
  choices_->setStringList(offer_->choices);
  completer_->setCompletionPrefix(QString());
  QRect place = cursorRect();
  place.setWidth(popup->sizeHintForColumn(0) + popup->verticalScrollBar()->sizeHint().width());
  completer_->complete(place);
  popup->setCurrentIndex(completer_->completionModel()->index(0, 0));
}

void CompletingTextView::insertCompletion(const QString& entry) {
  if (!offer_) return;
  const Offer offer = *std::exchange(offer_, std::nullopt);
  isInsertingCompletion_ = true;
  QTextCursor cursor = textCursor();
  cursor.setPosition(offer.start);
  cursor.setPosition(offer.end, QTextCursor::KeepAnchor);
  cursor.insertText(entry);
  isInsertingCompletion_ = false;
  // A key whose starting value is empty text: the caret goes between the two quotes.
  if (entry.endsWith(QStringLiteral(": \"\""))) cursor.setPosition(offer.start + entry.size() - 1);
  setTextCursor(cursor);
}

void CompletingTextView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::ControlModifier) {
    complete();
    return;
  }
  // Tab types a tab; with Ctrl the keyboard leaves the text, forward or (with Shift) back, as
  // text editors let it. The text view's own step refuses while it takes Tab as typing.
  if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
      event->modifiers().testFlag(Qt::ControlModifier)) {
    const bool back = event->key() == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier);
    QAbstractScrollArea::focusNextPrevChild(!back);
    return;
  }
  // While the list is open it takes these keys itself (choose, close).
  if (completer_->popup()->isVisible()) {
    switch (event->key()) {
      case Qt::Key_Enter:
      case Qt::Key_Return:
      case Qt::Key_Escape:
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
        event->ignore();
        return;
      default:
        break;
    }
  }
  QPlainTextEdit::keyPressEvent(event);
}

bool CompletingTextView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QTextCursor under = cursorForPosition(help->pos());
    // The character under the pointer; a later mark wins where marks overlap.
    const QRect caret = cursorRect(under);
    const int position = help->pos().x() < caret.x() ? under.position() - 1 : under.position();
    const std::vector<std::size_t> marked = underlinesWithin(position, position + 1);
    if (marked.empty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      // Tooltips guess rich text: the explanation is escaped so it shows as written.
      const QString tip = markText_(underlines_[marked.back()].mark);
      QToolTip::showText(help->globalPos(),
                         QStringLiteral("<p style='white-space:pre-wrap'>") + tip.toHtmlEscaped() + QStringLiteral("</p>"),
                         viewport());
    }
    return true;
  }
  return QPlainTextEdit::viewportEvent(event);
}

void CompletingTextView::setUnderlines(std::vector<Underline> underlines) {
  underlines_ = std::move(underlines);
  byStart_.resize(underlines_.size());
  std::iota(byStart_.begin(), byStart_.end(), 0);
  std::ranges::stable_sort(byStart_, {}, [this](std::size_t n) { return underlines_[n].start; });
  reach_.clear();
  reach_.reserve(byStart_.size());
  for (const std::size_t n : byStart_) reach_.push_back(std::max(reach_.empty() ? 0 : reach_.back(), underlines_[n].end));
  viewport()->update();
}

std::vector<std::size_t> CompletingTextView::underlinesWithin(int from, int to) const {
  std::vector<std::size_t> found;
  // No underline before the first whose reach passes `from` ends after it.
  auto place = static_cast<std::size_t>(std::ranges::upper_bound(reach_, from) - reach_.begin());
  for (; place < byStart_.size() && underlines_[byStart_[place]].start < to; ++place) {
    if (underlines_[byStart_[place]].end > from) found.push_back(byStart_[place]);
  }
  std::ranges::sort(found);
  return found;
}

void CompletingTextView::followEdit(int position, int removed, int added) {
  // As a cursor moves: past a removal it moves back, inside one to its place, and at or past an
  // insertion forward. Both moves keep the order of starts and of reaches.
  auto follow = [&](int& at) {
    if (at >= position + removed) {
      at -= removed;
    } else if (at > position) {
      at = position;
    }
    if (at >= position) at += added;
  };
  for (Underline& underline : underlines_) {
    follow(underline.start);
    follow(underline.end);
  }
  for (int& end : reach_) follow(end);
}

void CompletingTextView::paintEvent(QPaintEvent* event) {
  QPlainTextEdit::paintEvent(event);
  QPainter painter(viewport());
  if (isCaretShown_ && hasFocus() && !isReadOnly()) {
    const QRect caret = cursorRect();
    painter.fillRect(QRect(caret.left(), caret.top(), 1, caret.height()), Tokens::Colors::accent.current());
  }
  const QPointF offset = contentOffset();
  const QRect area = event->rect();
  // Only marks on the lines in view are looked at: long texts hold thousands.
  const int firstShown = cursorForPosition(QPoint(0, 0)).block().position();
  const QTextBlock lastBlock = cursorForPosition(viewport()->rect().bottomRight()).block();
  const int lastShown = lastBlock.position() + lastBlock.length();
  for (const std::size_t n : underlinesWithin(firstShown, lastShown + 1)) {
    const int start = underlines_[n].start;
    const int end = underlines_[n].end;
    // 2 thick, below the text: a text underline is only as thick as the font's.
    const QColor colour = toneColor(underlines_[n].tone).current();
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
      const QRectF geometry = blockBoundingGeometry(block).translated(offset);
      if (geometry.top() > area.bottom()) break;
      if (geometry.bottom() < area.top() || !block.isVisible()) continue;
      const int from = std::max(start - block.position(), 0);
      const int to = std::min(end - block.position(), block.length() - 1);
      const QTextLayout* layout = block.layout();
      for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const int left = std::max(from, line.textStart());
        const int right = std::min(to, line.textStart() + line.textLength());
        if (left >= right) continue;
        const qreal x = geometry.left() + line.cursorToX(left);
        const qreal width = line.cursorToX(right) - line.cursorToX(left);
        const qreal y = geometry.top() + line.y() + line.ascent() + 2;
        painter.fillRect(QRectF(x, y, width, 2), colour);
      }
    }
  }
}

CodeEditor::CodeEditor(QWidget* parent)
    : QWidget(parent),
      view_(new CompletingTextView([this](std::size_t mark) { return QString::fromStdString(marked_[mark].text); },
                                   this)),
      findBar_(new QWidget(this)), find_(new QLineEdit(findBar_)) {
  view_->setFont(editorFont());
  view_->setFrameShape(QFrame::NoFrame);
  view_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->document()->setDocumentMargin(0);
  view_->setAccessibleName(QStringLiteral("Settings as JSON"));
  view_->setAccessibleDescription(
      QStringLiteral("Tab types a tab. Ctrl+Tab moves to the next control, Ctrl+Shift+Tab to the previous one."));
  view_->setTabChangesFocus(false);
  view_->setUndoRedoEnabled(true);

  find_->setPlaceholderText(QStringLiteral("Find"));
  find_->setClearButtonEnabled(true);
  auto* barLayout = new QHBoxLayout(findBar_);
  barLayout->setContentsMargins(static_cast<int>(Tokens::Space::s), static_cast<int>(Tokens::Space::xs),
                                static_cast<int>(Tokens::Space::s), static_cast<int>(Tokens::Space::xs));
  barLayout->addWidget(find_);
  findBar_->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(findBar_);
  layout->addWidget(view_, 1);

  auto applyLook = [this] {
    QPalette palette = view_->palette();
    palette.setColor(QPalette::Base, Tokens::Colors::fieldBackground.current());
    palette.setColor(QPalette::Window, Tokens::Colors::fieldBackground.current());
    palette.setColor(QPalette::Text, Tokens::Colors::text.current());
    view_->setPalette(palette);
    view_->setAutoFillBackground(true);
    view_->viewport()->update();  // the marks' tone colours follow the look as they are drawn
  };
  Tokens::followLook(*this, applyLook);
  applyLook();

  auto* findShortcut = new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(findShortcut, &QShortcut::activated, this, [this] {
    findBar_->show();
    find_->setFocus();
    find_->selectAll();
  });
  auto* closeFind = new QShortcut(QKeySequence(Qt::Key_Escape), find_, nullptr, nullptr, Qt::WidgetShortcut);
  connect(closeFind, &QShortcut::activated, this, [this] {
    findBar_->hide();
    view_->setFocus();
  });
  connect(find_, &QLineEdit::textEdited, this, [this] { findNext(true); });
  connect(find_, &QLineEdit::returnPressed, this, [this] { findNext(false); });

  connect(view_->document(), &QTextDocument::contentsChange, this, &CodeEditor::contentsChanged);
  connect(view_, &QPlainTextEdit::textChanged, this, &CodeEditor::textChanged);
}

QSize CodeEditor::sizeHint() const { return {QWidget::sizeHint().width(), 256}; }

void CodeEditor::update(const std::string& text, bool isEditable, std::vector<CodeMark> marks,
                        CompletionProvider completion) {
  view_->setReadOnly(!isEditable);
  view_->setCompletion(isEditable ? std::move(completion) : CompletionProvider{});
  if (text != text_) {
    const QString replacement = QString::fromStdString(text);
    QTextCursor caret = view_->textCursor();
    const int location = caret.selectionStart();
    applying_ = true;
    // One edit block: one undo step, and the person's history stays.
    QTextCursor whole(view_->document());
    whole.beginEditBlock();
    whole.select(QTextCursor::Document);
    whole.insertText(replacement);
    whole.endEditBlock();
    applying_ = false;
    text_ = text;
    caret.setPosition(std::min(location, static_cast<int>(replacement.size())));
    view_->setTextCursor(caret);
  }
  if (marks == marked_ && text == markedText_) return;
  marked_ = std::move(marks);
  markedText_ = text;
  drawMarks();
}

void CodeEditor::drawMarks() {
  ++markDrawings_;
  const TextOffsets offsets(view_->toPlainText());
  // Every mark's ends found in one walk over the text.
  std::vector<std::size_t> ends;
  ends.reserve(2 * marked_.size());
  for (const CodeMark& mark : marked_) {
    ends.push_back(mark.range.start);
    ends.push_back(mark.range.end);
  }
  const std::vector<std::optional<int>> places = offsets.utf16At(ends);
  std::vector<CompletingTextView::Underline> underlines;
  underlines.reserve(marked_.size());
  for (std::size_t n = 0; n < marked_.size(); ++n) {
    const CodeMark& mark = marked_[n];
    const std::optional<int> start = places[2 * n];
    const std::optional<int> end = places[2 * n + 1];
    // Past the text's end or inside a character, a mark names no place in it.
    if (mark.range.end < mark.range.start || !start || !end) continue;
    underlines.push_back({*start, *end, mark.tone, n});
  }
  view_->setUnderlines(std::move(underlines));
}

void CodeEditor::contentsChanged(int position, int, int added) {
  if (applying_ || view_->isInsertingCompletion()) return;
  view_->completer()->popup()->hide();
  QTextCursor inserted(view_->document());
  inserted.setPosition(position);
  inserted.setPosition(std::min(position + added, view_->document()->characterCount() - 1),
                       QTextCursor::KeepAnchor);
  const QString text = inserted.selectedText();
  typed_ = isOneGrapheme(text) ? std::optional<QString>(text) : std::nullopt;
}

void CodeEditor::textChanged() {
  if (applying_) return;
  text_ = view_->toPlainText().toStdString();
  Q_EMIT edited(text_);
  if (!typed_ || view_->isInsertingCompletion()) return;
  const QString typed = *std::exchange(typed_, std::nullopt);
  if (opensCompletion(typed)) view_->complete();
}

void CodeEditor::findNext(bool fromSelectionStart) {
  const QString wanted = find_->text();
  if (wanted.isEmpty()) return;
  QTextCursor from = view_->textCursor();
  if (fromSelectionStart) from.setPosition(from.selectionStart());
  QTextCursor found = view_->document()->find(wanted, from);
  if (found.isNull()) found = view_->document()->find(wanted, 0);  // round to the start
  if (!found.isNull()) view_->setTextCursor(found);
}

}  // namespace qv
