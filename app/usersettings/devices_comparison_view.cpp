/*
 * Draws what DevicesComparisonModel holds about the person's devices, inside a scroll area. render
 * runs on every model change. It updates the notice, builds a Shown snapshot of everything the
 * content depends on, and rebuilds the body only when that snapshot differs from the one last
 * drawn. The working flag is pushed into the existing cards and rows without a rebuild. rebuild
 * resets every pointer the accessors return, builds a fresh body (reading line, left-out banner,
 * comparison sections, kept key paths, device list) and swaps it in after the notice. Takes and
 * removals run through startDetached, whose tasks hold the model's shared pointer.
 */
#include "usersettings/devices_comparison_view.hpp"

#include <QHBoxLayout>
#include <QStringList>

#include "kit/busy_indicator.hpp"
#include "kit/content_swap.hpp"
#include "kit/code_text.hpp"
#include "kit/dates.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/scrolling.hpp"
#include "kit/symbols.hpp"
#include "kit/tokens.hpp"
#include "review/review_parts.hpp"
#include "runtime/task_handle.hpp"

namespace qv {

using ReviewParts::column;

namespace {

// Upper bound in pixels on the content column; wider windows leave the extra width empty beside
// it.
constexpr int columnWidth = 704;

QString qtext(const std::string& text) { return QString::fromStdString(text); }

QLabel* secondaryLine(const QString& text) {
  return plainTextLabel(text, Tokens::font(Tokens::FontSize::label, QFont::Medium), Tokens::Colors::secondaryText,
                        true);
}

// A computer's name is its owner's choice, of any length: cut with "…", whole in its tooltip.
QLabel* deviceName(const QString& text) {
  // Elided at the right, so the start of the name stays readable.
  return elidedTextLabel(text, Tokens::font(Tokens::FontSize::body, QFont::Medium), Tokens::Colors::text,
                         Qt::ElideRight);
}

// Starts an operation of the model in a task of its own that holds the model.
template <typename Operation>
void startDetached(std::shared_ptr<DevicesComparisonModel> model, Operation operation) {
  // The lambda owns a copy of the shared pointer, so the model outlives the operation even if the
  // view is destroyed first. The stop token is ignored.
  TaskHandle::start([model = std::move(model), operation = std::move(operation)](std::stop_token) -> QCoro::Task<void> {
    co_await operation(*model);
  });
}

}  // namespace

// DeviceRow

DeviceRow::DeviceRow(const Device& device, const QString& name, SettingsKind kind, bool isThisComputer,
                     bool isWorking, std::function<void()> remove, QWidget* parent)
    : QWidget(parent) {
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  auto* symbol = new QLabel(this);
  // The symbol is three more than the body font size, so it matches the two lines of text beside
  // it.
  const int size = static_cast<int>(Tokens::FontSize::body) + 3;
  Symbols::show(*symbol, "laptopcomputer", Tokens::Colors::secondaryText, size);
  // The symbol is decoration: its accessible texts are emptied and it takes no focus, so only the
  // name, the detail and the badge or link are announced.
  symbol->setAccessibleName(QString());
  symbol->setAccessibleDescription(QString());
  symbol->setFocusPolicy(Qt::NoFocus);
  line->addWidget(symbol, 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  name_ = deviceName(name);
  detail_ = plainTextLabel(detailText(device, kind), Tokens::font(Tokens::FontSize::caption),
                           Tokens::Colors::secondaryText, true);
  texts->addWidget(name_);
  texts->addWidget(detail_);
  // Stretch 1 gives the texts all the width the badge or link leave, and that is the width the
  // name is elided to.
  line->addLayout(texts, 1);
  line->addSpacing(8);
  // The badge and the link keep their whole labels; a long name gives way to them.
  if (isThisComputer) {
    badge_ = new Badge(QStringLiteral("This computer"), Tone::accent, std::nullopt, this);
    badge_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    line->addWidget(badge_, 0, Qt::AlignVCenter);
  } else {
    remove_ = new TextLinkButton(QStringLiteral("Remove"), this);
    remove_->setToolTip(
        QStringLiteral("Removes the device and what it told. It tells again when Quorvalent runs there."));
    remove_->setAccessibleName(QStringLiteral("Remove ") + name);
    // Greyed while the model works; setWorking keeps it in step afterwards.
    remove_->setEnabled(!isWorking);
    remove_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(remove_, &QPushButton::clicked, this, std::move(remove));
    line->addWidget(remove_, 0, Qt::AlignVCenter);
  }
}

QString DeviceRow::detailText(const Device& device, SettingsKind kind) {
  std::optional<Date> date = device.lastSeenAt;
  // The kind's own report time wins over the device's last-seen time. With a reportedAt for the
  // kind, the text reads "Told <date, time> · <name> <version>". With neither date, only the
  // version part is shown.
  if (const auto told = device.told.find(kind); told != device.told.end() && told->second.reportedAt) {
    date = told->second.reportedAt;
  }
  const QString version = QStringLiteral("Quorvalent ") + qtext(device.appVersion);
  if (!date) return version;
  return QStringLiteral("Told ") + mediumDateAndShortTime(*date) + QStringLiteral(" \u00B7 ") + version;
}

void DeviceRow::setWorking(bool working) {
  // Only rows of other devices have the link; on this computer's row there is nothing to toggle.
  if (remove_ != nullptr) remove_->setEnabled(!working);
}

// DevicesComparisonView

ComparisonWording DevicesComparisonView::wording(const DevicesComparisonModel& model, SettingsKind kind) {
  const auto compared = model.comparedDeviceNames(kind);
  const auto self = model.thisDeviceName();
  // Example: compared ["Desk"] with this device named "Desk" gives "On this computer". The same
  // list with this device named "Laptop", or unnamed, gives "On your one device". The kind only
  // selects which compared names are read.
  const bool onlyThis = compared.size() == 1 && self && compared.front() == *self;
  return {
      .things = "devices",
      .one = onlyThis ? "On this computer" : "On your one device",
      .addAll = "Add all to my account",
      .add = "Add to my account",
      .helpAll = "Every device has it already, so no file changes. From then on your account keeps it.",
      .helpSome = "Each device puts it in with its next write. Where a device has another value, you choose there.",
      .held = "Your account holds it already",
  };
}

DevicesComparisonView::DevicesComparisonView(std::shared_ptr<DevicesComparisonModel> model, SettingsKind kind,
                                             QWidget* parent)
    : QScrollArea(parent), model_(std::move(model)), kind_(kind) {
  setWidgetResizable(true);
  scrollVertically(*this);
  auto* page = new QWidget;
  pageBackground(*page);
  auto* leading = new QHBoxLayout(page);
  const int margin = static_cast<int>(Tokens::Space::xl);
  leading->setContentsMargins(margin, margin, margin, margin);
  auto* content = new QWidget;
  content->setMaximumWidth(columnWidth);
  // At the leading edge: the column takes the width up to its maximum, the rest stays empty.
  leading->addWidget(content, 1000);
  leading->addStretch(1);
  column_ = column(content, Tokens::Space::xl);
  notice_ = new NoticeBanner;
  column_->addWidget(notice_);
  // The trailing stretch keeps the notice and body at the top when they are shorter than the
  // viewport.
  column_->addStretch(1);
  setWidget(page);

  connect(model_.get(), &ObservableModel::changed, this, [this] { render(); });
  render();
}

DevicesComparisonView::Shown DevicesComparisonView::shown() const {
  const DevicesComparisonModel& model = *model_;
  Shown shown;
  shown.devices = model.devices();
  shown.thisDevice = model.thisDevice();
  // The reading line shows only while no device list has arrived and the model works. Work done
  // after that only greys the controls.
  shown.reading = !model.devices() && model.isWorking();
  // Only the statusline kind reads two comparisons. Every other kind reads settingsComparison,
  // though rebuild draws comparisons only for the settings and statusline kinds.
  if (kind_ == SettingsKind::statusline) {
    shown.compared = model.statuslineComparison();
    shown.statusLine = model.statusLineSettingComparison();
  } else {
    shown.compared = model.settingsComparison();
  }
  shown.kept = model.leftOutByDevice(kind_);
  shown.wording = wording(model, kind_);
  // The number of compared devices, given to each card as the total its groups are counted
  // against.
  shown.of = static_cast<int>(model.comparedDeviceNames(kind_).size());
  return shown;
}

void DevicesComparisonView::render() {
  notice_->setNotice(model_->notice());
  const Shown now = shown();
  const bool working = model_->isWorking();
  // drawn_ is empty at first, so the first render always builds. An equal snapshot keeps the
  // existing widgets, and with them the scroll position.
  if (drawn_ != now) {
    rebuild(now, working);
    drawn_ = now;
  }
  // Runs after a rebuild too, though new cards and rows were built with the same flag.
  for (ComparisonGroupCard* card : cards_) card->setWorking(working);
  for (DeviceRow* row : rows_) row->setWorking(working);
}

PageSection* DevicesComparisonView::section(const QString& place, const RepositoryComparison& comparison,
                                            const Shown& shown, bool takes, bool working) {
  auto* cards = new QWidget;
  auto* stack = column(cards, Tokens::Space::l);
  ComparisonTake take;
  // Only settings sections can take values. Otherwise take stays empty and the cards get no take
  // action.
  if (takes) {
    // The take captures the model pointer, not this view, so a save started from a card does not
    // depend on the view staying alive.
    take = [model = model_](std::vector<RepositoryComparison::Entry> entries) {
      startDetached(model, [entries = std::move(entries)](DevicesComparisonModel& model) -> QCoro::Task<void> {
        co_await model.saveToAccount(entries);
      });
    };
  }
  for (const RepositoryComparison::Group& group : comparison.groups) {
    auto* card = new ComparisonGroupCard(group, shown.of, shown.wording, take, working);
    // cards_ collects the cards of every section in order and is emptied only by rebuild.
    cards_.push_back(card);
    stack->addWidget(card);
  }
  auto* made = new PageSection(QStringLiteral("What your devices have"),
                               QStringLiteral("In ") + place +
                                   QStringLiteral(" on each device, grouped by the devices that have the same. "
                                                  "Those on the most devices come first."),
                               nullptr, cards);
  sections_.push_back(made);
  return made;
}

void DevicesComparisonView::rebuild(const Shown& shown, bool working) {
  // Reset first so each accessor is null or empty for any part this snapshot does not draw. The
  // old widgets go out with the old body at swapContent.
  reading_ = nullptr;
  leftOut_ = nullptr;
  none_ = nullptr;
  sections_.clear();
  cards_.clear();
  kept_ = nullptr;
  keptPaths_.clear();
  devices_ = nullptr;
  rows_.clear();

  auto* body = new QWidget;
  auto* stack = column(body, Tokens::Space::xl);
  if (shown.reading) {
    reading_ = new QWidget;
    auto* line = new QHBoxLayout(reading_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(new BusyIndicator, 0, Qt::AlignVCenter);
    line->addWidget(secondaryLine(QStringLiteral("Reading what your devices told your account.")), 1,
                    Qt::AlignVCenter);
    stack->addWidget(reading_);
  }
  // unread lists the devices whose file was not a JSON object; their names are joined with commas
  // into one warning.
  if (shown.compared && !shown.compared->unread.empty()) {
    QStringList names;
    for (const std::string& name : shown.compared->unread) names << qtext(name);
    leftOut_ = new Banner(QStringLiteral("Left out, because the file is not a JSON object: ") +
                              names.join(QStringLiteral(", ")) + QStringLiteral("."),
                          Tone::warning);
    stack->addWidget(leftOut_);
  }

  if (kind_ == SettingsKind::settings) {
    if (shown.compared && !shown.compared->groups.empty()) {
      // Settings with no groups draw no section and no "none" line.
      stack->addWidget(section(QStringLiteral("~/.claude/settings.json"), *shown.compared, shown, true, working));
    }
  } else if (kind_ == SettingsKind::statusline && shown.compared && shown.statusLine) {
    // Statusline values are never taken from here.
    if (!shown.compared->groups.empty()) {
      stack->addWidget(
          section(QStringLiteral("~/.claude/quorvalent/statusline.json"), *shown.compared, shown, false, working));
    }
    // The "none" line stands only when both comparisons are empty, in which case neither section
    // is drawn.
    if (shown.compared->groups.empty() && shown.statusLine->groups.empty()) {
      none_ = secondaryLine(QStringLiteral("None of your devices has a statusline."));
      stack->addWidget(none_);
    }
    // The key inside settings.json comes after the statusline file's own section.
    if (!shown.statusLine->groups.empty()) {
      stack->addWidget(section(QStringLiteral("statusLine in ~/.claude/settings.json"), *shown.statusLine, shown,
                               false, working));
    }
  }

  if (!shown.kept.empty()) {
    auto* rows = new QWidget;
    auto* list = column(rows, 4);
    // One line per device that kept something. Keys of a path join with dots, paths with commas:
    // ["env","TOKEN"] and ["apiKey"] read "env.TOKEN, apiKey".
    for (const auto& [name, paths] : shown.kept) {
      auto* line = new QHBoxLayout;
      line->setSpacing(12);
      QStringList dotted;
      for (const KeyPath& path : paths) {
        QStringList keys;
        for (const std::string& key : path) keys << qtext(key);
        dotted << keys.join(QLatin1Char('.'));
      }
      QFont font = codeFont();
      // The code font, set to the caption's pixel size.
      font.setPixelSize(static_cast<int>(Tokens::FontSize::caption));
      WrappingText* where =
          ReviewParts::textLine(dotted.join(QStringLiteral(", ")), font, Tokens::Colors::secondaryText);
      keptPaths_.push_back(where);
      line->addWidget(deviceName(qtext(name)), 0, Qt::AlignTop);
      line->addWidget(where, 1, Qt::AlignTop);
      list->addLayout(line);
    }
    kept_ = new PageSection(QStringLiteral("Kept on the device"),
                            QStringLiteral("These look like credentials, so the device did not send them. Only where "
                                           "they are is shown."),
                            nullptr, rows);
    stack->addWidget(kept_);
  }

  if (shown.devices && !shown.devices->empty()) {
    // Names from the model, looked up by device id, take precedence over the name the device
    // record carries.
    const auto names = model_->deviceNames();
    struct Entry {
      UUID id;
      Device device;
    };
    std::vector<Entry> entries;
    for (const Device& device : *shown.devices) entries.push_back({device.id, device});
    auto* list = new Rows<Entry>(std::move(entries), [&](const Entry& entry) {
      const auto named = names.find(entry.id);
      const QString name = qtext(named != names.end() ? named->second : entry.device.name);
      // The id matching thisDevice gets the badge. Every other row's remove callback holds the
      // model pointer and the id, not the view.
      auto* row = new DeviceRow(entry.device, name, kind_, shown.thisDevice == entry.id, working,
                                [model = model_, id = entry.id] {
                                  startDetached(model, [id](DevicesComparisonModel& model) -> QCoro::Task<void> {
                                    co_await model.removeDevice(id);
                                  });
                                });
      rows_.push_back(row);
      return row;
    });
    devices_ = new PageSection(QStringLiteral("Your devices"),
                               QStringLiteral("Each device tells your account what it has when Quorvalent runs there."),
                               nullptr, list);
    stack->addWidget(devices_);
  }

  // The new body goes to swapContent together with the column, the notice it follows and the
  // previous body held in body_.
  swapContent(*this, *column_, *notice_, body_, body);
}

}  // namespace qv
