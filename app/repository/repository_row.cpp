#include "repository/repository_row.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "kit/language_summary.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/symbols.hpp"
#include "kit/tokens.hpp"

namespace qv {

namespace {

constexpr int privacySymbolSize = 14;
constexpr int chevronSize = 12;

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

std::string_view writeModeText(SyncStrategy strategy) {
  switch (strategy) {
    case SyncStrategy::auto_: return "commits, or opens a pull request where the branch asks for one";
    case SyncStrategy::direct: return "commits to the branch";
    case SyncStrategy::pullRequest: return "opens a pull request";
  }
  return "";
}

Languages::ByteCounts shownLanguages(const ManagedRepository& repository, const RepositorySyncModel& model) {
  if (model.review()) return model.review()->languages;
  return repository.languages.value_or(Languages::ByteCounts{});
}

RepositoryRow::RepositoryRow(ManagedRepository repository, std::shared_ptr<RepositorySyncModel> model, QWidget* parent)
    : QWidget(parent), privacy_(new QLabel(this)), line_(new QHBoxLayout(this)) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  // As tall as its texts at its width: a fixed height would hold it to one width's lines.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  const QFont small = Tokens::font(Tokens::FontSize::label);
  name_ = elidedTextLabel({}, Tokens::font(Tokens::FontSize::body, QFont::Medium), Tokens::Colors::text, Qt::ElideMiddle,
                          this);
  // The branch and the languages wrap where the row is short; only the name is cut, in its middle.
  branch_ = plainTextLabel({}, small, Tokens::Colors::secondaryText, true, this);
  languages_ = plainTextLabel({}, small, Tokens::Colors::secondaryText, true, this);
  progress_ = new BusyIndicator(this);
  privacy_->setFixedSize(privacySymbolSize, privacySymbolSize);

  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(static_cast<int>(Tokens::Space::xxs));
  texts->addWidget(name_);
  texts->addWidget(branch_);
  texts->addWidget(languages_);

  // Room for the focus ring around the content.
  const int inset = static_cast<int>(Tokens::Space::xs);
  line_->setContentsMargins(inset, inset, inset, inset);
  line_->setSpacing(static_cast<int>(Tokens::Space::m));
  line_->addWidget(privacy_, 0, Qt::AlignVCenter);
  // The texts take the room up to the indicator and the badge, so their lines wrap only there.
  line_->addLayout(texts, 1);
  line_->addWidget(progress_, 0, Qt::AlignVCenter);
  // The badge goes here, then the room the chevron is drawn in.
  line_->addSpacing(chevronSize);

  Tokens::followLook(*this, [this] { applyLook(); });
  setRepository(std::move(repository), std::move(model));
}

void RepositoryRow::setRepository(ManagedRepository repository, std::shared_ptr<RepositorySyncModel> model) {
  // A list hands every row its record again on each change: only a new record or model redraws.
  const bool sameRecord = model_ != nullptr && repository == repository_;
  const bool sameModel = model == model_;
  if (sameRecord && sameModel) return;
  repository_ = std::move(repository);
  if (!sameModel) {
    disconnect(following_);
    model_ = std::move(model);
    following_ = connect(model_.get(), &ObservableModel::changed, this, [this] { render(); });
  }
  if (!sameRecord) {
    const QString fullName = QString::fromStdString(repository_.fullName());
    setAccessibleName(fullName);
    name_->setFullText(fullName);
    branch_->setText(QString::fromStdString(repository_.defaultBranch) + QStringLiteral(" \u00B7 ") +
                         qtext(writeModeText(repository_.syncStrategy)));
    privacy_->setAccessibleName(repository_.isPrivate ? QStringLiteral("Private") : QStringLiteral("Public"));
    applyLook();
  }
  render();
}

void RepositoryRow::render() {
  const RepositorySyncModel& model = *model_;
  const auto summary = languageSummaryText(shownLanguages(repository_, model));
  languages_->setVisible(summary.has_value());
  languages_->setText(summary ? QString::fromStdString(*summary) : QString());
  languages_->setAccessibleName(summary ? QStringLiteral("Languages: ") + QString::fromStdString(*summary) : QString());
  progress_->setVisible(model.isWorking());

  const Overview::Line line = Overview::repositoryLine(model);
  if (badge_ != nullptr && badge_->line() == line) return;
  auto* badge = new StateBadge(line, this);
  // The state is read whole; the texts give way where the row is narrow.
  badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  if (badge_ != nullptr) {
    line_->replaceWidget(badge_, badge);
    delete badge_;
  } else {
    line_->insertWidget(line_->count() - 1, badge, 0, Qt::AlignVCenter);
  }
  badge_ = badge;
}

void RepositoryRow::applyLook() {
  privacy_->setPixmap(Symbols::icon(repository_.isPrivate ? "lock" : "globe", Tokens::Colors::secondaryText.current())
                          .pixmap(privacySymbolSize, privacySymbolSize));
  update();
}

void RepositoryRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The chevron is drawn, not a child, so that nothing reads it out.
  const QPixmap chevron = Symbols::icon("chevron.right", Tokens::Colors::secondaryText.current())
                              .pixmap(chevronSize, chevronSize);
  painter.drawPixmap(width() - chevronSize - static_cast<int>(Tokens::Space::xs), (height() - chevronSize) / 2, chevron);
  if (hasFocus()) {
    QPainterPath ring;
    ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), Tokens::Radius::small, Tokens::Radius::small);
    painter.setPen(QPen(Tokens::Colors::accent.current(), 2));
    painter.drawPath(ring);
  }
}

void RepositoryRow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  event->accept();
}

void RepositoryRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const bool inside = rect().contains(event->position().toPoint());
  const bool wasPressed = pressed_;
  pressed_ = false;
  event->accept();
  if (wasPressed && inside) Q_EMIT activated();
}

void RepositoryRow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      event->accept();
      Q_EMIT activated();
      return;
    default: QWidget::keyPressEvent(event);
  }
}

}  // namespace qv
