#pragma once
// What a repository's own settings file holds beyond the managed values, as the review shows it
// before a write. `RepositoryOwnKeys`: the keys someone committed to the file whose values no
// layer gives, each ticked to be taken into the repository's own settings layer, so that a write
// keeps them. `RepositoryOwnStatuslineCard`: the statusline command the file starts, which the
// managed lines would take the place of: kept below the lines, or let go.
//
// Both are set again by the review on every redraw; the ticks (`chosen`) are the only thing they
// keep, for as long as they are shown. Keys, values and the command come from the file, so they
// show as plain text.

#include <QCheckBox>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalog/repository_reading.hpp"
#include "json/json_value.hpp"
#include "kit/buttons.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/running_actions.hpp"
#include "kit/wrapping_text.hpp"
#include "repository/repository_sync_model.hpp"

namespace qv {

class RepositoryOwnKeys : public QWidget {
  Q_OBJECT

 public:
  RepositoryOwnKeys(std::shared_ptr<RepositorySyncModel> model, RepositoryReading reading, JSONObject file,
                    bool isWorking, QWidget* parent = nullptr);

  // The review's new inputs. Ticks of keys the reading still lists stay.
  void set(std::shared_ptr<RepositorySyncModel> model, RepositoryReading reading, JSONObject file, bool isWorking);

  const std::set<std::string>& chosen() const { return chosen_; }
  // The keys' checkboxes in the reading's order, with the value and consequence lines of each.
  const std::vector<QCheckBox*>& boxes() const { return boxes_; }
  const std::vector<QLabel*>& valueViews() const { return values_; }
  const std::vector<QLabel*>& consequenceViews() const { return consequences_; }
  ActionButton* takeInButton() const { return takeIn_; }
  TextLinkButton* chooseButton() const { return choose_; }

  // "Take into the repository's settings", or "Take 3 settings into the repository's settings".
  static QString takeInTitle(std::size_t chosen);

 private:
  void buildRows();
  void render();
  void takeIn();

  std::shared_ptr<RepositorySyncModel> model_;
  RepositoryReading reading_;
  JSONObject file_;
  bool isWorking_;
  std::set<std::string> chosen_;
  RunningActions* running_;
  QVBoxLayout* rows_;
  std::vector<QWidget*> rowViews_;
  std::vector<QCheckBox*> boxes_;
  std::vector<QLabel*> values_;
  std::vector<QLabel*> consequences_;
  ActionButton* takeIn_;
  TextLinkButton* choose_;
};

class RepositoryOwnStatuslineCard : public QWidget {
  Q_OBJECT

 public:
  // `replace` runs on "Replace it"; the model is not called.
  RepositoryOwnStatuslineCard(std::shared_ptr<RepositorySyncModel> model, std::string command, bool isWorking,
                              std::function<void()> replace, QWidget* parent = nullptr);

  void set(std::shared_ptr<RepositorySyncModel> model, std::string command, bool isWorking);

  const std::string& command() const { return command_; }
  WrappingText* commandView() const { return commandView_; }
  ActionButton* keepButton() const { return keep_; }
  TextLinkButton* replaceButton() const { return replace_; }

 private:
  void render();

  std::shared_ptr<RepositorySyncModel> model_;
  std::string command_;
  bool isWorking_;
  RunningActions* running_;
  WrappingText* commandView_;
  ActionButton* keep_;
  TextLinkButton* replace_;
};

}  // namespace qv
