#pragma once
// The alerts of the update commands: a title, an informative text and the buttons in order.
// They are application-modal and show after an action the person chose, never after a check of
// the daily loop.

#include <QMessageBox>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qv {

struct UpdateAlert {
  std::string title;
  std::string text;
  std::vector<std::string> buttons;  // none: the single "OK"
  friend bool operator==(const UpdateAlert&, const UpdateAlert&) = default;
};

class UpdateAlertPresenting {
 public:
  virtual ~UpdateAlertPresenting() = default;
  // Shows the alert until the person answers; gives the position of the button chosen (0 for
  // the single "OK", and for an alert closed without a choice, the last button).
  virtual std::size_t present(const UpdateAlert& alert) = 0;
};

// A message box brought to the front and held application-modal until answered.
class LiveUpdateAlerts final : public UpdateAlertPresenting {
 public:
  std::size_t present(const UpdateAlert& alert) override;
  // The box as `present` shows it, not shown yet. Texts are plain text: the release notes come
  // from the feed.
  static std::unique_ptr<QMessageBox> makeBox(const UpdateAlert& alert);
};

// For tests: records every alert and answers with the positions in `answers`, in turn (0 once
// they are used up).
class RecordingUpdateAlerts final : public UpdateAlertPresenting {
 public:
  std::size_t present(const UpdateAlert& alert) override;

  std::vector<std::size_t> answers;
  std::vector<UpdateAlert> shown;
};

}  // namespace qv
