#include "update/updates_model.hpp"

#include <QCoreApplication>

#include <utility>

namespace qv {

UpdatesModel::UpdatesModel(Running running, std::shared_ptr<const UpdateChecking> checker,
                           std::shared_ptr<const UpdateInstalling> installer,
                           std::shared_ptr<const AppRelaunching> relauncher, QUrl downloadPage, Clock now,
                           std::shared_ptr<Tasks> tasks, std::shared_ptr<Wait> wait)
    : running_(std::move(running)),
      checker_(std::move(checker)),
      installer_(std::move(installer)),
      relauncher_(std::move(relauncher)),
      downloadPage_(std::move(downloadPage)),
      now_(std::move(now)),
      tasks_(std::move(tasks)),
      wait_(std::move(wait)) {
  if (auto* application = QCoreApplication::instance()) {
    QObject::connect(application, &QCoreApplication::aboutToQuit, this, &UpdatesModel::stop);
  }
}

bool UpdatesModel::isBusy() const {
  return state_.is<State::checking>() || state_.is<State::installing>() || state_.is<State::restarting>();
}

void UpdatesModel::stop() {
  // A held wait may end the loop inside the request, and with it the loop's hold on the model.
  const auto self = weak_from_this().lock();
  stop_.request_stop();
}

QCoro::Task<void> UpdatesModel::check() {
  auto self = shared_from_this();
  if (isBusy()) co_return;
  setState(State::checking{});
  auto call = [checker = checker_, build = running_.build, system = running_.system, stop = stop_.get_token()] {
    return checker->check(build, system, stop);
  };
  auto checkingForUpdate = tasks_->run(std::move(call));
  std::expected<UpdateCheck, UpdateError> answer = co_await checkingForUpdate;
  if (!answer) {
    setState(State::failed{explainUpdateError(answer.error())});
    co_return;
  }
  setCheckedAt(now_());
  switch (answer->kind) {
    case UpdateCheck::Case::available: setState(State::available{*answer->update}); break;
    case UpdateCheck::Case::needsNewerSystem: setState(State::needsNewerSystem{answer->minimumSystem}); break;
    case UpdateCheck::Case::upToDate: setState(State::upToDate{}); break;
    case UpdateCheck::Case::refused: setState(State::failed{std::string(problemText(answer->problem))}); break;
  }
}

QCoro::Task<bool> UpdatesModel::install() {
  auto self = shared_from_this();
  const auto* offer = state_.get<State::available>();
  if (!offer) co_return false;
  const AvailableUpdate update = offer->update;
  // Asked at once, so an application that cannot be replaced never shows as installing.
  if (!installer_->checkCanReplace(running_.app)) {
    setState(State::failed{explainUpdateError(UpdateError::cannotReplace(running_.app))});
    co_return false;
  }
  setState(State::installing{update});
  auto call = [installer = installer_, update, app = running_.app, stop = stop_.get_token()] {
    return installer->install(update, app, stop);
  };
  auto installingUpdate = tasks_->run(std::move(call));
  std::expected<std::filesystem::path, UpdateError> installed = co_await installingUpdate;
  if (!installed) {
    setState(State::failed{explainUpdateError(installed.error())});
    co_return false;
  }
  if (!relauncher_->relaunch(*installed, running_.processID)) {
    setState(State::failed{"Version " + update.version + " is installed. Quit Quorvalent and open it again to use it."});
    co_return false;
  }
  setState(State::restarting{update});
  co_return true;
}

QCoro::Task<void> UpdatesModel::checkPeriodically(std::int64_t every) {
  auto self = shared_from_this();
  const std::stop_token stop = stop_.get_token();
  while (!stop.stop_requested()) {
    co_await check();
    // The boot clock counts time asleep: a check overdue after waking up runs at once.
    const auto waited = co_await wait_->wait(every, stop);
    if (!waited) co_return;
  }
}

std::string_view UpdatesModel::problemText(UpdateProblem problem) {
  switch (problem) {
    case UpdateProblem::signature: return "The list of versions is not signed by Quorvalent. Nothing was installed.";
    case UpdateProblem::malformed: return "The list of versions could not be read. Try again later.";
    case UpdateProblem::insecureAddress:
      return "The new version would be fetched without a secure connection. Nothing was installed.";
  }
  return "The list of versions could not be read. Try again later.";
}

std::string UpdatesModel::explainUpdateError(const UpdateError& error) const {
  const std::string page = downloadPage_.toString().toStdString();
  const std::string notPutInPlace = "The new version could not be put in place. Nothing was changed; download it from " +
                                    page + ".";
  switch (error.kind) {
    case UpdateError::Case::cannotFetch: {
      // The site's host, whatever the status was.
      const std::string host = QUrl(QString::fromUtf8(productSiteAddress)).host().toStdString();
      return "Quorvalent could not reach " + host + ". Check the connection and try again.";
    }
    case UpdateError::Case::cannotReplace:
      return "Quorvalent cannot replace itself in " + error.application.parent_path().string() +
             ". Move it to a folder of your own, or download the new version from " + page + ".";
    case UpdateError::Case::imageDiffers: return "The download is not the one Quorvalent published. Nothing was installed.";
    case UpdateError::Case::imageNotTrusted:
    case UpdateError::Case::appNotTrusted: return "The download is not signed by Quorvalent. Nothing was installed.";
    case UpdateError::Case::cannotOpenImage:
    case UpdateError::Case::noAppInImage:
    case UpdateError::Case::cannotCopy: return notPutInPlace;
  }
  return notPutInPlace;
}

}  // namespace qv
