#pragma once
// The one failure type of the updater: fetching the feed or an image, and every step of putting
// a new version in place.

#include <filesystem>
#include <optional>

namespace qv {

struct UpdateError {
  enum class Case {
    cannotFetch,      // status: the HTTP status other than 200, none when no HTTP answer came
    cannotReplace,    // application: the running application, as given to the install
    imageDiffers,     // the downloaded image's length or digest is not the update's
    imageNotTrusted,  // the image does not satisfy the image requirement
    cannotOpenImage,  // the image could not be attached
    noAppInImage,     // the attached image holds nothing named like the application
    appNotTrusted,    // the copied application does not satisfy the app requirement or build
    cannotCopy,       // the work folder, the image's file, the copy or the swap failed
  };

  Case kind = Case::cannotFetch;
  std::optional<int> status;
  std::filesystem::path application;

  static UpdateError cannotFetch(std::optional<int> status = std::nullopt) { return {Case::cannotFetch, status, {}}; }
  static UpdateError cannotReplace(std::filesystem::path application) {
    return {Case::cannotReplace, std::nullopt, std::move(application)};
  }
  static UpdateError imageDiffers() { return {Case::imageDiffers}; }
  static UpdateError imageNotTrusted() { return {Case::imageNotTrusted}; }
  static UpdateError cannotOpenImage() { return {Case::cannotOpenImage}; }
  static UpdateError noAppInImage() { return {Case::noAppInImage}; }
  static UpdateError appNotTrusted() { return {Case::appNotTrusted}; }
  static UpdateError cannotCopy() { return {Case::cannotCopy}; }

  // The factories leave every payload a case does not carry empty, so member-wise equality is
  // equality of case and value; an absent status differs from any present one.
  friend bool operator==(const UpdateError&, const UpdateError&) = default;
};

}  // namespace qv
